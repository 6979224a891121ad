// A read of the user file that fails, or comes back short, part-way through
// the file, met by every operation through the doors an application and a
// script use: the exports and real dialogs of the library, and qvladm as a
// child, both in their builds with the store's fault switches. Each operation
// reports a file error and changes nothing.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qvl32.h"
#include "support/driver.h"
#include "support/files.h"
#include "support/library.h"
#include "support/processes.h"
#include "support/readfault.h"
#include "support/records.h"
#include "testpaths.h"
#include "userstore/recordblocks.h"

using namespace qvltest;
using qvl::UserRec;

namespace {

constexpr int kUserId = 102, kPassword = 101, kNewPassword = 103, kConfirm = 104, kZero = 105, kLoad = 112,
              kUserList = 111, kDelete = 113, kNew = 114, kKeys = 115, kAdd = 116, kRemove = 117;

// ADMIN is the first record and TARGET the 21st of the second block: the
// reads fail from the second block on, so that ADMIN can still sign in while
// TARGET, and every read to the end of the file, meets the fault.
constexpr std::size_t kTarget = qvl::RecordBlocks::kFirstBlockRecords + 20;
constexpr std::uint64_t kFaultFrom = qvl::RecordBlocks::kFirstBlockRecords * 400;

std::int32_t Now() { return static_cast<std::int32_t>(std::time(nullptr)); }

class ReadFaults : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ScratchDir() + "users.dat";
        recs_ = NumberedRecs(kTarget + 20);
        recs_[0] = MakeRec("ADMIN", "ADMINPW", {"USER MAINTENANCE"});
        recs_[kTarget] = MakeRec("TARGET", "TARGETPW", {"BACKUP", "RESTORE"});
        for (std::size_t i : {std::size_t{0}, kTarget}) recs_[i].lastChange = Now() - 3600;
        recs_[kTarget].failedCount = 2;
        lib_.emplace(SettingsNaming(path_).c_str(), kQvlFaultsDllPath);
        login_ = lib_->Export<PFN_QvlLogin>("QvlLogin");
        chgPwd_ = lib_->Export<PFN_QvlChgPwd>("QvlChgPwd");
        testKeys_ = lib_->Export<PFN_QvlTestKeys>("QvlTestKeys");
        userMaint_ = lib_->Export<PFN_QvlUserMaint>("QvlUserMaint");
        queryKeys_ = lib_->Export<PFN_QvlQueryKeys>("QvlQueryKeys");
        ASSERT_TRUE(login_ && chgPwd_ && testKeys_ && userMaint_ && queryKeys_);
    }

    // User Maintenance, ADMIN signed in; `script` gets the window and arms
    // the fault where the operation begins.
    void Maintain(const std::function<void(HWND)>& script) {
        Driver d([&] {
            const HWND login = WaitForDialog("Login");
            if (!login) return;
            SetText(login, kUserId, "ADMIN");
            SetText(login, kPassword, "ADMINPW");
            Press(login, IDOK, false);
            const HWND win = WaitForDialog("User Maintenance");
            if (!win) return;
            script(win);
            fault_.reset();
            if (IsWindow(win)) Press(win, IDCANCEL);
        });
        EXPECT_EQ(userMaint_(app_.hwnd(), nullptr), 1);
    }
    void LoadTarget(HWND win) {
        Press(win, kLoad, false);
        const HWND dlg = WaitForDialog("Load User");
        if (!dlg) return;
        Pick(dlg, kUserList, "TARGET");
        Press(dlg, IDOK);
        EXPECT_TRUE(WaitUntil([&] { return ControlText(win, kUserId) == "TARGET"; }));
    }
    void Arm() { fault_.emplace(kind_ + ":" + std::to_string(kFaultFrom)); }

    // qvladm's test build on the file, signed in as ADMIN unless told otherwise.
    void Qvladm(const std::string& args, const std::string& signIn = "--as ADMIN --password-stdin",
                const std::string& input = "ADMINPW\n") {
        Arm();
        const SharedLock lock(kSettingsLock); // it reads its policies from the settings file
        Child child(std::string("\"") + kQvladmFaultsPath + "\" --file \"" + path_ + "\" " + signIn + " " + args,
                    {input, true});
        EXPECT_EQ(child.Wait(30000), 4) << child.Errors();
        const std::string said = child.Errors();
        EXPECT_NE(said.find("qvladm: User file error: \"" + path_ + "\""), std::string::npos) << said;
        if (kind_ == "fail") {
            EXPECT_NE(said.find("(error 64)"), std::string::npos) << said;
        }
        EXPECT_TRUE(child.Output().empty()) << child.Output();
        fault_.reset();
    }

    // Every record as it was; ADMIN's sign-in may have stamped its last login.
    void ExpectUnchanged() {
        std::vector<UserRec> now = ReadUserFile(path_);
        ASSERT_EQ(now.size(), recs_.size());
        if (now[0].lastLogin >= started_) now[0].lastLogin = recs_[0].lastLogin;
        for (std::size_t i = 0; i < now.size(); ++i)
            ASSERT_TRUE(SameBytes(PlainBytes(now[i]), PlainBytes(recs_[i]))) << "record " << i;
        EXPECT_EQ(ReadBytes(path_).size(), recs_.size() * 400);
    }

    std::string path_, kind_;
    std::vector<UserRec> recs_;
    std::int32_t started_ = 0;
    std::optional<Library> lib_;
    std::optional<ReadFault> fault_;
    PFN_QvlLogin login_ = nullptr;
    PFN_QvlChgPwd chgPwd_ = nullptr;
    PFN_QvlTestKeys testKeys_ = nullptr;
    PFN_QvlUserMaint userMaint_ = nullptr;
    PFN_QvlQueryKeys queryKeys_ = nullptr;
    AppWindow app_{60, 40, 800, 600};
};

} // namespace

