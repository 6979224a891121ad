// The policies an organisation sets in the [Quorvel] section of QVL32.INI:
// locking an account after failed sign-ins, the audit trail, and the
// password's length and lifetime. Pure code: this parses the values and says
// what was wrong with them; reading the settings file is Win32 (inifile.cpp).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvl {

enum class Setting : std::uint8_t {
    LockoutThreshold,
    LockoutMinutes,
    AuditLog,
    AuditRequired,
    MinPasswordLength,
    PasswordMaxAgeDays,
    PasswordWarnDays,
};
inline constexpr std::size_t kSettingCount = 7;

// The key as the settings file spells it ("LockoutThreshold").
const char* SettingKey(Setting setting) noexcept;

inline constexpr std::size_t kMaxAuditLogPath = 255; // characters, as for the user file's path

// Without a single setting, every member keeps the value that is the
// library's behaviour when no policy is set.
struct Policy {
    std::uint16_t lockoutThreshold = 0;    // failed sign-ins in a row that lock an account; 0: none do
    std::uint32_t lockoutMinutes = 0;      // how long a lockout lasts; 0: until an administrator unlocks
    char auditLog[kMaxAuditLogPath + 1]{}; // the audit trail's file; empty: no trail
    bool auditRequired = false;            // an operation whose line cannot be written fails
    std::uint8_t minPasswordLength = 5;    // 5 to 10: the fields hold 10
    std::uint16_t passwordMaxAgeDays = 90; // 0: a password never falls due by its age
    std::uint16_t passwordWarnDays = 0;    // days before that a sign-in offers the change; 0: never

    bool LockoutOn() const noexcept { return lockoutThreshold > 0; }
    // Whether operations write lines (or, required, fail for want of one).
    bool Audited() const noexcept { return auditLog[0] != '\0' || auditRequired; }
};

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
