// qvladm's commands for the accounts of many users, run as a child process
// the way a script runs them: temporary and generated passwords, disabled
// and renamed accounts, changes of several accounts under one sign-in. The
// user file is read back after each; a sign-in of the account itself shows
// what the password now is.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "qvladm/qvladmrun.h"
#include "support/files.h"
#include "support/records.h"
#include "userstore/disabled.h"
#include "userstore/text.h"

using namespace qvltest;
using qvl::UserRec;

namespace {

std::int32_t Now() { return static_cast<std::int32_t>(std::time(nullptr)); }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr char kChangeFirst[] = "is new or expired and must be changed first";
constexpr char kNoKey[] = "does not hold the key USER MAINTENANCE"; // said only after the right password
constexpr char kDisabled[] = "This account is disabled. Ask an administrator to enable it";

class QvladmAccounts : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ScratchDir() + "accounts.dat";
        UserRec admin = MakeRec("ADMIN", "ADMINPW", {"USER MAINTENANCE"});
        admin.lastChange = Now() - 3600;
        UserRec alice = MakeRec("ALICE", "PW-ALICE", {"EDIT RECORD"});
        alice.lastChange = Now() - 3600;
        qvl::SetField(alice.oldPasswords[0], "PW-OLD");
        alice.failedCount = 2;
        alice.lastFailed = Now() - 60;
        UserRec bob = MakeRec("BOB", "PW-BOB", {"USER MAINTENANCE"});
        bob.lastChange = Now() - 3600;
        WriteUserFile(path_, {admin, alice, bob});
    }

    Result Run(const std::string& args, const std::string& input = "ADMINPW\n", const std::string& as = "ADMIN") {
        return RunQvladm("--file \"" + path_ + "\" --as " + as + " --password-stdin " + args, input);
    }

    // The account's own sign-in through qvladm with this password: the
    // message tells a right password (a key missing, a change due) from a
    // wrong one.
    Result SignInAs(const std::string& id, const std::string& password) { return Run("list", password + "\n", id); }

    const UserRec& Stored(const char* id) {
        records_ = ReadUserFile(path_);
        const UserRec* rec = FirstWithId(records_, id);
        EXPECT_NE(rec, nullptr) << id;
        static const UserRec none{};
        return rec ? *rec : none;
    }

    std::string path_;
    std::vector<UserRec> records_;
};

TEST_F(QvladmAccounts, PasswdSetsATemporaryPasswordThatMustBeChangedAtTheNextSignIn) {
    Result r = Run("passwd alice", "ADMINPW\nTemp-4321\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "") << "nothing shows a password that was typed";
    EXPECT_TRUE(Has(r.err, "ALICE: a temporary password is set")) << r.err;
    const UserRec& alice = Stored("ALICE");
    EXPECT_EQ(alice.lastChange, 0);
    EXPECT_STREQ(alice.password, "Temp-4321");
    EXPECT_STREQ(alice.oldPasswords[0], "PW-OLD"); // history and keys stay
    EXPECT_STREQ(alice.keys[0], "EDIT RECORD");
    EXPECT_TRUE(Has(SignInAs("ALICE", "temp-4321").err, kNoKey));
    EXPECT_TRUE(Has(SignInAs("ALICE", "PW-ALICE").err, "wrong user ID or password"));
    ASSERT_EQ(Run("passwd BOB", "ADMINPW\nBobs-Temp\n").status, 0);
    EXPECT_TRUE(Has(SignInAs("BOB", "bobs-temp").err, kChangeFirst)) << "as a new account's first password";

    // What the library would refuse, or what is surely a mistake: nothing changes.
    const std::string before = ReadBytes(path_);
    for (const char* input : {"ADMINPW\nshrt\n", "ADMINPW\nTemp-4321 \n", "ADMINPW\nElevenChars\n",
                              "ADMINPW\nCaf\xE9-1234\n", "ADMINPW\n"}) {
        SCOPED_TRACE(input);
        r = Run("passwd ALICE", input);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(Has(r.err, "nothing was changed") || Has(r.err, "could not be read")) << r.err;
    }
    r = Run("passwd NOBODY", "ADMINPW\nTemp-4321\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(Has(r.err, "no account has the user ID \"NOBODY\"")) << r.err;
    const std::vector<UserRec> after = ReadUserFile(path_);
    EXPECT_STREQ(FirstWithId(after, "ALICE")->password, "Temp-4321");
}

