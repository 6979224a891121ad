// The parameter block of the Login and Change Password dialogs, and what the
// two share.
#pragma once
#include <windows.h>

#include <cstdint>

#include "signin/loginrules.h"
#include "userstore/userfile.h"

namespace qvl {

inline constexpr std::uint8_t kMaxAttempts = 3;

struct LoginParams {
    const char* requiredKeys; // key list the user must hold in full; null: no test
    char* userIdOut;          // caller's buffer of at least 11 bytes, or null
    std::uint8_t attempts;    // failed attempts in this dialog so far
};

// A failed attempt: the third ends the dialog with 0; before that the user ID
// field is emptied (which empties the password fields too) and takes the focus.
void FailedAttempt(HWND dlg, LoginParams& params) noexcept;

// Copies the typed user ID, terminator included, into the caller's buffer.
void ReportUserId(const LoginParams& params, const char* typedId) noexcept;

// Cancel (also Esc and the close box): the caller's buffer gets an empty text.
void CancelSignIn(HWND dlg) noexcept;

// The outcome of one OK from how the stored record was settled. A file that
// could not be opened or written (the user has been told) grants nothing:
// the dialog must not go on as if a record had been stored.
constexpr LoginStatus StatusOf(UpdateResult result, LoginStatus settled) noexcept {
    switch (result) {
    case UpdateResult::Failed: return LoginStatus::FileUnavailable;
    case UpdateResult::NotFound: return LoginStatus::NoSuchUser;
    default: return settled;
    }
}

} // namespace qvl
