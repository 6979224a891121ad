// The Change Password dialog through the export an application calls.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <optional>

#include "qvl32.h"
#include "support/driver.h"
#include "support/files.h"
#include "support/library.h"
#include "support/records.h"

using namespace qvltest;
using qvl::UserRec;

namespace {

constexpr int kUserId = 102, kCurrent = 101, kNew = 103, kConfirm = 104;

std::int32_t Now() { return static_cast<std::int32_t>(std::time(nullptr)); }

void Fill(HWND dlg, const char* id, const char* current, const char* fresh, const char* confirm) {
    SetText(dlg, kUserId, id); // first: editing it empties the other three
    SetText(dlg, kCurrent, current);
    SetText(dlg, kNew, fresh);
    SetText(dlg, kConfirm, confirm);
}

void ExpectFieldsEmptied(HWND dlg) {
    EXPECT_TRUE(WaitUntil([&] { return ControlText(dlg, kUserId).empty(); })) << "the attempt did not fail";
    for (int id : {kCurrent, kNew, kConfirm}) EXPECT_EQ(ControlText(dlg, id), "") << "field " << id;
    EXPECT_TRUE(WaitUntil([&] { return FocusOf(dlg) == GetDlgItem(dlg, kUserId); }, 3000))
        << "focus is on " << FocusOf(dlg);
}

// A rule's warning, owned by the dialog, after the file has been closed.
void ExpectWarning(HWND dlg, const char* text, const std::string& path) {
    const MessageBoxInfo box = WaitForMessageBox();
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.icon, BoxIcon::Warning);
    EXPECT_EQ(box.ButtonTexts(), "OK");
    EXPECT_EQ(box.owner, dlg);
    EXPECT_FALSE(ReadBytes(path).empty()) << "the user file is still held while the warning shows";
    if (box.hwnd) Press(box.hwnd, IDOK);
}

class ChangePasswordDialog : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ScratchDir() + "users.dat";
        dana_ = MakeRec("DANA", "PASS0", {"BACKUP"});
        std::memcpy(dana_.oldPasswords[0], "OLDER1\0JUNK", 11); // bytes behind a terminator
        std::memcpy(dana_.oldPasswords[1], "OLDEST", 7);
        dana_.lastChange = Now() - 86400;
        WriteUserFile(path_, {MakeRec("OTHER", "X"), dana_});
        lib_.emplace(SettingsNaming(path_).c_str());
        chgPwd_ = lib_->Export<PFN_QvlChgPwd>("QvlChgPwd");
        ASSERT_NE(chgPwd_, nullptr);
    }

    UserRec Stored() {
        const std::vector<UserRec> recs = ReadUserFile(path_);
        return recs.size() > 1 ? recs[1] : UserRec{};
    }

    // One change through the dialog; returns the export's result.
    int Change(const char* current, const char* fresh) {
        Driver d([&] {
            const HWND dlg = WaitForDialog("Change Password");
            if (!dlg) return;
            Fill(dlg, "DANA", current, fresh, fresh);
            Press(dlg, IDOK, false);
            // A refusal shows its warning; either way the dialog then closes.
            if (WaitUntil([&] { return !IsWindow(dlg) || !FindOwnWindows("#32770", "Quorvel").empty(); }) &&
                IsWindow(dlg)) {
                const MessageBoxInfo box = WaitForMessageBox();
                if (box.hwnd) Press(box.hwnd, IDOK);
                ExpectFieldsEmptied(dlg);
                Press(dlg, IDCANCEL);
            }
        });
        return chgPwd_(app_.hwnd(), nullptr);
    }

    std::string path_;
    UserRec dana_{};
    std::optional<Library> lib_;
    PFN_QvlChgPwd chgPwd_ = nullptr;
    AppWindow app_{120, 90, 640, 480};
};

} // namespace

TEST_F(ChangePasswordDialog, AChangeShiftsTheHistoryAndStampsBothTimes) {
    const std::int32_t before = Now();
    char userId[11] = "";
    Driver d([&] {
        const HWND dlg = WaitForDialog("Change Password");
        if (!dlg) return;
        Fill(dlg, "dana", "pass0", "fresh", "FRESH");
        Press(dlg, IDOK, false);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
    });
    EXPECT_EQ(chgPwd_(app_.hwnd(), userId), 1);
    d.Finish();
    EXPECT_STREQ(userId, "DANA");

    const UserRec stored = Stored();
    UserRec expected = dana_;
    std::memcpy(expected.password, "FRESH", 6);
    std::memcpy(expected.oldPasswords[0], "PASS0\0", 6); // "JUNK" behind it stays
    std::memcpy(expected.oldPasswords[1], "OLDER1", 7);
    EXPECT_GE(stored.lastLogin, before);
    EXPECT_GE(stored.lastChange, stored.lastLogin);
    EXPECT_LE(stored.lastChange, Now());
    expected.lastLogin = stored.lastLogin;
    expected.lastChange = stored.lastChange;
    EXPECT_TRUE(SameBytes(PlainBytes(stored), PlainBytes(expected)));
}