// A generated password: 10 letters and digits, on standard output once, as
// "USERID,PASSWORD"; the account must change it at its first sign-in.
std::string GeneratedPassword(const Result& r, const std::string& id) {
    EXPECT_EQ(r.out.size(), id.size() + 1 + 10 + 1) << r.out;
    EXPECT_EQ(r.out.substr(0, id.size() + 1), id + ",") << r.out;
    const std::string password = r.out.substr(id.size() + 1, 10);
    for (char c : password) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << r.out;
    return password;
}

TEST_F(QvladmAccounts, RandomPasswordsAreShownOnceAndAreTheAccountsPasswords) {
    Result r = Run("passwd BOB --random");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bobs = GeneratedPassword(r, "BOB");
    EXPECT_FALSE(Has(r.err, bobs));
    EXPECT_EQ(Stored("BOB").lastChange, 0);
    EXPECT_TRUE(Has(SignInAs("BOB", bobs).err, kChangeFirst));

    r = Run("add carol --random --key REPORTS");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string carols = GeneratedPassword(r, "CAROL");
    EXPECT_NE(carols, bobs);
    EXPECT_FALSE(Has(r.err, carols));
    EXPECT_STREQ(Stored("CAROL").password, carols.c_str());
    EXPECT_TRUE(Has(SignInAs("CAROL", "CAROL").err, "wrong user ID or password")) << "no account is left ID/ID";
    EXPECT_TRUE(Has(SignInAs("CAROL", carols).err, kNoKey));

    EXPECT_EQ(Run("show BOB --random").status, 2);
}

TEST_F(QvladmAccounts, ADisabledAccountSignsInNowhereAndKeepsEverythingUntilEnabled) {
    const UserRec aliceBefore = Stored("ALICE");
    Result r = Run("disable alice");
    ASSERT_EQ(r.status, 0) << r.err;
    UserRec alice = Stored("ALICE");
    EXPECT_TRUE(qvl::IsDisabled(alice));
    // Nothing but the password field changed; and the account's own right
    // password is refused, no failure counted.
    UserRec expect = aliceBefore;
    std::memcpy(expect.password, alice.password, sizeof alice.password);
    EXPECT_TRUE(SameBytes(PlainBytes(alice), PlainBytes(expect)));
    for (const char* typed : {"PW-ALICE", "wrong"}) {
        r = SignInAs("ALICE", typed);
        EXPECT_EQ(r.status, 3) << typed;
        EXPECT_TRUE(Has(r.err, kDisabled)) << r.err;
    }
    EXPECT_TRUE(SameBytes(PlainBytes(Stored("ALICE")), PlainBytes(alice)));

    r = Run("list");
    EXPECT_TRUE(Has(r.out, "DISABLED")) << r.out;
    r = Run("list --csv");
    EXPECT_TRUE(Has(r.out, ",disabled\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "\nALICE,") && Has(r.out, ",true\n")) << r.out;
    EXPECT_TRUE(Has(Run("show ALICE").out, "Disabled:")) << "show";
    r = RunQvladm("--file \"" + path_ + "\" check");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.err, "1 account disabled")) << r.err;
    // An application's key question: the keys are kept, none is held.
    const std::string question = "--file \"" + path_ + "\" test ALICE \"EDIT RECORD\"";
    EXPECT_EQ(RunQvladm(question).status, 1);

    EXPECT_EQ(Run("disable ALICE").status, 3);
    r = Run("enable ALICE");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(SameBytes(PlainBytes(Stored("ALICE")), PlainBytes(aliceBefore))) << "the password given back whole";
    EXPECT_EQ(RunQvladm(question).status, 0) << "held again";
    r = SignInAs("ALICE", "PW-ALICE");
    EXPECT_TRUE(Has(r.err, "does not hold the key USER MAINTENANCE")) << r.err; // the password was right
    EXPECT_EQ(Run("enable ALICE").status, 3);
    EXPECT_FALSE(Has(Run("list").out, "DISABLED")) << "no column without a disabled account";
}

TEST_F(QvladmAccounts, TheLastEnabledHolderOfUserMaintenanceStays) {
    // BOB disabled: ADMIN is the last enabled holder, whom nobody may disable,
    // nor take the key from.
    ASSERT_EQ(Run("disable BOB").status, 0);
    const std::string before = ReadBytes(path_);
    Result r = Run("disable ADMIN");
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(Has(r.err, "the last enabled account that holds USER MAINTENANCE")) << r.err;
    r = Run("revoke ADMIN \"USER MAINTENANCE\"");
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(Has(r.err, "Cannot remove last remaining USER MAINTENANCE key.")) << r.err;
    const std::vector<UserRec> now = ReadUserFile(path_);
    EXPECT_TRUE(qvl::IsDisabled(*FirstWithId(now, "BOB")));
    EXPECT_FALSE(qvl::IsDisabled(*FirstWithId(now, "ADMIN")));

    // Enabled again, BOB may disable ADMIN; then ADMIN's own run is refused.
    ASSERT_EQ(Run("enable BOB").status, 0);
    r = Run("disable ADMIN", "PW-BOB\n", "BOB");
    EXPECT_EQ(r.status, 0) << r.err;
    r = Run("list");
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(Has(r.err, kDisabled)) << r.err;
}

