// The parameter block of the Login and Change Password dialogs, and what the
// two share.
#pragma once
#include <windows.h>

#include <cstdint>

#include "signin/loginrules.h"
#include "userstore/storeresult.h"

namespace qvl {

inline constexpr std::uint8_t kMaxAttempts = 3;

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

// The outcome of one OK from how the stored record was settled. A file that
// could not be had, read or written (the user has been told) grants nothing:
// the dialog must not go on as if a record had been read or stored.
constexpr LoginStatus StatusOf(StoreResult result, LoginStatus settled) noexcept {
    switch (result.status) {
    case StoreStatus::Stored:
    case StoreStatus::Unchanged: return settled;
    case StoreStatus::NotFound: return LoginStatus::NoSuchUser;
    default: break; // a file that failed; no rule of a sign-in refuses a store
    }
    return LoginStatus::FileUnavailable;
}

} // namespace qvl
