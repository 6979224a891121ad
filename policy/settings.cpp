#include "policy/settings.h"

#include <cstring>

namespace qvl {
namespace {

// The numeric settings: their range, their default and how a person reads
// the default.
struct Range {
    Setting setting;
    std::uint32_t min, max, fallback;
    const char* fallbackText;
};

constexpr Range kRanges[] = {
    {Setting::LockoutThreshold, 0, 999, 0, "0 (no lockout)"},
    {Setting::LockoutMinutes, 0, 99999, 0, "0 (locked until an administrator unlocks)"},
    {Setting::AuditRequired, 0, 1, 0, "0 (operations go on when a line cannot be written)"},
    {Setting::MinPasswordLength, 5, 10, 5, "5"},
    {Setting::PasswordMaxAgeDays, 0, 999, 90, "90"},
    {Setting::PasswordWarnDays, 0, 999, 0, "0 (no warning)"},
    {Setting::ProtectPasswords, 0, 1, 0, "0 (passwords stored as text)"},
};

constexpr const Range* RangeOf(Setting s) noexcept {
    for (const Range& r : kRanges)
        if (r.setting == s) return &r;
    return nullptr;
}

constexpr std::string_view Trimmed(std::string_view text) noexcept {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A whole number of decimal digits within [min, max]; false for anything else.
bool ReadNumber(std::string_view text, const Range& range, std::uint32_t& value) noexcept {
    if (text.empty()) return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
        if (v > range.max) return false; // also keeps v from overflowing
    }
    if (v < range.min) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

class Loader {
public:
    explicit Loader(const SettingTexts& values) : values_(values) {}

    std::uint32_t Number(Setting s) noexcept {
        const Range& range = *RangeOf(s);
        std::uint32_t value = range.fallback;
        const SettingText& given = values_[static_cast<std::size_t>(s)];
        if (!given.present) return value;
        const std::string_view text = Trimmed(given.text);
        if (text.empty())
            Note(s, NoteKind::NoValue);
        else if (!ReadNumber(text, range, value))
            Note(s, NoteKind::NotInRange);
        return value;
    }

    void Path(Setting s, char (&out)[kMaxAuditLogPath + 1]) noexcept {
        out[0] = '\0';
        const SettingText& given = values_[static_cast<std::size_t>(s)];
        if (!given.present) return;
        const std::string_view text = Trimmed(given.text);
        if (text.empty()) {
            Note(s, NoteKind::NoValue);
        } else if (text.size() > kMaxAuditLogPath) {
            // Never cut: the shorter path would name some other file.
            Note(s, NoteKind::PathTooLong);
        } else {
            std::memcpy(out, text.data(), text.size());
            out[text.size()] = '\0';
        }
    }

    void Note(Setting s, NoteKind kind) noexcept { load_.notes[load_.noteCount++] = {s, kind}; }

    PolicyLoad& load() noexcept { return load_; }

private:
    const SettingTexts& values_;
    PolicyLoad load_;
};

} // namespace

const char* SettingKey(Setting setting) noexcept {
    switch (setting) {
    case Setting::LockoutThreshold: return "LockoutThreshold";
    case Setting::LockoutMinutes: return "LockoutMinutes";
    case Setting::AuditLog: return "AuditLog";
    case Setting::AuditRequired: return "AuditRequired";
    case Setting::MinPasswordLength: return "MinPasswordLength";
    case Setting::PasswordMaxAgeDays: return "PasswordMaxAgeDays";
    case Setting::PasswordWarnDays: return "PasswordWarnDays";
    case Setting::ProtectPasswords: return "ProtectPasswords";
    }
    return "";
}

PolicyLoad ParsePolicy(const SettingTexts& values) noexcept {
    Loader loader(values);
    Policy& p = loader.load().policy;
    p.lockoutThreshold = static_cast<std::uint16_t>(loader.Number(Setting::LockoutThreshold));
    p.lockoutMinutes = loader.Number(Setting::LockoutMinutes);
    loader.Path(Setting::AuditLog, p.auditLog);
    p.auditRequired = loader.Number(Setting::AuditRequired) == 1;
    p.minPasswordLength = static_cast<std::uint8_t>(loader.Number(Setting::MinPasswordLength));
    p.passwordMaxAgeDays = static_cast<std::uint16_t>(loader.Number(Setting::PasswordMaxAgeDays));
    p.passwordWarnDays = static_cast<std::uint16_t>(loader.Number(Setting::PasswordWarnDays));
    p.protectPasswords = loader.Number(Setting::ProtectPasswords) == 1;

    // A warning that would come with every sign-in from the day of the change
    // is a mistake in the settings rather than a policy.
    if (p.passwordMaxAgeDays > 0 && p.passwordWarnDays >= p.passwordMaxAgeDays) {
        p.passwordWarnDays = static_cast<std::uint16_t>(RangeOf(Setting::PasswordWarnDays)->fallback);
        loader.Note(Setting::PasswordWarnDays, NoteKind::WarnNotBeforeDue);
    }
    // Kept as set: an organisation that must not act unlogged gets no
    // operation at all rather than unlogged ones.
    if (p.auditRequired && p.auditLog[0] == '\0') loader.Note(Setting::AuditRequired, NoteKind::RequiredWithoutLog);
    return loader.load();
}

std::string NoteText(const SettingNote& note) {
    const std::string key = SettingKey(note.setting);
    const Range* range = RangeOf(note.setting);
    const std::string fallback = range ? std::string("; the default, ") + range->fallbackText + ", is used"
                                       : "; no audit log is written";
    std::string text = "QVL32.INI: " + key;
    switch (note.kind) {
    case NoteKind::NoValue: text += " has no value" + fallback; break;
    case NoteKind::NotInRange:
        text += " is not a whole number from " + std::to_string(range ? range->min : 0) + " to " +
                std::to_string(range ? range->max : 0) + fallback;
        break;
    case NoteKind::PathTooLong:
        text += " is longer than " + std::to_string(kMaxAuditLogPath) + " characters" + fallback;
        break;
    case NoteKind::WarnNotBeforeDue: text += " is not less than PasswordMaxAgeDays" + fallback; break;
    case NoteKind::RequiredWithoutLog:
        text += "=1 without a usable AuditLog: every sign-in and every change fails, as nothing can be logged";
        break;
    }
    return text;
}

} // namespace qvl
