// The user record: the 400-byte unit of the user file and of every working copy.
// Pure code: no Windows header may be included here.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qvl {

inline constexpr std::size_t kUserIdSize = 11;   // 10 characters and a terminator
inline constexpr std::size_t kPasswordSize = 11; // 10 characters and a terminator
inline constexpr std::size_t kKeySize = 21;      // 20 characters and a terminator
inline constexpr std::size_t kKeySlots = 16;
inline constexpr std::size_t kOldPasswords = 2;
inline constexpr std::size_t kUserRecSize = 400;

// Records are stored exactly as laid out here; the integer fields rely on the
// little-endian byte order of every Windows target.
static_assert(std::endian::native == std::endian::little, "the user file is little-endian");

struct UserRec {
    char userId[kUserIdSize];
    char password[kPasswordSize];
    char oldPasswords[kOldPasswords][kPasswordSize]; // newest first
    char keys[kKeySlots][kKeySize];                  // a slot whose first byte is 0 is empty
    std::int32_t lastLogin;                          // stored unscrambled: it seeds the scramble
    std::int32_t lastChange;
    std::int32_t lastFailed;
    std::int32_t failedSince;
    std::uint16_t failedCount;
    std::uint8_t reserved[2];
};

static_assert(sizeof(UserRec) == kUserRecSize);
static_assert(offsetof(UserRec, userId) == 0);
static_assert(offsetof(UserRec, password) == 11);
static_assert(offsetof(UserRec, oldPasswords) == 22);
static_assert(offsetof(UserRec, oldPasswords) + kPasswordSize == 33);
static_assert(offsetof(UserRec, keys) == 44);
static_assert(sizeof(UserRec::keys) == 336);
static_assert(offsetof(UserRec, lastLogin) == 380);
static_assert(offsetof(UserRec, lastChange) == 384);
static_assert(offsetof(UserRec, lastFailed) == 388);
static_assert(offsetof(UserRec, failedSince) == 392);
static_assert(offsetof(UserRec, failedCount) == 396);
static_assert(offsetof(UserRec, reserved) == 398);

// The text of a fixed field: up to its first zero byte, or the whole field when
// it holds none (a damaged record). Never reaches past the field.
template <std::size_t N>
constexpr std::string_view FieldText(const char (&field)[N]) noexcept {
    std::size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return {field, n};
}

// Copies at most N-1 characters of text and a terminator into the field. The
// bytes behind the terminator keep what they held, as the file format allows.
template <std::size_t N>
constexpr void SetField(char (&field)[N], std::string_view text) noexcept {
    const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    for (std::size_t i = 0; i < n; ++i) field[i] = text[i];
    field[n] = '\0';
}

// A text that can be the user ID of an account: 1 to 10 characters. Nothing
// else may match a record, even a damaged one whose field is empty or holds
// no terminator.
constexpr bool CanBeUserId(std::string_view id) noexcept { return !id.empty() && id.size() < kUserIdSize; }

// The same for a caller's zero-terminated text, read no further than one byte
// past the longest ID, however long the text is.
constexpr bool CanBeUserIdText(const char* text) noexcept {
    std::size_t n = 0;
    while (n < kUserIdSize && text[n] != '\0') ++n;
    return CanBeUserId(std::string_view(text, n));
}

// Scrambles or unscrambles the record in place (the operation is its own
// inverse). The keystream is seeded from lastLogin, which itself stays plain.
void ScrambleUserRec(UserRec& rec) noexcept;

// The same with an explicit constant, for tools and tests that look at files
// written under another build setting.
void ScrambleUserRec(UserRec& rec, std::uint16_t scrambleConstant) noexcept;

// The user ID field of a record as stored (400 scrambled bytes at `stored`),
// unscrambled on its own: the bytes ScrambleUserRec would give it, without the
// rest of the record (its password above all) ever lying plain in memory.
void StoredUserId(const unsigned char* stored, char (&id)[kUserIdSize]) noexcept;

// The record that a newly created user file holds: SUPERVISOR with the
// bootstrap password and the key USER MAINTENANCE; every other byte 0.
UserRec MakeBootstrapRec() noexcept;

} // namespace qvl