TEST_F(ReadFaults, EveryOperationReportsAFileErrorAndChangesNothing) {
    const std::string importFile = ScratchDir() + "new.csv";
    WriteBytes(importFile, "NEWONE,KEY ONE\r\n");
    struct Operation {
        const char* what;
        std::function<void()> run; // arms the fault where the operation reads and checks what it said
    } operations[] = {
        {"sign-in",
         [&] {
             Arm();
             Driver d([&] {
                 const HWND dlg = WaitForDialog("Login");
                 if (!dlg) return;
                 SetText(dlg, kUserId, "TARGET");
                 SetText(dlg, kPassword, "TARGETPW");
                 Press(dlg, IDOK, false);
                 ExpectUserFileError()();
                 EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); })) << "no attempt is used: the dialog ends";
             });
             EXPECT_EQ(login_(app_.hwnd(), nullptr, nullptr), 0);
         }},
        {"password change",
         [&] {
             Arm();
             Driver d([&] {
                 const HWND dlg = WaitForDialog("Change Password");
                 if (!dlg) return;
                 SetText(dlg, kUserId, "TARGET");
                 SetText(dlg, kPassword, "TARGETPW");
                 SetText(dlg, kNewPassword, "NEWPASS");
                 SetText(dlg, kConfirm, "NEWPASS");
                 Press(dlg, IDOK, false);
                 ExpectUserFileError()();
                 EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
             });
             EXPECT_EQ(chgPwd_(app_.hwnd(), nullptr), 0);
         }},
        {"QvlTestKeys",
         [&] {
             Arm();
             Driver d(ExpectUserFileError());
             unsigned short mask = 0xFFFF;
             EXPECT_EQ(testKeys_("TARGET", "BACKUP", &mask), 0);
             EXPECT_EQ(mask, 0);
             fault_.reset();
         }},
        {"QvlQueryKeys",
         [&] {
             Arm();
             unsigned short mask = 0xFFFF;
             unsigned long error = 0xDEAD;
             EXPECT_EQ(queryKeys_("TARGET", "BACKUP", &mask, 1000, &error), QVL_KEYS_FILE_ERROR);
             EXPECT_EQ(mask, 0);
             EXPECT_EQ(error, kind_ == "fail" ? static_cast<unsigned long>(ERROR_NETNAME_DELETED) : 0ul)
                 << "the failed read's code; none for one that came back short";
             fault_.reset();
         }},
        {"Load User",
         [&] {
             Maintain([&](HWND win) {
                 Arm();
                 Press(win, kLoad, false);
                 ExpectUserFileError()(); // and no list of what could be read
                 EXPECT_EQ(ControlText(win, kUserId), "");
             });
         }},
        {"Delete",
         [&] {
             Maintain([&](HWND win) {
                 LoadTarget(win);
                 Arm();
                 Press(win, kDelete, false);
                 Confirm("Delete user?", win);
                 ExpectUserFileError()();
             });
         }},
        {"Remove",
         [&] {
             Maintain([&](HWND win) {
                 LoadTarget(win);
                 Arm();
                 Pick(win, kKeys, "BACKUP");
                 Press(win, kRemove, false);
                 Confirm("Remove key?", win);
                 ExpectUserFileError()();
             });
         }},
        {"Zero",
         [&] {
             Maintain([&](HWND win) {
                 LoadTarget(win);
                 Arm();
                 Press(win, kZero, false);
                 Confirm("Zero failed logins?", win);
                 ExpectUserFileError()();
             });
         }},
        {"Add Key",
         [&] {
             Maintain([&](HWND win) {
                 LoadTarget(win);
                 Arm();
                 Press(win, kAdd, false);
                 ExpectUserFileError()(); // and no list of the keys that could be read
             });
         }},
        {"New User's test of the user ID",
         [&] {
             Maintain([&](HWND win) {
                 Arm();
                 Press(win, kNew, false);
                 const HWND dlg = WaitForDialog("New User");
                 if (!dlg) return;
                 SetText(dlg, kUserId, "NEWONE");
                 Press(dlg, IDOK, false);
                 ExpectUserFileError()();
                 EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dlg); }));
             });
         }},
        {"qvladm sign-in", [&] { Qvladm("list", "--as TARGET --password-stdin", "TARGETPW\n"); }},
        {"qvladm list", [&] { Qvladm("list"); }},
        {"qvladm show", [&] { Qvladm("show TARGET"); }},
        {"qvladm check", [&] { Qvladm("check", ""); }},
        {"qvladm test", [&] { Qvladm("test TARGET BACKUP", ""); }},
        {"qvladm add", [&] { Qvladm("add NEWONE"); }},
        {"qvladm delete", [&] { Qvladm("delete TARGET"); }},
        {"qvladm reset", [&] { Qvladm("reset TARGET"); }},
        {"qvladm zero", [&] { Qvladm("zero TARGET"); }},
        {"qvladm grant", [&] { Qvladm("grant TARGET \"NEW KEY\""); }},
        {"qvladm revoke", [&] { Qvladm("revoke TARGET BACKUP"); }},
        {"qvladm import", [&] { Qvladm("import \"" + importFile + "\""); }},
    };
    for (const char* kind : {"fail", "short"}) {
        kind_ = kind;
        for (const Operation& op : operations) {
            SCOPED_TRACE(kind_ + ", " + op.what);
            WriteUserFile(path_, recs_);
            started_ = Now();
            op.run();
            fault_.reset();
            ExpectUnchanged();
        }
    }
}