TEST_F(QvladmAccounts, RenameKeepsTheAccountUnderItsNewUserId) {
    const UserRec before = Stored("ALICE");
    Result r = Run("rename alice \" alicia \"");
    ASSERT_EQ(r.status, 0) << r.err;
    UserRec expect = before;
    qvl::SetField(expect.userId, "ALICIA");
    EXPECT_TRUE(SameBytes(PlainBytes(Stored("ALICIA")), PlainBytes(expect)));
    EXPECT_EQ(FirstWithId(records_, "ALICE"), nullptr);
    EXPECT_TRUE(Has(SignInAs("ALICIA", "PW-ALICE").err, "does not hold the key")); // its password stays

    const std::string alicia = PlainBytes(Stored("ALICIA")), bob = PlainBytes(Stored("BOB"));
    for (const char* args : {"rename ALICIA bob", "rename ALICIA Alicia", "rename NOBODY CAROL"}) {
        r = Run(args);
        EXPECT_EQ(r.status, 3) << args;
    }
    for (const char* args : {"rename ALICIA AB", "rename ALICIA ELEVENCHARS", "rename ALICIA"})
        EXPECT_EQ(Run(args).status, 2) << args;
    EXPECT_TRUE(SameBytes(PlainBytes(Stored("ALICIA")), alicia));
    EXPECT_TRUE(SameBytes(PlainBytes(Stored("BOB")), bob));
}

TEST_F(QvladmAccounts, SeveralAccountsChangeUnderOneSignInEachReported) {
    const std::string list = ScratchDir() + "ids.txt";
    WriteBytes(list,
               "\xEF\xBB\xBF"
               "alice\r\n\r\n  NOBODY \r\nbob\r\n");
    Result r = Run("grant --from \"" + list + "\" REPORTS");
    EXPECT_EQ(r.status, 3) << r.err; // NOBODY refused, the others granted
    EXPECT_TRUE(Has(r.err, "ALICE: granted REPORTS") && Has(r.err, "BOB: granted REPORTS")) << r.err;
    EXPECT_TRUE(Has(r.err, "no account has the user ID \"NOBODY\"")) << r.err;
    EXPECT_TRUE(Has(r.err, "2 of 3 accounts changed")) << r.err;
    EXPECT_STREQ(Stored("ALICE").keys[1], "REPORTS");
    EXPECT_STREQ(Stored("BOB").keys[1], "REPORTS");

    r = Run("zero ALICE BOB");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Stored("ALICE").failedCount, 0);
    r = Run("revoke alice bob reports");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Stored("BOB").keys[1][0], '\0');
    // Each account under the store's rules: BOB goes, then ADMIN is the last
    // holder and stays.
    r = Run("disable BOB ADMIN");
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(qvl::IsDisabled(Stored("BOB")));
    EXPECT_FALSE(qvl::IsDisabled(Stored("ADMIN")));
    EXPECT_EQ(Run("enable BOB").status, 0);
    r = Run("delete alice BOB");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(FirstWithId(ReadUserFile(path_), "ALICE"), nullptr);
    EXPECT_NE(FirstWithId(ReadUserFile(path_), "BOB"), nullptr);

    // A list that is wrong is refused before anyone signs in.
    const std::string before = ReadBytes(path_);
    WriteBytes(list, "BOB\nTHIS ID IS TOO LONG\n");
    r = Run("zero --from \"" + list + "\"");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Has(r.err, "line 2:")) << r.err;
    EXPECT_EQ(Run("zero --from \"" + ScratchDir() + "no-such-list.txt\"").status, 4);
    EXPECT_EQ(Run("reset ALICE BOB").status, 2);
    EXPECT_EQ(Run("grant BOB \"A,B\"").status, 2) << "a key with a comma";
    EXPECT_TRUE(SameBytes(ReadBytes(path_), before)) << "not even a sign-in stamped";
}

