// Accounts an administrator has disabled: the mark in the password field that
// says so. Pure code.
//
// A disabled account keeps its password, its history and its keys; only its
// password field is put aside, in the same way a derived value lies there
// (userstore/derived.h): all 11 bytes written, none of them 0, the first a
// control character that no dialog takes in. Read as text such a field is 11
// characters long, so no typed password can equal it, and a copy of the
// library that knows nothing of the mark (it compares texts, or derived
// values by their own mark) refuses the account as it refuses a wrong
// password: an older copy on the same share fails closed.
//   a derived value:  its mark kDerivedMark becomes kDisabledDerivedMark, the
//                     salt and digest stay where they are
//   a text:           kDisabledTextMark, the text's characters, then the same
//                     mark again up to the field's end (a text holds no
//                     control character, so the text's end is known)
// Enabling gives the field back as it was before, byte for byte up to the
// text's terminator.
#pragma once
#include "userstore/userrec.h"

namespace qvl {

inline constexpr unsigned char kDisabledDerivedMark = 0x02;
inline constexpr unsigned char kDisabledTextMark = 0x03;

// Whether the field holds a password put aside by DisablePassword.
bool IsDisabled(const char (&field)[kPasswordSize]) noexcept;

// Whether the record is of a disabled account.
inline bool IsDisabled(const UserRec& rec) noexcept { return IsDisabled(rec.password); }

enum class Disabling {
    Done,
    AlreadySo,  // disabled already (DisablePassword) or not disabled (EnablePassword): nothing changed
    CannotMark, // a damaged field (no terminator, or a control character in its text): nothing changed
};

// Puts the password aside: the account can no longer sign in anywhere.
Disabling DisablePassword(char (&field)[kPasswordSize]) noexcept;

// Gives back the password that DisablePassword put aside.
Disabling EnablePassword(char (&field)[kPasswordSize]) noexcept;

} // namespace qvl
