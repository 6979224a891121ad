// The parameter block of the Login and Change Password dialogs, and what the
// two share.
#pragma once
#include <windows.h>

#include <cstdint>

#include "userstore/loginrules.h"

namespace qvl {

struct LoginParams {
    const char* requiredKeys; // key list the user must hold in full; null: no test
    char* userIdOut;          // caller's buffer of at least 11 bytes, or null
    std::uint8_t attempts;    // failed attempts in this dialog so far
    const char* boundUserId;  // Change Password only: the one user it may change; null: any
};

// What an edit of the user ID does: the password fields (one, or three in
// Change Password) are emptied.
void EmptyPasswordFields(HWND dlg) noexcept;

// A failed attempt: the third ends the dialog with 0. Before that the fields
// are emptied for the next try: the user ID field, which takes the focus, and
// the password fields; or, in a dialog bound to one user, the password
// fields, the field showing that user's ID again and the current password
// taking the focus.
void FailedAttempt(HWND dlg, LoginParams& params) noexcept;

// The Login dialog, owned by `owner`: 1 when the typed user signed in holding
// every key of requiredKeys (null: no test), after changing a password that
// was due; userIdOut (null, or at least 11 bytes) gets the typed user ID. The
// caller has made sure that the user file exists.
int Login(HWND owner, const char* requiredKeys, char* userIdOut) noexcept;

// The Change Password dialog, owned by `owner`. Bound to a user ID, it shows
// that ID, not editable, and changes only that user's password (the login's
// forced change, which goes on counting the login's failed attempts); with
// none it takes any user's ID (the export). 1 when a password was changed.
// The caller has made sure that the user file exists.
int ChangePassword(HWND owner, const char* boundUserId, char* userIdOut, std::uint8_t attempts = 0) noexcept;

// Copies the typed user ID, terminator included, into the caller's buffer.
void ReportUserId(const LoginParams& params, const char* typedId) noexcept;

// Cancel (also Esc and the close box): the caller's buffer gets an empty text.
void CancelSignIn(HWND dlg) noexcept;

} // namespace qvl