TEST_F(ChangePasswordDialog, OpensCentredOverItsOwnerWithTheFocusInTheUserId) {
    Driver d([&] {
        const HWND dlg = WaitForDialog("Change Password");
        if (!dlg) return;
        EXPECT_EQ(ClassOf(dlg), "Quorvel");
        EXPECT_EQ(GetWindow(dlg, GW_OWNER), app_.hwnd());
        RECT o, r;
        GetWindowRect(app_.hwnd(), &o);
        GetWindowRect(dlg, &r);
        // Well inside the screen, so plain centring applies.
        EXPECT_EQ(r.left, o.left + (o.right - o.left - (r.right - r.left)) / 2);
        EXPECT_EQ(r.top, o.top + (o.bottom - o.top - (r.bottom - r.top)) / 2);
        EXPECT_TRUE(WaitUntil([&] { return FocusOf(dlg) == GetDlgItem(dlg, kUserId); }, 3000));
        Press(dlg, IDCANCEL);
    });
    EXPECT_EQ(chgPwd_(app_.hwnd(), nullptr), 0);
}

TEST_F(ChangePasswordDialog, ABrokenRuleWarnsCountsAsAFailureAndStampsTheLogin) {
    struct Case {
        const char* what;
        const char* fresh;
        const char* confirm;
        const char* warning;
    } cases[] = {
        {"4 characters", "ABCD", "ABCD", "New password too short."},
        {"too short and not confirmed", "ABCD", "WXYZ", "New password too short."},
        {"not confirmed", "ABCDE", "ABCDF", "New password not confirmed."},
        {"the current password", "pass0", "PASS0", "New password has been used recently."},
        {"the one before", "OLDER1", "OLDER1", "New password has been used recently."},
        {"the oldest", "oldest", "OLDEST", "New password has been used recently."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteUserFile(path_, {MakeRec("OTHER", "X"), dana_});
        const std::int32_t before = Now();
        Driver d([&] {
            const HWND dlg = WaitForDialog("Change Password");
            if (!dlg) return;
            Fill(dlg, "DANA", "PASS0", c.fresh, c.confirm);
            Press(dlg, IDOK, false);
            ExpectWarning(dlg, c.warning, path_);
            ExpectFieldsEmptied(dlg);
            Press(dlg, IDCANCEL);
        });
        EXPECT_EQ(chgPwd_(app_.hwnd(), nullptr), 0);
        d.Finish();
        const UserRec stored = Stored();
        UserRec expected = dana_;
        EXPECT_GE(stored.lastLogin, before) << "a right current password stamps the login";
        expected.lastLogin = stored.lastLogin;
        EXPECT_TRUE(SameBytes(PlainBytes(stored), PlainBytes(expected)));
    }
}

TEST_F(ChangePasswordDialog, AWrongCurrentPasswordOnlyCountsAFailure) {
    const std::int32_t before = Now();
    Driver d([&] {
        const HWND dlg = WaitForDialog("Change Password");
        if (!dlg) return;
        Fill(dlg, "DANA", "WRONG", "ABC", "XYZ"); // no warning for the short password
        Press(dlg, IDOK, false);
        ExpectFieldsEmptied(dlg);
        Fill(dlg, "NOBODY", "PASS0", "ABCDEF", "ABCDEF");
        Press(dlg, IDOK, false);
        ExpectFieldsEmptied(dlg);
        Press(dlg, IDCANCEL);
    });
    EXPECT_EQ(chgPwd_(app_.hwnd(), nullptr), 0);
    d.Finish();
    const UserRec stored = Stored();
    UserRec expected = dana_;
    expected.failedCount = 1;
    EXPECT_GE(stored.lastFailed, before);
    expected.lastFailed = stored.lastFailed;
    EXPECT_TRUE(SameBytes(PlainBytes(stored), PlainBytes(expected)));
}

TEST_F(ChangePasswordDialog, TheThirdFailureClosesTheDialogAfterItsWarning) {
    char userId[11] = "";
    Driver d([&] {
        const HWND dlg = WaitForDialog("Change Password");
        if (!dlg) return;
        for (int i = 0; i < 3; ++i) {
            Fill(dlg, "DANA", "PASS0", "PASS0", "PASS0");
            Press(dlg, IDOK, false);
            ExpectWarning(dlg, "New password has been used recently.", path_);
            if (i < 2) ExpectFieldsEmptied(dlg);
        }
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
    });
    EXPECT_EQ(chgPwd_(app_.hwnd(), userId), 0);
    d.Finish();
    EXPECT_STREQ(userId, "DANA");
    EXPECT_EQ(qvl::FieldText(Stored().password), "PASS0");
}

TEST_F(ChangePasswordDialog, EmptyFieldsAndEditsOfTheUserId) {
    const std::string before = ReadBytes(path_);
    char userId[11] = "FORMER";
    Driver d([&] {
        const HWND dlg = WaitForDialog("Change Password");
        if (!dlg) return;
        struct Step {
            const char* id;
            const char* current;
            const char* fresh;
            int focus;
        } steps[] = {{"DANA", "", "", kCurrent},
                     {"", "", "", kUserId},
                     {"DANA", "PASS0", "", kNew},
                     {"DANA", "PASS0", "NEWPW", kConfirm}}; // each moves the focus elsewhere
        for (const Step& s : steps) {
            Fill(dlg, s.id, s.current, s.fresh, "");
            Press(dlg, IDOK, false);
            EXPECT_TRUE(WaitUntil([&] { return FocusOf(dlg) == GetDlgItem(dlg, s.focus); })) << s.focus;
        }
        TypeText(dlg, kUserId, "X"); // editing the user ID empties the three passwords
        for (int id : {kCurrent, kNew, kConfirm}) EXPECT_EQ(ControlText(dlg, id), "");
        Press(dlg, IDCANCEL);
    });
    EXPECT_EQ(chgPwd_(app_.hwnd(), userId), 0);
    d.Finish();
    EXPECT_STREQ(userId, "") << "Cancel empties the caller's buffer";
    EXPECT_TRUE(SameBytes(ReadBytes(path_), before)) << "empty fields neither open nor change the file";
}

TEST_F(ChangePasswordDialog, TheHistoryHoldsTheCurrentAndTheTwoBefore) {
    WriteUserFile(path_, {MakeRec("OTHER", "X"), MakeRec("DANA", "P0000")});
    struct Step {
        const char* current;
        const char* fresh;
        int result;
    } steps[] = {{"P0000", "P1111", 1}, {"P1111", "P2222", 1}, {"P2222", "P3333", 1}, {"P3333", "P1111", 0},
                 {"P3333", "P2222", 0}, {"P3333", "P3333", 0}, {"P3333", "P0000", 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.current) + " -> " + s.fresh);
        EXPECT_EQ(Change(s.current, s.fresh), s.result);
    }
    EXPECT_EQ(qvl::FieldText(Stored().password), "P0000");
}

