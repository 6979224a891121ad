// qvladm with ProtectPasswords=1: the passwords it stores (add, import,
// reset) are derived values, its sign-in takes the administrator's up, and
// check names every record still holding a password as text. qvladm reads the setting from the settings file whenever
// it starts, so each run here holds the settings file for as long as it runs.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "qvladmpath.h"
#include "support/files.h"
#include "support/library.h"
#include "support/processes.h"
#include "support/protected.h"
#include "support/records.h"
#include "userstore/disabled.h"

using namespace qvltest;
using qvl::UserRec;

namespace {

std::int32_t Now() { return static_cast<std::int32_t>(std::time(nullptr)); }

struct Result {
    int status;
    std::string out, err;
};

class QvladmProtecting : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = ScratchDir();
        path_ = dir_ + "users.dat";
        admin_ = MakeRec("ADMIN", "ADMINPW", {"USER MAINTENANCE"});
        admin_.lastChange = Now() - 3600;
        alice_ = MakeRec("ALICE", "PW-ALICE", {"BACKUP"});
        alice_.lastChange = Now() - 7200;
        qvl::SetField(alice_.oldPasswords[0], "PW-OLD");
        WriteUserFile(path_, {admin_, alice_});
    }

    // qvladm on the test's file under these settings, as ADMIN unless told otherwise.
    Result Run(const std::string& args, const char* value = "1", bool signIn = true) {
        SharedLock lock(kSettingsLock);
        WriteSettingsFile(SettingsProtecting(path_, value).c_str());
        std::string line = std::string("\"") + kQvladmPath + "\" --file \"" + path_ + "\" ";
        if (signIn) line += "--as ADMIN --password-stdin ";
        Child child(line + args, {std::string(signIn ? "ADMINPW\n" : ""), true});
        const int status = child.Wait(60000);
        return {status, child.Output(), child.Errors()};
    }

    std::string dir_, path_;
    UserRec admin_{}, alice_{};
};

} // namespace

TEST_F(QvladmProtecting, AddImportAndResetStoreDerivedValuesAndChangeNothingElse) {
    WriteBytes(dir_ + "new.csv", "DAVE,BACKUP\r\nERIN\r\n");
    ASSERT_EQ(Run("add CAROL --key BACKUP").status, 0);
    ASSERT_EQ(Run("import \"" + dir_ + "new.csv\"").status, 0);
    const Result reset = Run("reset ALICE");
    ASSERT_EQ(reset.status, 0) << reset.err;

    const std::vector<UserRec> recs = ReadUserFile(path_);
    ASSERT_EQ(recs.size(), 5u);
    // The reset: its password is its ID, to be changed; the one before it
    // stays in the history, taken up; the current one is gone.
    const UserRec& alice = recs[1];
    EXPECT_TRUE(DerivedFrom(alice.password, "ALICE"));
    EXPECT_TRUE(DerivedFrom(alice.oldPasswords[0], "PW-OLD"));
    EXPECT_EQ(alice.oldPasswords[1][0], '\0') << "no password there to take up";
    EXPECT_EQ(alice.lastChange, 0);
    UserRec expected = alice_;
    qvl::CopyPasswordFields(expected, alice);
    expected.lastChange = 0;
    EXPECT_TRUE(SameBytes(PlainBytes(alice), PlainBytes(expected)));

    // The new accounts: their IDs as their first passwords, derived, and
    // nothing else but what an account made without the setting holds.
    for (std::size_t i = 2; i < recs.size(); ++i) {
        const char* id = recs[i].userId;
        SCOPED_TRACE(id);
        EXPECT_TRUE(DerivedFrom(recs[i].password, id));
        UserRec made = MakeRec(id, id, {});
        if (i != 4) qvl::SetField(made.keys[0], "BACKUP");
        qvl::CopyPasswordFields(made, recs[i]);
        EXPECT_TRUE(SameBytes(PlainBytes(recs[i]), PlainBytes(made)));
    }
    EXPECT_TRUE(HoldsNoneOf(path_, {"PW-ALICE", "PW-OLD"}));
}

TEST_F(QvladmProtecting, CheckNamesEachRecordStillHoldingATextAndAnUnknownValue) {
    const Result before = Run("check", "1", false);
    EXPECT_EQ(before.status, 1);
    EXPECT_NE(before.out.find("record 1 (offset 0, \"ADMIN\"): stored as text, not derived: password"),
              std::string::npos)
        << before.out;
    EXPECT_NE(
        before.out.find("record 2 (offset 400, \"ALICE\"): stored as text, not derived: password, old password 1"),
        std::string::npos)
        << before.out;

    // The reset stores ALICE's derived, and the sign-in before it takes ADMIN up.
    ASSERT_EQ(Run("reset ALICE").status, 0);
    EXPECT_TRUE(DerivedFrom(ReadUserFile(path_)[0].password, "ADMINPW"));
    const Result after = Run("check", "1", false);
    EXPECT_EQ(after.status, 0) << after.out;
    EXPECT_EQ(after.out, "");

    // A value that is neither 0 nor 1 leaves the setting off, and check says so.
    const Result unknown = Run("check", "yes", false);
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.out.find("ProtectPasswords is not a whole number from 0 to 1; the default, 0 (passwords "
                               "stored as text), is used"),
              std::string::npos)
        << unknown.out;
    EXPECT_EQ(unknown.out.find("stored as text, not derived"), std::string::npos) << unknown.out;
    ASSERT_EQ(Run("add CAROL", "yes").status, 0);
    EXPECT_STREQ(ReadUserFile(path_)[2].password, "CAROL");
}

// A disabled account keeps nothing readable: its text passwords are taken up
// before they are put aside; enabled, it signs in with its own password; and
// a temporary password is derived too.
TEST_F(QvladmProtecting, DisableTakesTextPasswordsUpAndPasswdStoresADerivedValue) {
    Result r = Run("disable ALICE");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<UserRec> stored = ReadUserFile(path_);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(stored[1].password[0]), qvl::kDisabledDerivedMark);
    EXPECT_TRUE(DerivedFrom(stored[1].oldPasswords[0], "PW-OLD"));
    r = Run("check", "1", false);
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    ASSERT_EQ(Run("enable ALICE").status, 0);
    stored = ReadUserFile(path_);
    EXPECT_TRUE(DerivedFrom(stored[1].password, "PW-ALICE"));

    {
        SharedLock lock(kSettingsLock);
        WriteSettingsFile(SettingsProtecting(path_, "1").c_str());
        Child child(std::string("\"") + kQvladmPath + "\" --file \"" + path_ +
                        "\" --as ADMIN --password-stdin passwd ALICE",
                    {std::string("ADMINPW\nTemp-4321\n"), true});
        ASSERT_EQ(child.Wait(60000), 0) << child.Errors();
    }
    stored = ReadUserFile(path_);
    EXPECT_TRUE(DerivedFrom(stored[1].password, "TEMP-4321"));
    EXPECT_EQ(stored[1].lastChange, 0);
}
