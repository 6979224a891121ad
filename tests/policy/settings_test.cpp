#include "policy/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace qvl {
namespace {

SettingTexts With(std::initializer_list<std::pair<Setting, std::string_view>> given) {
    SettingTexts texts;
    for (const auto& [setting, text] : given) texts[static_cast<std::size_t>(setting)] = {true, text};
    return texts;
}

std::optional<NoteKind> NoteFor(const PolicyLoad& load, Setting s) {
    for (std::size_t i = 0; i < load.noteCount; ++i)
        if (load.notes[i].setting == s) return load.notes[i].kind;
    return std::nullopt;
}

TEST(PolicySettings, WithoutAnySettingThePolicyIsTheLibrarysBehaviourOfOld) {
    const PolicyLoad load = ParsePolicy(SettingTexts{});
    EXPECT_EQ(load.noteCount, 0u);
    const Policy& p = load.policy;
    EXPECT_EQ(p.lockoutThreshold, 0);
    EXPECT_FALSE(p.LockoutOn());
    EXPECT_EQ(p.lockoutMinutes, 0u);
    EXPECT_STREQ(p.auditLog, "");
    EXPECT_FALSE(p.auditRequired);
    EXPECT_FALSE(p.Audited());
    EXPECT_EQ(p.minPasswordLength, 5);
    EXPECT_EQ(p.passwordMaxAgeDays, 90);
    EXPECT_EQ(p.passwordWarnDays, 0);
    EXPECT_FALSE(p.protectPasswords);
}

TEST(PolicySettings, EachValueWithinItsRangeOrTheDefaultWithANote) {
    struct Case {
        Setting setting;
        const char* text;
        std::uint32_t value;
        std::optional<NoteKind> note;
    } cases[] = {
        {Setting::LockoutThreshold, "5", 5, {}},
        {Setting::LockoutThreshold, "0", 0, {}},
        {Setting::LockoutThreshold, "999", 999, {}},
        {Setting::LockoutThreshold, " 7\t", 7, {}},
        {Setting::LockoutThreshold, "007", 7, {}},
        {Setting::LockoutThreshold, "1000", 0, NoteKind::NotInRange},
        {Setting::LockoutThreshold, "-1", 0, NoteKind::NotInRange},
        {Setting::LockoutThreshold, "+5", 0, NoteKind::NotInRange},
        {Setting::LockoutThreshold, "5x", 0, NoteKind::NotInRange},
        {Setting::LockoutThreshold, "five", 0, NoteKind::NotInRange},
        {Setting::LockoutThreshold, "3.5", 0, NoteKind::NotInRange},
        {Setting::LockoutThreshold, "99999999999999999999999", 0, NoteKind::NotInRange},
        {Setting::LockoutThreshold, "", 0, NoteKind::NoValue},
        {Setting::LockoutThreshold, "   ", 0, NoteKind::NoValue},
        {Setting::LockoutMinutes, "30", 30, {}},
        {Setting::LockoutMinutes, "99999", 99999, {}},
        {Setting::LockoutMinutes, "100000", 0, NoteKind::NotInRange},
        {Setting::AuditRequired, "1", 1, NoteKind::RequiredWithoutLog}, // and no AuditLog
        {Setting::AuditRequired, "0", 0, {}},
        {Setting::AuditRequired, "2", 0, NoteKind::NotInRange},
        {Setting::AuditRequired, "yes", 0, NoteKind::NotInRange},
        {Setting::MinPasswordLength, "5", 5, {}},
        {Setting::MinPasswordLength, "10", 10, {}},
        {Setting::MinPasswordLength, "4", 5, NoteKind::NotInRange},
        {Setting::MinPasswordLength, "11", 5, NoteKind::NotInRange},
        {Setting::MinPasswordLength, "", 5, NoteKind::NoValue},
        {Setting::PasswordMaxAgeDays, "0", 0, {}},
        {Setting::PasswordMaxAgeDays, "999", 999, {}},
        {Setting::PasswordMaxAgeDays, "1000", 90, NoteKind::NotInRange},
        {Setting::PasswordMaxAgeDays, "ninety", 90, NoteKind::NotInRange},
        {Setting::PasswordWarnDays, "14", 14, {}},
        {Setting::PasswordWarnDays, "89", 89, {}},
        {Setting::PasswordWarnDays, "90", 0, NoteKind::WarnNotBeforeDue}, // the default lifetime is 90 days
        {Setting::PasswordWarnDays, "1000", 0, NoteKind::NotInRange},
        {Setting::ProtectPasswords, "1", 1, {}},
        {Setting::ProtectPasswords, " 1 ", 1, {}},
        {Setting::ProtectPasswords, "0", 0, {}},
        {Setting::ProtectPasswords, "yes", 0, NoteKind::NotInRange}, // only 1 turns it on
        {Setting::ProtectPasswords, "2", 0, NoteKind::NotInRange},
        {Setting::ProtectPasswords, "", 0, NoteKind::NoValue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(SettingKey(c.setting)) + "=" + c.text);
        const PolicyLoad load = ParsePolicy(With({{c.setting, c.text}}));
        const Policy& p = load.policy;
        std::uint32_t got = 0;
        switch (c.setting) {
        case Setting::LockoutThreshold: got = p.lockoutThreshold; break;
        case Setting::LockoutMinutes: got = p.lockoutMinutes; break;
        case Setting::AuditRequired: got = p.auditRequired; break;
        case Setting::MinPasswordLength: got = p.minPasswordLength; break;
        case Setting::PasswordMaxAgeDays: got = p.passwordMaxAgeDays; break;
        case Setting::PasswordWarnDays: got = p.passwordWarnDays; break;
        case Setting::ProtectPasswords: got = p.protectPasswords; break;
        case Setting::AuditLog: break;
        }
        EXPECT_EQ(got, c.value);
        EXPECT_EQ(NoteFor(load, c.setting), c.note);
        EXPECT_EQ(load.noteCount, c.note ? 1u : 0u);
    }
}

TEST(PolicySettings, TheAuditLogIsUsedAsWrittenAndNeverCut) {
    const std::string share = R"(\\server\accounts\audit.log)";
    PolicyLoad load = ParsePolicy(With({{Setting::AuditLog, share}}));
    EXPECT_EQ(std::string(load.policy.auditLog), share);
    EXPECT_TRUE(load.policy.Audited());
    EXPECT_EQ(load.noteCount, 0u);

    const std::string longest(kMaxAuditLogPath, 'a');
    load = ParsePolicy(With({{Setting::AuditLog, longest}}));
    EXPECT_EQ(std::string(load.policy.auditLog), longest);

    load = ParsePolicy(With({{Setting::AuditLog, longest + "b"}}));
    EXPECT_STREQ(load.policy.auditLog, "");
    EXPECT_EQ(NoteFor(load, Setting::AuditLog), NoteKind::PathTooLong);

    load = ParsePolicy(With({{Setting::AuditLog, ""}}));
    EXPECT_EQ(NoteFor(load, Setting::AuditLog), NoteKind::NoValue);
    EXPECT_FALSE(load.policy.Audited());
}

TEST(PolicySettings, SettingsThatDependOnEachOther) {
    // No lifetime: any warning is meaningless but harmless, and kept.
    PolicyLoad load = ParsePolicy(With({{Setting::PasswordMaxAgeDays, "0"}, {Setting::PasswordWarnDays, "10"}}));
    EXPECT_EQ(load.policy.passwordWarnDays, 10);
    EXPECT_EQ(load.noteCount, 0u);
    load = ParsePolicy(With({{Setting::PasswordMaxAgeDays, "10"}, {Setting::PasswordWarnDays, "10"}}));
    EXPECT_EQ(load.policy.passwordWarnDays, 0);
    EXPECT_EQ(NoteFor(load, Setting::PasswordWarnDays), NoteKind::WarnNotBeforeDue);
    // A lifetime out of range falls back to 90, against which the warning is then judged.
    load = ParsePolicy(With({{Setting::PasswordMaxAgeDays, "5000"}, {Setting::PasswordWarnDays, "100"}}));
    EXPECT_EQ(load.policy.passwordMaxAgeDays, 90);
    EXPECT_EQ(load.policy.passwordWarnDays, 0);
    EXPECT_EQ(load.noteCount, 2u);

    // Required without a log, or with one too long to use: kept required,
    // so that nothing goes on unlogged, and said.
    for (const std::string& log : {std::string(), std::string(kMaxAuditLogPath + 1, 'x')}) {
        SettingTexts texts = With({{Setting::AuditRequired, "1"}});
        if (!log.empty()) texts[static_cast<std::size_t>(Setting::AuditLog)] = {true, log};
        load = ParsePolicy(texts);
        EXPECT_TRUE(load.policy.auditRequired);
        EXPECT_TRUE(load.policy.Audited());
        EXPECT_STREQ(load.policy.auditLog, "");
        EXPECT_EQ(NoteFor(load, Setting::AuditRequired), NoteKind::RequiredWithoutLog);
    }
}

TEST(PolicySettings, NotesNameTheKeyWhatIsWrongAndWhatIsUsed) {
    EXPECT_EQ(NoteText({Setting::LockoutThreshold, NoteKind::NotInRange}),
              "QVL32.INI: LockoutThreshold is not a whole number from 0 to 999; the default, 0 (no lockout), is used");
    EXPECT_EQ(NoteText({Setting::MinPasswordLength, NoteKind::NoValue}),
              "QVL32.INI: MinPasswordLength has no value; the default, 5, is used");
    EXPECT_EQ(NoteText({Setting::AuditLog, NoteKind::PathTooLong}),
              "QVL32.INI: AuditLog is longer than 255 characters; no audit log is written");
    EXPECT_EQ(NoteText({Setting::PasswordWarnDays, NoteKind::WarnNotBeforeDue}),
              "QVL32.INI: PasswordWarnDays is not less than PasswordMaxAgeDays; the default, 0 (no warning), is used");
    EXPECT_EQ(NoteText({Setting::AuditRequired, NoteKind::RequiredWithoutLog}),
              "QVL32.INI: AuditRequired=1 without a usable AuditLog: every sign-in and every change fails, as "
              "nothing can be logged");
}

} // namespace
} // namespace qvl
