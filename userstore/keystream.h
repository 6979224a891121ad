// The scramble's keystream: the one generator behind every scrambled byte,
// and its value at any byte of a record without running it through the bytes
// before. Pure code.
//
// The generator's state after i+1 steps from its seed s is A(i)*s + C(i)
// (mod 2^32), with A and C fixed by the multiplier and the increment alone;
// byte i of a record is XORed with bits 16 to 23 of that state. A scan for a
// user ID can so unscramble just the bytes it compares.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "userstore/userrec.h"

namespace qvl {

inline constexpr std::uint32_t kScrambleMultiplier = 214013u;
inline constexpr std::uint32_t kScrambleIncrement = 2531011u;

// The seed of a record's keystream: its lastLogin (stored plain) folded to 16
// bits and mixed with the scramble constant.
constexpr std::uint32_t ScrambleSeed(std::uint32_t lastLogin, std::uint16_t scrambleConstant) noexcept {
    return (lastLogin >> 16) ^ (lastLogin & 0xFFFFu) ^ scrambleConstant;
}

// The byte a state of the generator gives.
constexpr unsigned char StreamByte(std::uint32_t state) noexcept {
    return static_cast<unsigned char>((state >> 16) & 0xFFu);
}

// The keystream of one record, byte after byte: byte i of the record always
// meets the i-th value.
class Keystream {
public:
    constexpr explicit Keystream(std::uint32_t seed) noexcept : state_(seed) {}
    constexpr unsigned char Next() noexcept {
        state_ = state_ * kScrambleMultiplier + kScrambleIncrement;
        return StreamByte(state_);
    }

private:
    std::uint32_t state_;
};

namespace detail {
struct Jump {
    std::uint32_t a, c;
};
// A(i) and C(i) for the bytes of the user ID field.
constexpr std::array<Jump, kUserIdSize> MakeIdJumps() noexcept {
    std::array<Jump, kUserIdSize> jumps{};
    std::uint32_t a = kScrambleMultiplier, c = kScrambleIncrement;
    for (auto& j : jumps) {
        j = {a, c};
        a *= kScrambleMultiplier;
        c = c * kScrambleMultiplier + kScrambleIncrement;
    }
    return jumps;
}
inline constexpr std::array<Jump, kUserIdSize> kIdJumps = MakeIdJumps();
} // namespace detail

// The keystream byte for byte i (below 11, the user ID field) of a record with this seed.
constexpr unsigned char IdKeystreamByte(std::uint32_t seed, std::size_t i) noexcept {
    const detail::Jump& j = detail::kIdJumps[i];
    return StreamByte(j.a * seed + j.c);
}

// Whether a stored (scrambled) record's user ID equals userId under SameText,
// unscrambling only the bytes it needs. userId must be able to be an account's
// (1 to 10 characters, CanBeUserId); the field's text ends at its first zero.
bool StoredIdMatches(const unsigned char* stored, std::string_view userId, std::uint16_t scrambleConstant) noexcept;

} // namespace qvl
