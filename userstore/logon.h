// The one sign-in sequence: find the typed user's record, settle the attempt
// by the rules of loginrules.h under the policy, store what they changed, and
// answer. Every sign-in goes through it: the Login dialog's OK, the Change
// Password dialog's (the export's and the login's forced change) and
// qvladm's. It shows nothing; the file's face tells a person of a file error,
// the caller shows the rest. Each call is one exclusive open of the file, so
// a change another process stored meanwhile is kept.
#pragma once
#include <cstdint>

#include "userstore/loginrules.h"
#include "userstore/policy.h"
#include "userstore/storeresult.h"
#include "userstore/userfile.h"

namespace qvl {

// What one attempt was, for whoever records it.
enum class SignInEvent : std::uint8_t {
    Granted,         // the password right, the keys held, no change due
    ChangeDue,       // the same, but the password must be changed before access
    WrongPassword,   // counted as a failure
    LockedNow,       // a wrong password that locked the account
    UnknownUser,     // no account has the typed user ID
    KeysMissing,     // the password right, a required key not held
    Locked,          // refused by the lockout, no password compared
    Disabled,        // refused: an administrator disabled the account, no password compared
    PasswordChanged, // the new password stored
    PasswordRefused, // the new password broke a rule
};

struct SignInNote {
    SignInEvent event;
    const char* userId; // the account's ID as stored; null for UnknownUser (what was typed may be a password)
    const char* detail; // KeysMissing: the keys asked for; PasswordRefused: the rule; else null
};

// Told of each attempt while the file is held, before anything of it is
// stored (the audit trail writes its line there). false refuses the attempt:
// nothing of it is stored, and it ends NotLogged.
class SignInWitness {
public:
    virtual bool Witness(const SignInNote& note) noexcept = 0;

protected:
    ~SignInWitness() = default;
};

struct LoginAnswer {
    LoginStatus status; // Granted, KeysMissing, NoSuchUser, WrongPassword, Locked, NotLogged or FileUnavailable
    bool changeDue;     // Granted only: the password must be changed before access is granted
    StoreResult store;  // what the file did (for FileUnavailable: why)
    int warnDays = 0;   // Granted, not due: the days left before it is, within the policy's warning
};

// A login of userId with the typed password (texts as the dialog's fields
// give them), testing requiredKeys (null: no test). A wrong password counts a
// failure; a missing key, like a locked account, leaves the file untouched.
LoginAnswer TryLogin(UserFile& file, const char* userId, const char* password, const char* requiredKeys, Clock now,
                     const Policy& policy = kNoPolicy, SignInWitness* witness = nullptr) noexcept;

struct ChangeAnswer {
    LoginStatus status;  // PasswordChanged, PasswordRejected, NoSuchUser, WrongPassword, Locked, NotLogged or
                         // FileUnavailable
    const char* message; // PasswordRejected: the broken rule's warning of old
    StoreResult store;
    BrokenRule broken = BrokenRule::None; // PasswordRejected: the rule (RuleText gives the policy's warning)
};

// A change of userId's password from `current` to `fresh`, typed again as
// `confirmation`. The record is stored whatever the rules decided, unless the
// account is locked.
ChangeAnswer TryPasswordChange(UserFile& file, const char* userId, const char* current, const char* fresh,
                               const char* confirmation, Clock now, const Policy& policy = kNoPolicy,
                               SignInWitness* witness = nullptr) noexcept;

} // namespace qvl
