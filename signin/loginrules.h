// What one press of OK in the Login or Change Password dialog does to the
// user's record. Pure code: the dialogs read the fields, open the file and
// show the outcome; the rules live here.
#pragma once
#include <cstdint>

#include "userstore/catalogue.h"
#include "userstore/userrec.h"

namespace qvl {

enum class LoginStatus : int {
    Granted = 0,          // password right, required keys held
    KeysMissing = 1,      // password right, a required key missing
    PasswordChanged = 2,  // the new password was stored
    PasswordRejected = 3, // the new password broke a password rule
    NoSuchUser = 4,       // no record has the typed user ID
    WrongPassword = 5,    // the typed (old) password does not match
    FileUnavailable = 6,  // the user file cannot be opened
};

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
// failure; a granted login stamps lastLogin.
LoginOutcome SettleLogin(UserRec& rec, const char* typedPassword, const char* requiredKeys, Clock now) noexcept;

struct ChangeOutcome {
    LoginStatus status;   // PasswordChanged, PasswordRejected or WrongPassword
    const char* message;  // the broken rule's warning, or null
};

// The record found for the typed user ID and the three typed passwords (at
// most 10 characters each, as the dialog's fields give them). The record
// always changes (a failure count, or lastLogin and perhaps the passwords)
// and has to be stored.
ChangeOutcome SettlePasswordChange(UserRec& rec, const char* current, const char* newPassword,
                                   const char* confirmation, Clock now) noexcept;

} // namespace qvl