TEST_F(QvladmAccounts, AListingImportsBackAsItIsWithPasswordsOrGeneratedOnes) {
    Result r = Run("list --csv");
    ASSERT_EQ(r.status, 0) << r.err;
    // Into a file of its own administrator: the listing's accounts with other
    // user IDs, one of them given a password in a column of its own.
    std::string csv = r.out;
    for (const char* id : {"ADMIN", "ALICE", "BOB"}) {
        const std::size_t at = csv.find(std::string("\n") + id + ",");
        ASSERT_NE(at, std::string::npos) << csv;
        csv.replace(at + 1, std::strlen(id), std::string("NEW") + id);
    }
    const std::string header = csv.substr(0, csv.find('\n'));
    std::string withPassword = header + ",password\n";
    std::size_t at = csv.find('\n') + 1, n = 0;
    while (at < csv.size()) {
        const std::size_t end = csv.find('\n', at);
        withPassword += csv.substr(at, end - at) + (n++ == 1 ? ",Alice-Temp\n" : ",\n");
        at = end + 1;
    }
    const std::string file = ScratchDir() + "listing.csv";
    WriteBytes(file, withPassword);
    const std::string before = ReadBytes(path_);
    r = Run("import --dry-run \"" + file + "\"");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "would add 3 accounts")) << r.err;
    std::vector<UserRec> unchanged = ReadUserFile(path_);
    EXPECT_EQ(unchanged.size(), 3u) << "a dry run writes no account";

    r = Run("import --random \"" + file + "\"");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "imported 3 accounts")) << r.err;
    // Two generated passwords, one line each; the one the file gave is not shown.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    EXPECT_FALSE(Has(r.out, "Alice-Temp"));
    const std::string bobs = r.out.substr(r.out.find("NEWBOB,") + 7, 10);
    EXPECT_STREQ(Stored("NEWALICE").password, "Alice-Temp");
    EXPECT_STREQ(Stored("NEWALICE").keys[0], "EDIT RECORD") << "the keys from their one cell";
    EXPECT_STREQ(Stored("NEWADMIN").keys[0], "USER MAINTENANCE");
    EXPECT_STREQ(Stored("NEWBOB").password, bobs.c_str());
    EXPECT_EQ(Stored("NEWBOB").lastChange, 0);
    EXPECT_TRUE(Has(SignInAs("NEWBOB", bobs).err, kChangeFirst));

    // The same file again: every ID taken now, also in a dry run; a header
    // that cannot be read is refused with its line named.
    r = Run("import --dry-run \"" + file + "\"");
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(Has(r.err, "line 2: User ID already used")) << r.err;
    WriteBytes(file, "\n\"User ID\",Keys\nCAROL,BACKUP\n");
    r = Run("import \"" + file + "\"");
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(Has(r.err, "line 2: a header whose first column is not user_id")) << r.err;
    EXPECT_EQ(FirstWithId(ReadUserFile(path_), "CAROL"), nullptr);
}

TEST_F(QvladmAccounts, AnUpdatingImportGivesExistingAccountsTheFilesKeysAllOrNone) {
    const UserRec aliceBefore = Stored("ALICE");
    const std::string csv = ScratchDir() + "update.csv";
    WriteBytes(csv, "user_id,keys\nalice,\"BACKUP,REPORTS\"\nDAVE,BACKUP\n");
    Result r = Run("import \"" + csv + "\"");
    EXPECT_EQ(r.status, 3) << "without --update an ID already used is a wrong line";
    r = Run("import --update --dry-run \"" + csv + "\"");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "would add 1 account and change the keys of 1")) << r.err;
    EXPECT_EQ(FirstWithId(ReadUserFile(path_), "DAVE"), nullptr);

    r = Run("import --update --random \"" + csv + "\"");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "imported 1 account; the keys of 1 changed")) << r.err;
    EXPECT_EQ(r.out.substr(0, 5), "DAVE,") << "a password for the new account alone: " << r.out;
    UserRec expect = aliceBefore;
    std::memset(expect.keys, 0, sizeof expect.keys);
    qvl::SetField(expect.keys[0], "BACKUP");
    qvl::SetField(expect.keys[1], "REPORTS");
    EXPECT_TRUE(SameBytes(PlainBytes(Stored("ALICE")), PlainBytes(expect))) << "only the keys changed";
    EXPECT_STREQ(Stored("DAVE").keys[0], "BACKUP");

    // Taking the key from both holders would leave nobody to administer: nothing at all is written.
    const std::string before = ReadBytes(path_);
    WriteBytes(csv, "user_id,keys\nADMIN,BACKUP\nBOB,\nERIN,BACKUP\n");
    r = Run("import --update \"" + csv + "\"");
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(Has(r.err, "no account that can sign in would hold USER MAINTENANCE")) << r.err;
    EXPECT_EQ(FirstWithId(ReadUserFile(path_), "ERIN"), nullptr);
    EXPECT_STREQ(Stored("BOB").keys[0], "USER MAINTENANCE");
    // A password for an account that exists is passwd's to set.
    WriteBytes(csv, "user_id,password,keys\nBOB,Temp-4321,BACKUP\n");
    r = Run("import --update \"" + csv + "\"");
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(Has(r.err, "line 2: a password for \"BOB\", which exists already")) << r.err;
}

