// What the tests of passwords stored as derived values share: the settings
// that turn the storing on, and the checks of what a user file holds. They
// run in a Wine prefix of their own (tests/CMakeLists.txt), so that the
// setting never reaches the programs of the other tests.
#pragma once
#include <windows.h>

#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/driver.h"
#include "support/files.h"
#include "support/library.h"
#include "support/records.h"
#include "userstore/cng.h"
#include "userstore/text.h"

namespace qvltest {

inline std::int32_t NowSeconds() { return static_cast<std::int32_t>(std::time(nullptr)); }

// Fills the Login or Change Password dialog's user ID and password and presses
// OK, without waiting for the outcome.
inline void FillAndSignIn(HWND dlg, const std::string& id, const std::string& password) {
    constexpr int kPassword = 101, kUserId = 102;
    SetText(dlg, kUserId, id);
    SetText(dlg, kPassword, password);
    Press(dlg, IDOK, false);
}

// "[Quorvel]\r\nUserFile=...\r\nProtectPasswords=1\r\n"
inline std::string SettingsProtecting(const std::string& userFile, const char* value = "1") {
    return SettingsNaming(userFile) + "ProtectPasswords=" + value + "\r\n";
}

// The field holds a derived value of the password, as the system derives it.
inline ::testing::AssertionResult DerivedFrom(const char (&field)[qvl::kPasswordSize], const char* password) {
    if (!qvl::IsDerived(field)) return ::testing::AssertionFailure() << "the field holds no derived value";
    qvl::CngDeriver deriver;
    if (qvl::MatchPassword(field, password, deriver) != qvl::PasswordMatch::Matches)
        return ::testing::AssertionFailure() << "the derived value is not that of the password";
    return ::testing::AssertionSuccess();
}

// Neither the file's bytes as stored nor its records unscrambled hold any of
// the texts, in any case of A to Z. The message names the text, never where.
inline ::testing::AssertionResult HoldsNoneOf(const std::string& path, std::initializer_list<const char*> texts) {
    std::string plain;
    for (const qvl::UserRec& rec : ReadUserFile(path)) plain += PlainBytes(rec);
    const std::string stored = qvl::FoldCase(ReadBytes(path));
    plain = qvl::FoldCase(plain);
    for (const char* text : texts) {
        const std::string folded = qvl::FoldCase(text);
        if (stored.find(folded) != std::string::npos || plain.find(folded) != std::string::npos)
            return ::testing::AssertionFailure() << "the user file holds the password " << text;
    }
    return ::testing::AssertionSuccess();
}

} // namespace qvltest
