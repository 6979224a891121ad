// Passwords stored as derived values: how a derived value lies in a password
// field, and how a typed password is compared with a field of either kind.
// Pure code: the derivation and the random draw are the operating system's
// (userstore/cng.h), handed in through PasswordDeriver.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "userstore/userrec.h"

namespace qvl {

// A derived value fills all 11 bytes of a password field, none of them 0:
//   byte 0       kDerivedMark, a control character that no dialog takes in
//   bytes 1-4    the salt, drawn at random for each value stored
//   bytes 5-10   the first bits of PBKDF2-HMAC-SHA-256 over the password
// A password as text ends at a zero byte inside the field and has at most 10
// characters; a derived value has no zero byte, so read as text it is 11
// characters long. No typed password can therefore equal it, not even in a
// copy of the library that knows nothing of derived values and compares
// texts: such a copy never signs such an account in. Text and derived values
// lie side by side in one file, in one record even.
inline constexpr unsigned char kDerivedMark = 0x01;
inline constexpr std::size_t kSaltBytes = 4;
inline constexpr std::size_t kDigestBytes = kPasswordSize - 1 - kSaltBytes;

// Current guidance for PBKDF2-HMAC-SHA-256 in password storage. A later
// count needs a mark of its own, so that stored values keep verifying.
inline constexpr std::uint32_t kPasswordIterations = 600000;

// Every stored byte of salt or digest is made of two bytes (of the random
// draw or of the derivation) taken modulo 255, plus 1: never 0, and off
// uniform by no more than one part in 65,536.
inline constexpr std::size_t kSaltDrawBytes = 2 * kSaltBytes;
inline constexpr std::size_t kDerivationBytes = 2 * kDigestBytes;

// The derivation and the random draw that the field's rules need.
class PasswordDeriver {
public:
    // PBKDF2-HMAC-SHA-256 of secret with salt, kPasswordIterations rounds,
    // filling out whole; false when it could not be done.
    virtual bool Derive(std::span<const unsigned char> secret, std::span<const unsigned char> salt,
                        std::span<unsigned char> out) noexcept = 0;
    // Unpredictable bytes filling out whole; false when none could be had.
    virtual bool Random(std::span<unsigned char> out) noexcept = 0;

protected:
    ~PasswordDeriver() = default;
};

// Whether the field holds a derived value (and not a password as text).
bool IsDerived(const char (&field)[kPasswordSize]) noexcept;

enum class PasswordMatch {
    Matches,
    Differs,
    Failed, // the derivation could not be done: neither a match nor a failed attempt
};

// Whether the typed password is the one the field holds, under SameText (A to
// Z without regard to case) for either kind of field: a derived value is
// compared by deriving the typed password, folded, with the field's salt. An
// empty typed text, or one longer than 10 characters, matches no derived
// value and is never derived.
PasswordMatch MatchPassword(const char (&field)[kPasswordSize], std::string_view typed,
                            PasswordDeriver& deriver) noexcept;

// Stores the password (1 to 10 characters) in the field as a derived value
// with a salt of its own, all 11 bytes written. false (the field as it was)
// when the password cannot be stored or the derivation failed.
bool StoreDerived(char (&field)[kPasswordSize], std::string_view password, PasswordDeriver& deriver) noexcept;

// Whether the field holds a password as text that a take-up derives: not a
// derived value, nor an empty field (no password yet), nor a damaged one of
// 11 characters, which no typed password can equal and which must not become
// one that a typed password can.
bool NeedsTakeUp(const char (&field)[kPasswordSize]) noexcept;

// Takes a field up: a password still held as text (NeedsTakeUp) becomes a
// derived value of the same password; any other field stays as it is. false
// (the field as it was) when the derivation failed.
bool TakeUpPassword(char (&field)[kPasswordSize], PasswordDeriver& deriver) noexcept;

// Copies a field as a password change moves the history along: a derived
// value whole, a text with its terminator only (the bytes behind it in `to`
// stay, as the file format allows).
void CopyPasswordField(char (&to)[kPasswordSize], const char (&from)[kPasswordSize]) noexcept;

// The three password fields of a record (the password and the two before it):
// each one taken up; false when a derivation failed (the fields taken up so
// far stay derived, each of them whole).
bool TakeUpPasswords(UserRec& rec, PasswordDeriver& deriver) noexcept;

// Whether two records hold the same bytes in their three password fields: a
// change worked out from one of them, while the file was not held, may be
// stored over the other.
bool SamePasswordFields(const UserRec& a, const UserRec& b) noexcept;

// Copies the three password fields whole, as worked out on another copy of the record.
void CopyPasswordFields(UserRec& to, const UserRec& from) noexcept;

} // namespace qvl
