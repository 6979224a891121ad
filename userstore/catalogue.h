// The texts a person reads, in one place: every message of the library's
// windows, and the refusals and file messages that qvladm shares with them.
// qvladm's lines of its own (its usage errors, its help) stay with qvladm.
// Pure code.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "userstore/adminrules.h"

namespace qvl {

// The user file.
inline constexpr char kUserFileError[] = "User file error.";
inline constexpr char kUserFileLocked[] = "User file is locked.";

// Signing in and changing a password.
inline constexpr char kTooShort[] = "New password too short.";
inline constexpr char kNotConfirmed[] = "New password not confirmed.";
inline constexpr char kUsedRecently[] = "New password has been used recently.";
inline constexpr char kAccessDenied[] = "Access to User Maintenance denied.";

// The User Maintenance window and its account dialogs.
inline constexpr char kIdTaken[] = "User ID already used.";
inline constexpr char kKeyAlreadyHeld[] = "User already has the specified key.";
inline constexpr char kNowMaintainer[] = "User now has access to User Maintenance.";
inline constexpr char kCannotDeleteHolder[] = "Users with USER MAINTENANCE key cannot be deleted.";
inline constexpr char kLastHolder[] = "Cannot remove last remaining USER MAINTENANCE key.";
// The operator's own account is gone or no longer holds USER MAINTENANCE.
inline constexpr char kAccessWithdrawn[] = "Access to User Maintenance has been withdrawn. Nothing was changed.";
inline constexpr char kConfirmZero[] = "Zero failed logins?";
inline constexpr char kConfirmDelete[] = "Delete user?";
inline constexpr char kConfirmRemove[] = "Remove key?";

// The policies an organisation sets (QVL32.INI): a locked account, the audit
// trail, the password's length and lifetime.
inline constexpr char kLockedUntilUnlocked[] =
    "This account is locked after too many failed sign-ins. Ask an administrator to unlock it.";
inline constexpr char kLockedForAWhile[] =
    "This account is locked after too many failed sign-ins. Try again later, or ask an administrator to unlock it.";
// The lockout's text: the same whatever password was typed.
constexpr const char* LockedText(bool unlocksByItself) noexcept {
    return unlocksByItself ? kLockedForAWhile : kLockedUntilUnlocked;
}
// An account an administrator disabled (qvladm disable): the same whatever
// password was typed.
inline constexpr char kAccountDisabled[] = "This account is disabled. Ask an administrator to enable it.";
inline constexpr char kAuditRefused[] =
    "The audit log cannot be written, and nothing may be done here without it. Nothing was changed.";
inline constexpr char kSettingsNotUsed[] = "Some settings in QVL32.INI are not used:";

// Every dialog.
inline constexpr char kDialogCreationFailed[] = "Dialog box creation failed.";
inline constexpr char kInternalStatusError[] = "Internal status error.";
inline constexpr char kAboutLine1[] = "User sign-in and access rights";

// A message as the start of a longer line: without its final full stop.
constexpr std::string_view WithoutStop(std::string_view text) noexcept {
    return !text.empty() && text.back() == '.' ? text.substr(0, text.size() - 1) : text;
}

// Why a typed user ID or key was not accepted, to follow its name: "has
// fewer than 3 characters". maxChars is what its field holds.
std::string TypedTextFault(TypedText result, std::size_t maxChars);

// The new password is shorter than the policy's minimum: the text of old for
// the minimum of old (5), else one that says the minimum.
std::string PasswordTooShort(std::size_t minLength);

// A line of the audit trail could not be written, and work goes on.
std::string AuditMissed(std::string_view logPath);

// A password falls due within the warning days: the question that offers
// the change.
std::string PasswordExpiresSoon(int days);

} // namespace qvl
