// The policies as an organisation sets them in the [Quorvel] section of
// QVL32.INI: this parses the values and says what was wrong with them (what
// the policies decide is userstore/policy.h). Pure code; reading the settings
// file is Win32 (inifile.cpp).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "userstore/policy.h"

namespace qvl {

enum class Setting : std::uint8_t {
    LockoutThreshold,
    LockoutMinutes,
    AuditLog,
    AuditRequired,
    MinPasswordLength,
    PasswordMaxAgeDays,
    PasswordWarnDays,
    ProtectPasswords,
};
inline constexpr std::size_t kSettingCount = 8;

// The key as the settings file spells it ("LockoutThreshold").
const char* SettingKey(Setting setting) noexcept;

// What was wrong with a value; the setting then takes its default.
enum class NoteKind : std::uint8_t {
    NoValue,            // the key is there with nothing after "="
    NotInRange,         // not a whole number within the setting's range
    PathTooLong,        // AuditLog longer than 255 characters
    WarnNotBeforeDue,   // PasswordWarnDays not less than PasswordMaxAgeDays
    RequiredWithoutLog, // AuditRequired=1 with no usable AuditLog: every audited operation fails
};

struct SettingNote {
    Setting setting;
    NoteKind kind;
};

// One value as the settings file gave it: whether the key is in the section,
// and its text.
struct SettingText {
    bool present = false;
    std::string_view text;
};
using SettingTexts = std::array<SettingText, kSettingCount>; // indexed by Setting

struct PolicyLoad {
    Policy policy;
    std::array<SettingNote, kSettingCount> notes{}; // at most one for each setting
    std::size_t noteCount = 0;
};

// Every value checked against its range: an absent key takes its default in
// silence; an empty, malformed or out-of-range value takes it too, with a
// note. Never fails.
PolicyLoad ParsePolicy(const SettingTexts& values) noexcept;

// One line for a person: which setting, what is wrong, what is used instead.
std::string NoteText(const SettingNote& note);

} // namespace qvl
