#include "userstore/userrec.h"

#include <cstring>

#include "qvl_build_settings.h"
#include "userstore/keylist.h"
#include "userstore/keystream.h"

namespace qvl {

void ScrambleUserRec(UserRec& rec, std::uint16_t scrambleConstant) noexcept {
    const auto v = static_cast<std::uint32_t>(rec.lastLogin);
    Keystream stream(ScrambleSeed(v, scrambleConstant));

    // In place, through the record's own bytes: a copy of them would be one
    // more place for a plain password to stay behind.
    auto* bytes = reinterpret_cast<unsigned char*>(&rec);
    // The four values drawn for lastLogin are spent like any other and then
    // undone below.
    for (std::size_t i = 0; i < kUserRecSize; ++i) bytes[i] = static_cast<unsigned char>(bytes[i] ^ stream.Next());
    rec.lastLogin = static_cast<std::int32_t>(v);
}

void StoredUserId(const unsigned char* stored, char (&id)[kUserIdSize]) noexcept {
    std::uint32_t lastLogin;
    std::memcpy(&lastLogin, stored + offsetof(UserRec, lastLogin), sizeof lastLogin);
    Keystream stream(ScrambleSeed(lastLogin, build::kScrambleConstant));
    static_assert(offsetof(UserRec, userId) == 0, "the ID meets the first values of the keystream");
    for (std::size_t i = 0; i < kUserIdSize; ++i) id[i] = static_cast<char>(stored[i] ^ stream.Next());
}

void ScrambleUserRec(UserRec& rec) noexcept { ScrambleUserRec(rec, build::kScrambleConstant); }

UserRec MakeBootstrapRec() noexcept {
    UserRec rec{};
    SetField(rec.userId, "SUPERVISOR");
    SetField(rec.password, build::kBootstrapPassword);
    SetField(rec.keys[0], kMaintenanceKey);
    return rec;
}

} // namespace qvl
