// The policy settings from any texts QVL32.INI could hold: never outside
// their ranges, a note for every value not used, and a value used exactly
// when it is a whole number in its range.
#include <cstdint>

#include "common.h"
#include "policy/settings.h"

using namespace qvlfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    std::string texts[qvl::kSettingCount];
    qvl::SettingTexts given;
    for (std::size_t i = 0; i < qvl::kSettingCount; ++i) {
        const bool present = in.ConsumeBool();
        // Lengths around the path's limit of 255 are where the interest lies.
        texts[i] = in.ConsumeRandomLengthString(300);
        if (present) given[i] = {true, texts[i]};
    }
    const qvl::PolicyLoad load = qvl::ParsePolicy(given);
    const qvl::Policy& p = load.policy;
    QVL_REQUIRE(p.lockoutThreshold <= 999 && p.lockoutMinutes <= 99999);
    QVL_REQUIRE(p.minPasswordLength >= 5 && p.minPasswordLength <= 10);
    QVL_REQUIRE(p.passwordMaxAgeDays <= 999 && p.passwordWarnDays <= 999);
    QVL_REQUIRE(p.passwordMaxAgeDays == 0 || p.passwordWarnDays < p.passwordMaxAgeDays);
    QVL_REQUIRE(std::memchr(p.auditLog, '\0', sizeof p.auditLog) != nullptr);
    QVL_REQUIRE(load.noteCount <= qvl::kSettingCount);
    bool noted[qvl::kSettingCount] = {};
    for (std::size_t i = 0; i < load.noteCount; ++i) {
        const auto s = static_cast<std::size_t>(load.notes[i].setting);
        QVL_REQUIRE(s < qvl::kSettingCount && !noted[s]); // one note a setting at most
        noted[s] = true;
        QVL_REQUIRE(!qvl::NoteText(load.notes[i]).empty());
    }
    // An absent key is never noted (AuditRequired=1 without a log aside).
    for (std::size_t i = 0; i < qvl::kSettingCount; ++i)
        if (!given[i].present && static_cast<qvl::Setting>(i) != qvl::Setting::AuditRequired) QVL_REQUIRE(!noted[i]);
    // The threshold: used exactly when it is digits (blanks around) from 0 to 999.
    const std::size_t t = static_cast<std::size_t>(qvl::Setting::LockoutThreshold);
    if (given[t].present) {
        std::string_view v = texts[t];
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
        bool digits = !v.empty(), big = false;
        unsigned long value = 0;
        for (char c : v) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            value = value * 10 + static_cast<unsigned long>(c - '0');
            big = big || value > 999;
            if (big) break;
        }
        if (digits && !big)
            QVL_REQUIRE(p.lockoutThreshold == value && !noted[t]);
        else
            QVL_REQUIRE(noted[t] && p.lockoutThreshold == 0);
    }
    return 0;
}
