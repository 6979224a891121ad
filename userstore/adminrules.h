// What the administration commands do to one record: the rules that the User
// Maintenance window and the command line share. Pure code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "userstore/passwordsteps.h"
#include "userstore/userrec.h"

namespace qvl {

// A user ID or key, once trimmed, has at least this many characters.
inline constexpr std::size_t kMinTypedChars = 3;

// A byte that the dialogs' edit fields can take in: no control character.
constexpr bool TypeableByte(unsigned char c) noexcept { return c >= 0x20 && c != 0x7F; }

enum class TypedText {
    Accepted,
    TooShort,   // fewer than 3 characters once trimmed
    TooLong,    // more than the field holds once trimmed
    Untypeable, // a control character, which no field takes in
};

// A user ID or key as New User and Add Key take it from their fields: trimmed
// of blanks at both ends, letters a to z made capitals (the fields type
// capitals), at least 3 characters and no more than the field holds. out gets
// the text on Accepted and is empty otherwise.
template <std::size_t N>
TypedText AcceptTypedText(std::string_view typed, char (&out)[N]) noexcept {
    out[0] = '\0';
    while (!typed.empty() && typed.front() == ' ') typed.remove_prefix(1);
    while (!typed.empty() && typed.back() == ' ') typed.remove_suffix(1);
    for (char c : typed)
        if (!TypeableByte(static_cast<unsigned char>(c))) return TypedText::Untypeable;
    if (typed.size() < kMinTypedChars) return TypedText::TooShort;
    if (typed.size() > N - 1) return TypedText::TooLong;
    for (std::size_t i = 0; i < typed.size(); ++i)
        out[i] = typed[i] >= 'a' && typed[i] <= 'z' ? static_cast<char>(typed[i] - ('a' - 'A')) : typed[i];
    out[typed.size()] = '\0';
    return TypedText::Accepted;
}

// A new account: every byte 0 but its user ID, which is also its password.
// With lastChange 0 its first sign-in demands a new password.
UserRec MakeNewUserRec(std::string_view userId) noexcept;

enum class KeyAdd { Added, AlreadyHeld, NoSlot };

// Puts key into the lowest empty slot, unless a slot holds it already
// (ignoring the case of A to Z) or none is empty. An empty key adds nothing
// (AlreadyHeld: every record holds "nothing").
KeyAdd AddKey(UserRec& rec, std::string_view key) noexcept;

// Zero: no failures since now.
void ZeroFailures(UserRec& rec, std::int32_t now) noexcept;

// An administrator's reset: the password becomes the user ID again, stored as
// the steps store, and must be changed at the next sign-in. The history of old
// passwords stays, taken up. false when a password step failed (nothing of the
// reset is then to be stored).
bool ResetPassword(UserRec& rec, PasswordSteps& steps) noexcept;

// The same with a temporary password that the administrator chose (1 to 10
// characters): stored as the steps store, to be changed at the next sign-in
// as a new account's first password is. A disabled account stays disabled,
// its new password put aside at once.
bool SetTemporaryPassword(UserRec& rec, std::string_view password, PasswordSteps& steps) noexcept;

// A password an administrator gives an account: no fewer characters than the
// policy's minimum, no more than the field holds, printable ASCII only (what
// every keyboard layout and code page types alike), and no blank at either
// end (the one that cmd's `echo PW > file` leaves is never meant). null when
// it may be stored, else what is wrong with it ("is too short: ...").
std::string TemporaryPasswordFault(std::string_view password, std::size_t minLength);

// The characters of a generated password: letters and digits.
inline constexpr char kPasswordAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::size_t kRandomPasswordChars = 10;

// A generated password from random bytes: each byte below the largest
// multiple of the alphabet's size picks a character, the others are passed
// over so that every character is equally likely. Returns how many bytes
// were used (0 when `random` ran out before out was full).
std::size_t PasswordFromRandom(const unsigned char* random, std::size_t count,
                               char (&out)[kRandomPasswordChars + 1]) noexcept;

} // namespace qvl
