// What one sign-in does to the user's record, whoever asks for it: the Login
// and Change Password dialogs and qvladm. Pure code: the sign-in sequence
// (userstore/logon.h) finds and stores the record, the faces read what was
// typed and show the outcome; the rules live here.
#pragma once
#include <cstdint>

#include "userstore/catalogue.h"
#include "userstore/passwordsteps.h"
#include "userstore/storeresult.h"
#include "userstore/userrec.h"

namespace qvl {

enum class LoginStatus : int {
    Granted = 0,          // password right, required keys held
    KeysMissing = 1,      // password right, a required key missing
    PasswordChanged = 2,  // the new password was stored
    PasswordRejected = 3, // the new password broke a password rule
    NoSuchUser = 4,       // no record has the typed user ID
    WrongPassword = 5,    // the typed (old) password does not match
    FileUnavailable = 6,  // the user file cannot be opened; from the rules: a derivation failed
};

// Failed attempts that end a sign-in dialog.
inline constexpr std::uint8_t kMaxAttempts = 3;

inline constexpr std::int32_t kPasswordLifetimeDays = 90;
inline constexpr std::int32_t kPasswordLifetime = kPasswordLifetimeDays * 86400; // in seconds
inline constexpr std::size_t kMinPasswordLength = 5;

using Clock = std::int32_t (*)() noexcept;

// True when a password last changed at lastChange must be changed at `now`:
// never changed, or older than the lifetime. A change dated in the future
// (a clock set back) is not due.
constexpr bool PasswordChangeDue(std::int32_t now, std::int32_t lastChange) noexcept {
    return lastChange == 0 || static_cast<std::int64_t>(now) - lastChange > kPasswordLifetime;
}

struct LoginOutcome {
    LoginStatus status;
    bool changeDue;   // Granted only
    bool mustWrite;   // the record changed and has to be stored
};

// The record found for the typed user ID, and the typed password (at most 10
// characters, as the dialog's field gives it). A wrong password counts a
// failure; a granted login stamps lastLogin and takes the record's passwords
// up (while passwords are stored as text, the steps leave them). The password
// steps compare, store and take up; when one fails the outcome is
// FileUnavailable and nothing is to be written.
LoginOutcome SettleLogin(UserRec& rec, const char* typedPassword, const char* requiredKeys, Clock now,
                         PasswordSteps& steps) noexcept;

struct ChangeOutcome {
    LoginStatus status;   // PasswordChanged, PasswordRejected, WrongPassword, or FileUnavailable
    const char* message;  // the broken rule's warning, or null
};

// The record found for the typed user ID and the three typed passwords (at
// most 10 characters each, as the dialog's fields give them). The record
// always changes (a failure count, or lastLogin and perhaps the passwords)
// and has to be stored, unless a password step failed (FileUnavailable).
// The history rule compares the new password with each of the three as it is
// stored, text or derived; an accepted one moves the two it keeps down,
// taken up first, and is stored as the steps store.
ChangeOutcome SettlePasswordChange(UserRec& rec, const char* current, const char* newPassword,
                                   const char* confirmation, Clock now, PasswordSteps& steps) noexcept;

// The outcome of one sign-in from how the stored record was settled. A file
// that could not be had, read or written grants nothing: no caller may go on
// as if a record had been read or stored.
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
