// The one sign-in sequence: find the typed user's record, settle the attempt
// by the rules of loginrules.h, store what they changed, and answer. Every
// sign-in goes through it: the Login dialog's OK, the Change Password
// dialog's (the export's and the login's forced change) and qvladm's. It
// shows nothing; the file's face tells a person of a file error, the caller
// shows the rest. Each call is one exclusive open of the file, so a change
// another process stored meanwhile is kept.
#pragma once
#include "userstore/loginrules.h"
#include "userstore/storeresult.h"
#include "userstore/userfile.h"

namespace qvl {

struct LoginAnswer {
    LoginStatus status; // Granted, KeysMissing, NoSuchUser, WrongPassword or FileUnavailable
    bool changeDue;     // Granted only: the password must be changed before access is granted
    StoreResult store;  // what the file did (for FileUnavailable: why)
};

// A login of userId with the typed password (texts as the dialog's fields
// give them), testing requiredKeys (null: no test). A wrong password counts a
// failure; a missing key leaves the file untouched.
LoginAnswer TryLogin(UserFile& file, const char* userId, const char* password, const char* requiredKeys,
                     Clock now) noexcept;

struct ChangeAnswer {
    LoginStatus status;  // PasswordChanged, PasswordRejected, NoSuchUser, WrongPassword or FileUnavailable
    const char* message; // PasswordRejected: the broken rule's warning
    StoreResult store;
};

// A change of userId's password from `current` to `fresh`, typed again as
// `confirmation`. The record is stored whatever the rules decided.
ChangeAnswer TryPasswordChange(UserFile& file, const char* userId, const char* current, const char* fresh,
                               const char* confirmation, Clock now) noexcept;

} // namespace qvl