TEST_F(ChangePasswordDialog, ADialogThatCannotBeCreatedIsReported) {
    ASSERT_TRUE(UnregisterClassA("Quorvel", lib_->module()));
    Driver d(ExpectBox("Dialog box creation failed.", BoxIcon::Error, "OK", IDOK, app_.hwnd()));
    EXPECT_EQ(chgPwd_(app_.hwnd(), nullptr), 0);
}

TEST(ChangePasswordOnFullDisk, AChangeThatCannotBeStoredIsNotReported) {
    const std::string fs = SmallFileSystem("chgpwd");
    if (fs.empty()) GTEST_SKIP() << "needs root to mount a small file system that can be filled";
    const std::string path = fs + "users.dat";
    WriteUserFileWithUnallocatedRecord(path, MakeRec("LASTUSER", "OLDPASS"));
    FillDisk(fs);
    Library lib(SettingsNaming(path).c_str());
    auto chgPwd = lib.Export<PFN_QvlChgPwd>("QvlChgPwd");
    ASSERT_NE(chgPwd, nullptr);
    AppWindow app(100, 80, 600, 420);
    Driver d([&] {
        const HWND dlg = WaitForDialog("Change Password");
        if (!dlg) return;
        Fill(dlg, "LASTUSER", "OLDPASS", "NEWPASS", "NEWPASS");
        Press(dlg, IDOK, false);
        ExpectUserFileError()();
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
    });
    EXPECT_EQ(chgPwd(app.hwnd(), nullptr), 0) << "a change reported that was never stored";
    d.Finish();
    DeleteFileA((fs + "filler").c_str());
}
