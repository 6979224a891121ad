// What one sign-in does to the user's record, whoever asks for it: the Login
// and Change Password dialogs and qvladm. Pure code: the sign-in sequence
// (userstore/logon.h) finds and stores the record, the faces read what was
// typed and show the outcome; the rules live here.
#pragma once
#include <cstdint>
#include <string>

#include "userstore/catalogue.h"
#include "userstore/passwordsteps.h"
#include "userstore/policy.h"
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
    Locked = 7,           // the policy's lockout: no password is compared
    NotLogged = 8,        // the audit trail could not record it, and the policy requires that; nothing stored
    Disabled = 9,         // an administrator disabled the account: no password is compared
};

// Failed attempts that end a sign-in dialog.
inline constexpr std::uint8_t kMaxAttempts = 3;


using Clock = std::int32_t (*)() noexcept;


struct LoginOutcome {
    LoginStatus status;
    bool changeDue;         // Granted only
    bool mustWrite;         // the record changed and has to be stored
    bool lockedNow = false; // WrongPassword: this failure locked the account
    int warnDays = 0;       // Granted and not due: the days left, within the policy's warning
};

// The record found for the typed user ID, and the typed password (at most 10
// characters, as the dialog's field gives it), under the policy (none: as the
// library always did). A locked account compares no password and changes
// nothing; a wrong password counts a failure; a granted login stamps
// lastLogin, with a lockout ends the run of failures, and takes the record's
// passwords up (while passwords are stored as text, the steps leave them).
// The password steps compare, store and take up; when one fails the outcome
// is FileUnavailable and nothing is to be written.
LoginOutcome SettleLogin(UserRec& rec, const char* typedPassword, const char* requiredKeys, Clock now,
                         PasswordSteps& steps, const Policy& policy = kNoPolicy) noexcept;

// The password rule a new password broke.
enum class BrokenRule : std::uint8_t { None, TooShort, NotConfirmed, UsedRecently };

struct ChangeOutcome {
    LoginStatus status;  // PasswordChanged, PasswordRejected, WrongPassword, Locked or FileUnavailable
    const char* message; // the broken rule's warning of old, or null
    BrokenRule broken = BrokenRule::None;
    bool lockedNow = false; // WrongPassword: this failure locked the account
};

// The record found for the typed user ID and the three typed passwords (at
// most 10 characters each, as the dialog's fields give them), under the
// policy. The record changes (a failure count, or lastLogin and perhaps the
// passwords) and has to be stored, unless the account is locked or a
// password step failed (FileUnavailable). The history rule compares the new
// password with each of the three as it is stored, text or derived; an
// accepted one moves the two it keeps down, taken up first, and is stored as
// the steps store.
ChangeOutcome SettlePasswordChange(UserRec& rec, const char* current, const char* newPassword, const char* confirmation,
                                   Clock now, PasswordSteps& steps, const Policy& policy = kNoPolicy) noexcept;

// The warning a broken rule shows, with the policy's minimum length.
std::string RuleText(BrokenRule rule, const Policy& policy);

// The outcome of one sign-in from how the stored record was settled. A file
// that could not be had, read or written grants nothing: no caller may go on
// as if a record had been read or stored.
constexpr LoginStatus StatusOf(StoreResult result, LoginStatus settled) noexcept {
    switch (result.status) {
    case StoreStatus::Stored:
    case StoreStatus::Unchanged: return settled;
    case StoreStatus::NotFound: return LoginStatus::NoSuchUser;
    case StoreStatus::NotLogged: return LoginStatus::NotLogged;
    default: break; // a file that failed; no rule of a sign-in refuses a store
    }
    return LoginStatus::FileUnavailable;
}

} // namespace qvl