// What an upper-case field of the dialogs makes of a text: a real edit with
// ES_UPPERCASE, the text pasted into it and read back, as a dialog reads it.
std::string AsAnUpperCaseFieldGivesIt(const std::string& typed) {
    const HWND edit = CreateWindowExA(0, "EDIT", "", ES_UPPERCASE | ES_AUTOHSCROLL, 0, 0, 100, 20, nullptr, nullptr,
                                      nullptr, nullptr);
    SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(typed.c_str()));
    char text[64] = "";
    GetWindowTextA(edit, text, sizeof text);
    DestroyWindow(edit);
    return text;
}

TEST_F(QvladmAccounts, StoresUserIdsAndKeysExactlyAsADialogWouldAndNothingElse) {
    if (GetACP() != 1252) GTEST_SKIP() << "the cases are written for code page 1252";
    ASSERT_EQ(AsAnUpperCaseFieldGivesIt("ren\xE9"), "REN\xC9");
    Result r = Run("add ren\xE9 --key \"cl\xE9 \xFF\"");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_STREQ(Stored("REN\xC9").userId, AsAnUpperCaseFieldGivesIt("ren\xE9").c_str());
    EXPECT_STREQ(Stored("REN\xC9").keys[0], AsAnUpperCaseFieldGivesIt("cl\xE9 \xFF").c_str());
    // The micro sign, whose capital is Greek: whatever the field makes of it.
    r = Run("add \xB5SER");
    if (r.status == 0) {
        EXPECT_NE(FirstWithId(ReadUserFile(path_), AsAnUpperCaseFieldGivesIt("\xB5SER")), nullptr);
    } else {
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(AsAnUpperCaseFieldGivesIt("\xB5SER"), "\xB5SER");
    }
    // A byte that the code page gives a control character, which no field takes.
    for (const char* args : {"add AB\x81X", "grant ALICE \"A\x9D KEY\"", "rename ALICE \x8FSER"}) {
        r = Run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_TRUE(Has(r.err, "no dialog can type")) << r.err;
    }

    // UTF-8 import files, with or without a byte order mark, in the code page;
    // a line with a character it lacks is refused, and nothing is imported.
    const std::string csv = ScratchDir() + "utf8.csv";
    WriteBytes(csv, "jos\xC3\xA9,cl\xC3\xA9\n");
    r = Run("import \"" + csv + "\"");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_STREQ(Stored("JOS\xC9").keys[0], "CL\xC9");
    WriteBytes(csv,
               "\xEF\xBB\xBF"
               "ANNA\nw\xC5\x82odek\nZO\xC3\xAB\n");
    r = Run("import \"" + csv + "\"");
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(Has(r.err, "line 2: a character that the ANSI code page lacks")) << r.err;
    EXPECT_EQ(FirstWithId(ReadUserFile(path_), "ANNA"), nullptr);
}

TEST_F(QvladmAccounts, AnAccountNoDialogCanSignInToIsReportedAndHoldsNothing) {
    if (GetACP() != 1252) GTEST_SKIP() << "the cases are written for code page 1252";
    // As an earlier qvladm stored it: a lower-case accented letter, which the
    // Login dialog's field turns into a capital.
    std::vector<UserRec> recs = ReadUserFile(path_);
    recs.erase(recs.begin() + 2); // BOB, the other holder
    recs.push_back(MakeRec("REN\xE9", "PW-RENE", {"USER MAINTENANCE"}));
    WriteUserFile(path_, recs);
    Result r = RunQvladm("--file \"" + path_ + "\" check");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, "holds a character that no dialog can type in this code page: nobody can sign in to it"))
        << r.out;
    r = Run("revoke ADMIN \"USER MAINTENANCE\"");
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(Has(r.err, "Cannot remove last remaining USER MAINTENANCE key.")) << r.err;
    EXPECT_STREQ(Stored("ADMIN").keys[0], "USER MAINTENANCE");
}

} // namespace
