#include "userstore/userrec.h"

#include <cstring>

#include "qvl_build_settings.h"

namespace qvl {

void ScrambleUserRec(UserRec& rec, std::uint16_t scrambleConstant) noexcept {
    const auto v = static_cast<std::uint32_t>(rec.lastLogin);
    std::uint32_t state = (v >> 16) ^ (v & 0xFFFFu) ^ scrambleConstant;

    unsigned char bytes[kUserRecSize];
    std::memcpy(bytes, &rec, kUserRecSize);
    // Byte i always meets the i-th value of the keystream, so the four values
    // drawn for lastLogin are spent like any other and then undone below.
    for (unsigned char& b : bytes) {
        state = state * 214013u + 2531011u;
        b = static_cast<unsigned char>(b ^ ((state >> 16) & 0xFFu));
    }
    std::memcpy(&rec, bytes, kUserRecSize);
    rec.lastLogin = static_cast<std::int32_t>(v);
}

void ScrambleUserRec(UserRec& rec) noexcept {
    ScrambleUserRec(rec, build::kScrambleConstant);
}

UserRec MakeBootstrapRec() noexcept {
    UserRec rec{};
    SetField(rec.userId, "SUPERVISOR");
    SetField(rec.password, build::kBootstrapPassword);
    SetField(rec.keys[0], "USER MAINTENANCE");
    return rec;
}

} // namespace qvl
