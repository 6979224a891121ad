#include "userstore/userrec.h"

#include <cstring>

#include "qvl_build_settings.h"
#include "userstore/keylist.h"

namespace qvl {

void ScrambleUserRec(UserRec& rec, std::uint16_t scrambleConstant) noexcept {
    const auto v = static_cast<std::uint32_t>(rec.lastLogin);
    std::uint32_t state = (v >> 16) ^ (v & 0xFFFFu) ^ scrambleConstant;

    // In place, through the record's own bytes: a copy of them would be one
    // more place for a plain password to stay behind.
    auto* bytes = reinterpret_cast<unsigned char*>(&rec);
    // Byte i always meets the i-th value of the keystream, so the four values
    // drawn for lastLogin are spent like any other and then undone below.
    for (std::size_t i = 0; i < kUserRecSize; ++i) {
        state = state * 214013u + 2531011u;
        bytes[i] = static_cast<unsigned char>(bytes[i] ^ ((state >> 16) & 0xFFu));
    }
    rec.lastLogin = static_cast<std::int32_t>(v);
}

void ScrambleUserRec(UserRec& rec) noexcept {
    ScrambleUserRec(rec, build::kScrambleConstant);
}

UserRec MakeBootstrapRec() noexcept {
    UserRec rec{};
    SetField(rec.userId, "SUPERVISOR");
    SetField(rec.password, build::kBootstrapPassword);
    SetField(rec.keys[0], kMaintenanceKey);
    return rec;
}

} // namespace qvl
