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

} // namespace qvl
