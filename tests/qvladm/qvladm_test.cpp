// qvladm.exe run as a child process, the way a script runs it: its exit
// status, what it prints on standard output and standard error, and the user
// file read back byte for byte. The tests run with TZ=Europe/Berlin, so that
// the local times of summer and winter differ in their offsets.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <climits>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qvl32.h"
#include "qvladm/qvladmrun.h"
#include "support/driver.h"
#include "support/files.h"
#include "support/library.h"
#include "support/processes.h"
#include "support/records.h"
#include "testpaths.h"
#include "userstore/lockwait.h"
#include "userstore/text.h"

using namespace qvltest;
using qvl::UserRec;

namespace {

// Seconds since 1970, narrowed to the 32 bits of a record's time fields, so the result can be
// stored in one or compared with it directly.
std::int32_t Now() { return static_cast<std::int32_t>(std::time(nullptr)); }

// A time field the command set to the moment it ran: compared as "about now".
constexpr std::int32_t kAboutNow = INT_MIN + 7;

// An empty part is found in any text, so a table row that expects "" checks nothing here. Where
// the output has to be empty, a test must compare for equality as well.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The user IDs of a CSV listing, in its order.
std::string CsvIds(const std::string& csv) {
    // Takes the text before the first comma of each row and joins the pieces with blanks, so rows
    // for ALICE and BOB give "ALICE BOB". Rows must end in a line feed, because the next one is
    // taken to start right after it. An ID that the listing puts in quotes keeps them.
    std::string ids;
    // Without a line feed, npos + 1 wraps to 0, so empty output gives no IDs. A header alone
    // leaves at equal to the size, with the same result.
    std::size_t at = csv.find('\n') + 1; // past the header
    while (at < csv.size()) {
        const std::size_t comma = csv.find(',', at), end = csv.find('\n', at);
        if (!ids.empty()) ids += ' ';
        ids += csv.substr(at, comma - at);
        at = end + 1;
    }
    return ids;
}

// Starts a test with a user file of three records: ADMIN, who can sign in and make changes, ALICE
// and BOB. file_ is the expected content: a test changes it in step with the command it runs and
// hands it to ExpectFile, which reads the real file back. Run has to come before an ExpectFile
// that checks fresh time stamps, because it notes the time they are measured against.
class Qvladm : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ScratchDir() + "users.dat";
        admin_ = MakeRec("ADMIN", "ADMINPW", {"USER MAINTENANCE"});
        // A recent change keeps ADMIN's password from being due. Without it the sign-in would be
        // refused, as CAROL's is in the sign-in test, and the commands that need one would fail.
        admin_.lastChange = Now() - 3600;
        // The gap in the second slot counts: listings must skip it, and a key granted later must
        // land in it and not behind BACKUP.
        alice_ = MakeRec("ALICE", "PW-ALICE", {"EDIT RECORD", "", "BACKUP"});
        alice_.lastLogin = 1719835200;  // 2024-07-01 12:00 UTC: summer in Berlin
        alice_.lastChange = 1705320000; // 2024-01-15 12:00 UTC: winter
        // 100 seconds after the last login, which the listings show as 14:01:40 in Berlin.
        alice_.lastFailed = 1719835300;
        alice_.failedCount = 3;
        qvl::SetField(alice_.oldPasswords[0], "PW-OLD");
        bob_ = MakeRec("BOB", "PW-BOB", {"", "RESTORE"});
        // One day ago is recent enough for --idle 30 to leave BOB out, while --idle 0 takes him
        // in.
        bob_.lastLogin = Now() - 86400;
        bob_.lastChange = Now() - 86400;
        file_ = {admin_, alice_, bob_};
        WriteUserFile(path_, file_);
    }

    // qvladm on the test's file, signed in as the administrator unless told otherwise.
    Result Run(const std::string& args, const std::string& signIn = "--as ADMIN --password-stdin",
               const std::string& input = "ADMINPW\n") {
        // Taken before the process starts, as the lower bound for the times the command stamps.
        started_ = Now();
        return RunQvladm("--file \"" + path_ + "\" " + signIn + " " + args, input);
    }

    // The file holds exactly these records; a time of kAboutNow stands for
    // the moment of the last Run. The administrator's last login is that
    // moment after every command that signed in (signedIn). Returns the
    // records with those times as stored.
    std::vector<UserRec> ExpectFile(std::vector<UserRec> expected, bool signedIn = true) {
        const std::vector<UserRec> stored = ReadUserFile(path_);
        EXPECT_EQ(stored.size(), expected.size());
        // A different count ends the comparison here, since the loop below indexes stored by the
        // positions of expected.
        if (stored.size() != expected.size()) return expected;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            UserRec& e = expected[i];
            // The stamp goes to the record whose ID is ADMIN, wherever it stands, so callers need
            // not touch its lastLogin. Tests pass false where nobody signed in or where they have
            // set the expected times themselves.
            if (signedIn && qvl::SameText(qvl::FieldText(e.userId), "ADMIN")) e.lastLogin = kAboutNow;
            for (auto field :
                 {&UserRec::lastLogin, &UserRec::lastChange, &UserRec::lastFailed, &UserRec::failedSince}) {
                // Only a field holding the marker gets the tolerant check, with one second allowed
                // on either side of the run. The stored value is then copied into the expected
                // record, so that the byte comparison below can stay exact for everything else.
                if (e.*field != kAboutNow) continue;
                EXPECT_GE(stored[i].*field, started_ - 1) << "record " << i;
                EXPECT_LE(stored[i].*field, Now() + 1) << "record " << i;
                e.*field = stored[i].*field;
            }
            // Whole records are compared, so unused key slots and the bytes behind the end of a
            // text have to match too.
            EXPECT_TRUE(SameBytes(PlainBytes(stored[i]), PlainBytes(e))) << "record " << i << " " << e.userId;
        }
        return expected;
    }

    std::string path_;
    UserRec admin_{}, alice_{}, bob_{};
    // In file order, on which the indexes in the tests depend: 0 is ADMIN, 1 ALICE, 2 BOB, then
    // whatever a test appends.
    std::vector<UserRec> file_;
    std::int32_t started_ = 0;
};

TEST(QvladmCommandLine, HelpAndUsageErrorsTouchNoFile) {
    // The last row names a user file that is not there, yet expects status 2 and the complaint
    // about the ID. A missing user file gives 4 in other tests, so the arguments must be checked
    // before the file is opened.
    struct Case {
        const char* args;
        int status;
        const char* out;
        const char* err;
    } cases[] = {
        {"help", 0, "exit status:\n  0  done", ""},
        {"--help", 0, "  import FILE.csv    columns: user ID, then keys; all accounts or none", ""},
        {"list --help", 0, "usage: qvladm [--file PATH] [--as USERID] [--password-stdin] list [--csv | --json]", ""},
        {"help check", 0, "usage: qvladm [--file PATH] check\n", ""},
        {"reset --help", 0, "its last change to never", ""},
        {"--version", 0, "qvladm " QVL32_VERSION_STRING "\n", ""},
        {"", 2, "", "qvladm: no command given\nsee: qvladm help\n"},
        {"list --bogus", 2, "", "qvladm: unknown option \"--bogus\"\nsee: qvladm list --help\n"},
        {"--file Z:\\nowhere\\users.dat add AB", 2, "", "user ID \"AB\" has fewer than 3 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = RunQvladm(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(Has(r.out, c.out)) << r.out;
        EXPECT_TRUE(Has(r.err, c.err)) << r.err;
        // Status 0 must come with text on standard output and any other status with none, so a
        // script does not mistake an error for output.
        EXPECT_EQ(r.out.empty(), c.status != 0) << "help on standard output, errors on standard error";
        // A command's help is its own: the program's general lines are left to `qvladm help`.
        if (Has(c.args, " ") && c.status == 0) {
            EXPECT_FALSE(Has(r.out, "exit status:")) << r.out;
        }
    }
    const Library lib("");
    // The table compares with the version compiled into this test; here the loaded DLL is asked as
    // well, so the program, the header and the DLL have to agree.
    const auto version = lib.Export<PFN_QvlVersion>("QvlVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(RunQvladm("--version").out, "qvladm " + std::string(version()) + "\n") << "the built DLL's own";
}

TEST_F(Qvladm, SignsInUnderTheLoginRules) {
    // CAROL holds the key, so her sign-in gets past that check and is refused for the due password
    // alone. ALICE in the table shows the order of the two checks: her password is due as well,
    // yet she is turned away for the missing key and no login is stamped.
    UserRec due = MakeRec("CAROL", "PW-CAROL", {"USER MAINTENANCE"}); // never changed: due
    file_.push_back(due);
    struct Case {
        const char* what;
        const char* signIn;
        const char* input;
        int status;
        const char* err;
        std::function<void(std::vector<UserRec>&)> change;
        bool granted = false;
    } cases[] = {
        {"a wrong password counts a failure", "--as ADMIN --password-stdin", "WRONG\n", 3,
         "qvladm: sign-in refused: wrong user ID or password\n",
         [](auto& f) {
             // failedSince is expected unchanged: a failure here moves just the count and the time
             // of the last failure.
             f[0].failedCount = 1;
             f[0].lastFailed = kAboutNow;
         }},
        {"the key is missing: nothing is written", "--as ALICE --password-stdin", "PW-ALICE\n", 3,
         "sign-in refused: \"ALICE\" does not hold the key USER MAINTENANCE", [](auto&) {}},
        {"nobody has the ID", "--as NOBODY --password-stdin", "ADMINPW\n", 3, "wrong user ID or password",
         [](auto&) {}},
        {"a due password is stamped as a login and refused", "--as carol --password-stdin", "PW-CAROL\n", 3,
         "must be changed first: sign in once through an application's Login dialog",
         [](auto& f) { f[3].lastLogin = kAboutNow; }},
        {"an empty password tries nothing", "--as ADMIN --password-stdin", "\n", 3, "empty password", [](auto&) {}},
        {"no console to ask on", "--as ADMIN", "ADMINPW\n", 2, "standard input is not a console", [](auto&) {}},
        {"--password-stdin needs --as", "--password-stdin", "ADMINPW\n", 2, "--password-stdin needs --as USERID",
         [](auto&) {}},
        {"any case, a Windows line end", "--as admin --password-stdin", "adminpw\r\nmore lines\n", 0, "",
         [](auto& f) { f[0].lastLogin = kAboutNow; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from the same records; otherwise the failure counted in one would show
        // up in the next.
        WriteUserFile(path_, file_);
        // The listing itself changes nothing in the file, so a difference afterwards comes from
        // the sign-in. The CSV header in the output tells whether the sign-in was granted.
        const Result r = Run("list --csv", c.signIn, c.input);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(Has(r.err, c.err)) << r.err;
        EXPECT_EQ(Has(r.out, "user_id,"), c.granted) << r.out;
        std::vector<UserRec> expected = file_;
        c.change(expected);
        // False, because c.change has already set the stamps of its row. With true, ExpectFile
        // would ask for a fresh last login of ADMIN even after a refusal.
        ExpectFile(expected, false);
    }
}

TEST_F(Qvladm, ListsTheAccountsAsASignInSeesThem) {
    UserRec dora = MakeRec("DORA", "PW-DORA", {"CAF\xC9"}); // a key of the ANSI code page
    // IDs match without regard to case, so this second alice is hidden behind the first. Together
    // with the record that has no ID, it makes six records give four listed accounts.
    UserRec copy = MakeRec("alice", "PW-COPY", {"COPY KEY"});
    UserRec noId = MakeRec("", "PW-NOID", {"BACKUP"});
    WriteUserFile(path_, {admin_, alice_, bob_, dora, copy, noId});

    const Result table = Run("list");
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_TRUE(Has(table.out, "USER ID     LAST LOGIN                FAILED  KEYS\nADMIN       ")) << table.out;
    EXPECT_TRUE(Has(table.out, "\nALICE       Mon Jul 01 14:00:00 2024       3  EDIT RECORD, BACKUP\n")) << table.out;
    EXPECT_TRUE(Has(table.out, "\nDORA        never                          0  CAF\xC9\n")) << table.out;
    EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'), 5) << "no copy, no damaged record";

    const Result csv = Run("list --csv");
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_TRUE(Has(csv.out, "user_id,last_login,last_change,last_failed,failed_count,failed_since,keys\n"));
    // 12:00 UTC is 14:00 at +02:00 in July and 13:00 at +01:00 in January, so one fixed offset
    // would get one of the two wrong. An unset failed_since gives an empty cell, and the two keys
    // share a single cell, quoted because of its comma.
    EXPECT_TRUE(Has(csv.out,
                    "\nALICE,2024-07-01T14:00:00+02:00,2024-01-15T13:00:00+01:00,2024-07-01T14:01:40+02:00,3,,"
                    "\"EDIT RECORD,BACKUP\"\n"))
        << csv.out;
    EXPECT_EQ(CsvIds(csv.out), "ADMIN ALICE BOB DORA");

    const Result json = Run("list --json");
    ASSERT_EQ(json.status, 0) << json.err;
    // Checking both ends fixes the frame: each bracket stands on a line of its own, and no comma
    // follows the last object.
    EXPECT_EQ(json.out.substr(0, 2), "[\n");
    EXPECT_EQ(json.out.substr(json.out.size() - 4), "}\n]\n");
    EXPECT_TRUE(Has(json.out,
                    "{\"user_id\":\"ALICE\",\"last_login\":\"2024-07-01T14:00:00+02:00\","
                    "\"last_change\":\"2024-01-15T13:00:00+01:00\",\"last_failed\":"
                    "\"2024-07-01T14:01:40+02:00\",\"failed_count\":3,\"failed_since\":null,"
                    "\"change_due\":true,\"keys\":[\"EDIT RECORD\",\"BACKUP\"]},\n"))
        << json.out;
    // 0xC9 is a single byte in code page 1252; the same letter takes two bytes in UTF-8, 0xC3
    // 0x89.
    EXPECT_TRUE(Has(json.out, "\"keys\":[\"CAF\xC3\x89\"]")) << "JSON is UTF-8";

    struct Filter {
        const char* args;
        const char* ids;
    } filters[] = {
        {"--key backup", "ALICE"},   {"--key \"user maintenance\"", "ADMIN"}, {"--failed", "ALICE"},
        {"--idle 30", "ALICE DORA"}, {"--idle 0 --key=restore", "BOB"},
    };
    // ADMIN has just signed in for the listing and BOB logged in a day ago, so --idle 30 leaves
    // ALICE, last seen in 2024, and DORA, who has no login at all. Filters given together must
    // both hold, which leaves BOB alone for --idle 0 with restore. The record without an ID holds
    // BACKUP, yet it does not appear under that key either.
    for (const Filter& f : filters) {
        const Result r = Run(std::string("list --csv ") + f.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(CsvIds(r.out), f.ids) << f.args;
    }
    // Apart from ADMIN's, the passwords in this file begin with PW-, ALICE's old one included, so
    // one search covers them.
    for (const Result* r : {&table, &csv, &json}) EXPECT_FALSE(Has(r->out, "PW-")) << "never a password";
}

// A reader of the output that stops reading (a pager, a full pipe) must not
// keep the applications out: the listing is written after the file is closed.
TEST_F(Qvladm, TheFileIsFreeWhileAListingWaitsForItsReader) {
    std::vector<UserRec> recs = NumberedRecs(2000); // some 150 KB of table, far more than the pipe holds
    recs.insert(recs.begin(), admin_);
    WriteUserFile(path_, recs);
    const SharedLock lock(kSettingsLock); // as RunQvladm
    // The pipes are made by hand because the output has to stay unread for a while. The output
    // pipe is asked for with 4096 bytes, far less than the listing, so the child gets stuck in the
    // middle of writing.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr, in = nullptr, inWrite = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 4096));
    ASSERT_TRUE(CreatePipe(&in, &inWrite, &inherit, 0));
    // CreateProcessA is told below to pass on inheritable handles. The test's own ends are taken
    // out, so that the child gets just the ends it uses.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    DWORD wrote = 0;
    // The eight bytes wait in the pipe until the child reads them. Closing this end lets the child
    // find the end of its input right after the password line.
    WriteFile(inWrite, "ADMINPW\n", 8, &wrote, nullptr);
    CloseHandle(inWrite);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    std::string line = QvladmLine("--file \"" + path_ + "\" --as ADMIN --password-stdin list");
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
    // The read loop below ends only when no write end is open any more. If the test kept its copy,
    // ReadFile would go on waiting after the child had exited.
    CloseHandle(writeEnd);
    CloseHandle(in);

    // Its first bytes are in the pipe, and it waits for room for the rest.
    EXPECT_TRUE(WaitUntil([&] {
        // Peeking leaves the bytes where they are, so no room is made in the pipe and the child
        // stays blocked.
        DWORD avail = 0;
        return PeekNamedPipe(readEnd, nullptr, 0, nullptr, &avail, nullptr) && avail > 0;
    }));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 500), static_cast<DWORD>(WAIT_TIMEOUT)) << "it did not wait";
    // Share mode 0 asks for sole use, so the open fails if the child still has the file open. It
    // has to happen now, while the child is stuck on its output.
    const HANDLE alone =
        CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(alone, INVALID_HANDLE_VALUE) << "the user file is held by the writer of the output: " << GetLastError();
    if (alone != INVALID_HANDLE_VALUE) CloseHandle(alone);

    std::string out;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    // Waited for only after the pipe has been emptied; until then the child could not finish
    // writing.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    // The header, ADMIN and 2000 numbered accounts make 2002 lines. Standard error goes into the
    // same pipe, so a message there would upset the count too.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2002) << "a header and every account";
    CloseHandle(readEnd);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}

TEST_F(Qvladm, ShowsOneAccountButNoPassword) {
    // The lower-case ID still finds ALICE. Her empty second slot leaves no blank line among the
    // keys, and the unset failedSince is shown as never.
    const Result r = Run("show alice");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "User ID:            ALICE\n"
              "Last login:         Mon Jul 01 14:00:00 2024\n"
              "Last change:        Mon Jan 15 13:00:00 2024 (a new password is due at the next sign-in)\n"
              "Last failed login:  Mon Jul 01 14:01:40 2024\n"
              "Failed logins:      3\n"
              "Since:              never\n"
              "Keys:               EDIT RECORD\n"
              "                    BACKUP\n");
    const Result none = Run("show NOBODY");
    EXPECT_EQ(none.status, 3);
    EXPECT_EQ(none.err, "qvladm: no account has the user ID \"NOBODY\"\n");
    EXPECT_EQ(none.out, "");

    const Result json = Run("show alice --json");
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out,
              "{\"user_id\":\"ALICE\",\"last_login\":\"2024-07-01T14:00:00+02:00\","
              "\"last_change\":\"2024-01-15T13:00:00+01:00\",\"last_failed\":\"2024-07-01T14:01:40+02:00\","
              "\"failed_count\":3,\"failed_since\":null,\"change_due\":true,\"keys\":[\"EDIT RECORD\",\"BACKUP\"]}\n");
    // --csv is an option of list only, so this is a usage error with status 2, unlike the 3 for an
    // unknown account above.
    EXPECT_EQ(Run("show alice --csv").status, 2);
}

// -1 is what the clock gives past 2038: the window leaves such a time blank.
TEST_F(Qvladm, ATimeTheWindowLeavesBlankIsBlankOrNull) {
    // -1 is not the same as 0 in the table: 0 is shown as never, while -1 leaves the column blank
    // at its full width, so that the columns after it still line up. In CSV both give an empty
    // cell, and in JSON both give null.
    UserRec late = MakeRec("LATE", "PW-LATE", {"BACKUP"});
    late.lastLogin = -1;
    late.lastChange = -1;
    late.lastFailed = 1719835300;
    late.failedSince = -1;
    WriteUserFile(path_, {admin_, late});
    const Result table = Run("list");
    EXPECT_TRUE(Has(table.out, "\nLATE                                       0  BACKUP\n")) << table.out;
    const Result csv = Run("list --csv");
    EXPECT_TRUE(Has(csv.out, "\nLATE,,,2024-07-01T14:01:40+02:00,0,,BACKUP\n")) << csv.out;
    const Result json = Run("show LATE --json");
    EXPECT_TRUE(Has(json.out,
                    "\"last_login\":null,\"last_change\":null,\"last_failed\":\"2024-07-01T14:01:40+02:00\","
                    "\"failed_count\":0,\"failed_since\":null"))
        << json.out;
    const Result show = Run("show LATE");
    EXPECT_TRUE(Has(show.out, "\nLast login:\nLast change:        (a new password is due")) << show.out;
    // Converted like any other time, -1 would be one second before 1970 in UTC. That falls in 1969
    // there but at 00:59:59 on 1 January 1970 in Berlin, so both years are searched for.
    for (const Result* r : {&table, &csv, &json, &show}) {
        EXPECT_EQ(r->status, 0) << r->err;
        EXPECT_FALSE(Has(r->out, "1970") || Has(r->out, "1969")) << r->out;
    }
}

// Whatever a record holds, a spreadsheet opening the CSV runs no formula of
// it, and a terminal showing the table gets no control of it.
TEST_F(Qvladm, ListedTextsCannotSteerASpreadsheetOrATerminal) {
    if (GetACP() != 1252) GTEST_SKIP() << "the C1 cases are those of code page 1252";
    // The ID is split into two adjacent literals because E and F are hexadecimal digits: in one
    // piece, \x8aEF would be read as a single escape. In code page 1252 the bytes 0x8a and 0x80
    // are printable and 0x9d is a C1 control, so only the last may turn into a question mark.
    WriteUserFile(path_, {admin_, MakeRec("=1+2", "PW", {"@SUM(1)", "-X"}),
                          MakeRec("\x8a"
                                  "EF",
                                  "PW",
                                  {"K\x9d"
                                   "X\x80"})});
    const Result csv = Run("list --csv");
    // The mark goes in front of the cell, not of each key: @SUM(1) opens the cell and is marked,
    // while -X stands behind it and is left alone. Marked cells are expected in double quotes too.
    EXPECT_TRUE(Has(csv.out, "\n\"'=1+2\",,,,0,,\"'@SUM(1),-X\"\n")) << csv.out;
    const Result table = Run("list");
    EXPECT_TRUE(Has(table.out,
                    "\n\x8a"
                    "EF         never                          0  K?X\x80\n"))
        << table.out;
}

TEST_F(Qvladm, AddAppendsAnAccountAsNewUserDoes) {
    // Uses both spellings of the option, --key TEXT and --key=TEXT. The ID must come out trimmed
    // and in upper case, and the keys must fill the slots in the order given.
    const Result r = Run("add \" carol \" --key \"edit record\" --key=\"User Maintenance\"");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "qvladm: CAROL now has access to User Maintenance.")) << r.err;
    EXPECT_EQ(r.out, "");
    // The expected record has no last change, which makes its password due; the sign-in as CAROL
    // at the end of the test runs into that.
    UserRec carol = MakeRec("CAROL", "CAROL", {"EDIT RECORD", "USER MAINTENANCE"});
    file_.push_back(carol);
    ExpectFile(file_);

    // The second command asks for a key CAROL does not hold: an existing account is refused as a
    // whole and does not gain the key.
    for (const char* again : {"add Carol", "add CAROL --key OTHER"}) {
        const Result dup = Run(again);
        EXPECT_EQ(dup.status, 3) << again;
        EXPECT_EQ(dup.err, "qvladm: User ID already used: \"CAROL\"\n");
        ExpectFile(file_);
    }

    // Read anew here, since the sign-ins above have moved ADMIN's last login.
    const std::string before = ReadBytes(path_);
    EXPECT_EQ(Run("add AB").status, 2);
    EXPECT_TRUE(SameBytes(ReadBytes(path_), before)) << "a usage error signs nobody in";

    // Its password is its user ID, and must be changed before it is any use.
    const Result first = Run("list", "--as CAROL --password-stdin", "carol\n");
    EXPECT_EQ(first.status, 3);
    EXPECT_TRUE(Has(first.err, "is new or expired and must be changed first")) << first.err;
}

TEST_F(Qvladm, DeletesAnAccountButNeverAHolder) {
    // The confirmation repeats the ID as typed. BOB's record moves up into ALICE's place, so the
    // file shrinks to two records without a gap.
    Result r = Run("delete alice");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "qvladm: deleted alice\n");
    EXPECT_EQ(r.out, "");
    ExpectFile({admin_, bob_});

    r = Run("delete ADMIN");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "qvladm: Users with USER MAINTENANCE key cannot be deleted.\n");
    r = Run("delete ALICE");
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(Has(r.err, "no account has the user ID \"ALICE\"")) << r.err;
    ExpectFile({admin_, bob_});
}

TEST_F(Qvladm, ChangesEachRecordAsItIsStored) {
    UserRec full = MakeRec("FULL", "PW-FULL");
    // KEY 0 to KEY 15 take up the 16 slots, so a further grant finds none free.
    for (int i = 0; i < 16; ++i) qvl::SetField(full.keys[i], ("KEY " + std::to_string(i)).c_str());
    file_.push_back(full);
    WriteUserFile(path_, file_);
    // Taken after the push_back, which may move the vector's storage and would leave earlier
    // references dangling. The lambdas below change file_ through these three.
    UserRec& admin = file_[0];
    UserRec& alice = file_[1];
    UserRec& bob = file_[2];
    std::int32_t lastSignIn = 0;
    // The steps run in this order on one file, each on what the last one left. ALICE must be given
    // USER MAINTENANCE before ADMIN can lose it, because the last holder's key cannot be revoked;
    // the final list then finds ADMIN shut out. An empty change still expects ADMIN's new last
    // login, since a command refused after the sign-in has already stamped it.
    struct Step {
        const char* args;
        int status;
        const char* message; // on standard error
        // Edits the expected records. REPORTS goes into BOB's free first slot. A revoked key
        // leaves its slot where it is, with only the first byte cleared: the letters behind it
        // stay and are compared too.
        std::function<void()> change;
        bool signsIn = true; // stamps the administrator's last login
    } steps[] = {
        {"reset alice", 0, "ALICE: the password is the user ID again",
         [&] {
             qvl::SetField(alice.password, "ALICE");
             alice.lastChange = 0;
         }},
        {"zero ALICE", 0, "failed logins zeroed",
         [&] {
             // Zeroing also sets failedSince to the moment of the command, while lastFailed stays
             // as it was.
             alice.failedCount = 0;
             alice.failedSince = kAboutNow;
         }},
        {"grant bob reports", 0, "BOB: granted REPORTS", [&] { qvl::SetField(bob.keys[0], "REPORTS"); }},
        {"grant BOB Reports", 3, "User already has the specified key", [] {}},
        {"grant FULL \"one more\"", 3, "\"FULL\" holds 16 keys: no key slot is free", [] {}},
        {"grant NOBODY KEY", 3, "no account has the user ID \"NOBODY\"", [] {}},
        {"revoke BOB restore", 0, "BOB: revoked restore", [&] { bob.keys[1][0] = '\0'; }},
        {"revoke BOB RESTORE", 3, "\"BOB\" does not hold the key \"RESTORE\"", [] {}},
        {"revoke ADMIN \"user maintenance\"", 3, "Cannot remove last remaining USER MAINTENANCE key.", [] {}},
        {"grant alice \"user maintenance\"", 0, "ALICE now has access to User Maintenance.",
         [&] { qvl::SetField(alice.keys[1], "USER MAINTENANCE"); }},
        {"revoke ADMIN \"USER MAINTENANCE\"", 0, "ADMIN: revoked USER MAINTENANCE", [&] { admin.keys[0][0] = '\0'; }},
        // A sign-in refused for a missing key writes nothing.
        {"list", 3, "\"ADMIN\" does not hold the key USER MAINTENANCE", [&] { admin.lastLogin = lastSignIn; }, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.args);
        // Noted before the run: the step whose sign-in is refused expects ADMIN's last login to be
        // still this one.
        lastSignIn = ReadUserFile(path_)[0].lastLogin;
        const Result r = Run(s.args);
        EXPECT_EQ(r.status, s.status);
        EXPECT_TRUE(Has(r.err, s.message)) << r.err;
        EXPECT_EQ(r.out, "") << "standard output is for data";
        s.change();
        const std::vector<UserRec> settled = ExpectFile(file_, s.signsIn);
        std::copy(settled.begin(), settled.end(), file_.begin()); // in place: the references above stay good
    }
}

TEST_F(Qvladm, QuietLeavesOutConfirmationsButNeverAnError) {
    // The rows build on each other: BOB gets the key before it is revoked, and CAROL is added
    // before she is deleted. ADMIN keeps the key throughout, so BOB's revoke does not hit the rule
    // about the last holder.
    struct Case {
        const char* args;
        int status;
        const char* err; // "" for nothing at all
    } cases[] = {
        {"-q zero alice", 0, ""},
        {"reset alice --quiet", 0, ""},
        {"-q grant bob \"user maintenance\"", 0, ""},
        {"-q revoke bob \"user maintenance\"", 0, ""},
        {"-q add CAROL", 0, ""},
        {"-q delete CAROL", 0, ""},
        {"-q grant NOBODY KEY", 3, "qvladm: no account has the user ID \"NOBODY\"\n"},
        {"-q delete ADMIN", 3, "cannot be deleted"},
        {"-q show alice --csv", 2, "show has no option --csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        // An empty expectation needs the equality check, because Has would accept any text for it.
        if (*c.err)
            EXPECT_TRUE(Has(r.err, c.err)) << r.err;
        else
            EXPECT_EQ(r.err, "");
    }
    const Result check = Run("-q check", "", "");
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.err, "");
    // BOB's line: the administrator's own last login moves with each sign-in.
    const Result quietList = Run("-q list --key restore");
    EXPECT_TRUE(Has(quietList.out, "\nBOB ")) << quietList.out;
    EXPECT_EQ(quietList.out, Run("list --key restore").out) << "data is data, quiet or not";
}

TEST_F(Qvladm, APasswordLineIsTakenAsGivenAndNeverShown) {
    struct Case {
        const char* what;
        // A std::string because two rows hold a NUL: they are built with explicit lengths, 13 and
        // 9 bytes, where the bare literal would end at the NUL and leave an ordinary password.
        std::string input;
        int status;
        const char* err;
        bool hint;    // the blank at its end is pointed out
        // A NUL is a usage error and leaves the count alone. A trailing blank belongs to the
        // password, so ADMINPW with a blank is simply a wrong password and counts as a failure.
        bool counted; // a failed login is counted
    } cases[] = {
        {"a NUL in it", std::string("ADMINPW\0tail\n", 13), 2, "the password line on standard input holds a NUL byte",
         false, false},
        {"a NUL after it", std::string("ADMINPW\0\n", 9), 2, "holds a NUL byte", false, false},
        {"cmd's echo PW > FILE", "ADMINPW \r\n", 3, "sign-in refused: wrong user ID or password", true, true},
        {"wrong, no blank", "ADMINPX\n", 3, "sign-in refused: wrong user ID or password", false, true},
        {"right", "ADMINPW\n", 0, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteUserFile(path_, file_);
        const Result r = Run("list", "--as ADMIN --password-stdin", c.input);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(Has(r.err, c.err)) << r.err;
        EXPECT_EQ(Has(r.err, "ends in a blank"), c.hint) << r.err;
        // ADMINP is the common start of the right password and the wrong ones in the table, so
        // this one search covers them.
        EXPECT_FALSE(Has(r.err + r.out, "ADMINP")) << "the password is never shown";
        EXPECT_EQ(ReadUserFile(path_)[0].failedCount, c.counted ? 1u : 0u);
    }
}

TEST_F(Qvladm, ImportsAllAccountsOrNone) {
    const std::string csv = ScratchDir() + "new.csv";
    WriteBytes(csv, "dave,backup\r\n\"ERIN\",\"Edit Record\", restore \r\n");
    Result r = Run("import \"" + csv + "\"");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "qvladm: imported 2 accounts\n");
    EXPECT_EQ(r.out, "");
    file_.push_back(MakeRec("DAVE", "DAVE", {"BACKUP"}));
    file_.push_back(MakeRec("ERIN", "ERIN", {"EDIT RECORD", "RESTORE"}));
    ExpectFile(file_);

    // Every wrong line is named, those whose ID is taken among them; nothing is written.
    WriteBytes(csv, "FRANK,BACKUP\nxy\nalice,EDIT RECORD\nfrank\nGINA\n");
    r = Run("import \"" + csv + "\"");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err,
              "qvladm: line 2: user ID \"xy\" has fewer than 3 characters\n"
              "qvladm: line 3: User ID already used: \"ALICE\"\n"
              "qvladm: line 4: user ID \"FRANK\" already on line 1\n"
              "qvladm: nothing was imported\n");
    ExpectFile(file_);

    // This CSV has no fault of its own. It fails only against the user file, which has held ERIN
    // since the first import.
    WriteBytes(csv, "GINA\nErin,BACKUP\n");
    r = Run("import \"" + csv + "\"");
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(Has(r.err, "line 2: User ID already used: \"ERIN\"")) << r.err;
    ExpectFile(file_);

    // An import file that cannot be read ends in 4, as a user file error does, whereas wrong lines
    // gave 3.
    r = Run("import \"" + ScratchDir() + "missing.csv\"");
    EXPECT_EQ(r.status, 4);
    EXPECT_TRUE(Has(r.err, "cannot read the import file")) << r.err;
    ExpectFile(file_);
}

TEST(QvladmOnFullDisk, AnImportThatCannotBeWrittenIsUndone) {
    const std::string dir = SmallFileSystem("import");
    if (dir.empty()) GTEST_SKIP() << "no small file system (the tests need root for it)";
    const std::string path = dir + "users.dat", csv = ScratchDir() + "many.csv";
    std::string lines;
    // Forty records of 400 bytes need 16000 bytes, which the filled disk is not expected to have.
    for (int i = 0; i < 40; ++i) lines += "NEW" + std::to_string(i) + ",BACKUP\n";
    WriteBytes(csv, lines);
    // A trailing piece shorter than a record, which the append writes over, comes back too.
    UserRec admin = MakeRec("ADMIN", "ADMINPW", {"USER MAINTENANCE"});
    admin.lastChange = Now();
    WriteBytes(path, ScrambledBytes({admin}) + std::string(100, 'x'));
    FillDisk(dir);
    const std::string before = ReadBytes(path);

    const Result r =
        RunQvladm("--file \"" + path + "\" --as ADMIN --password-stdin import \"" + csv + "\"", "ADMINPW\n");
    EXPECT_EQ(r.status, 4);
    EXPECT_TRUE(Has(r.err, "qvladm: User file error: \"" + path + "\": ")) << r.err;
    EXPECT_TRUE(Has(r.err, "(error 112)\n")) << "the disk is full: " << r.err;
    const std::string after = ReadBytes(path);
    ASSERT_EQ(after.size(), before.size()) << "no account of the batch is left behind";
    // The first 400 bytes are ADMIN's record, where the sign-in stamps the last login in place and
    // so needs no new space. The comparison starts behind it and takes in the 100 trailing bytes.
    EXPECT_TRUE(SameBytes(after.substr(400), before.substr(400)));
    DeleteFileA((dir + "filler").c_str());
    DeleteFileA(path.c_str());
}

TEST_F(Qvladm, ChecksAFileWithoutSigningInAndChangesNothing) {
    // In lower case this is still BOB's ID, which record 3 already holds. As record 4 the copy
    // starts at 3 * 400 = 1200, and the four bytes of "tail" make the length 4 * 400 + 4 = 1604.
    UserRec copy = MakeRec("bob", "PW");
    // The order of the last two rows matters: the directory takes the very path of the user file,
    // which the row before has deleted.
    struct Case {
        const char* what;
        std::function<void()> make;
        int status;
        std::vector<std::string> out; // the start of each line
        const char* err;
    } cases[] = {
        {"sound", [&] { WriteUserFile(path_, file_); }, 0, {}, "qvladm: the user file is sound: 3 records\n"},
        {"a copy and a piece",
         [&] {
             WriteBytes(path_, ScrambledBytes({admin_, alice_, bob_, copy}) + "tail");
         },
         1,
         {"record 4 (offset 1200, \"bob\"): user ID again: record 3 is the one that counts",
          "file length 1604 is not a whole number of 400-byte records"},
         "qvladm: 2 problems in 4 records\n"},
        {"nobody to administer it",
         [&] { WriteBytes(path_, ""); },
         1,
         {"no account holds USER MAINTENANCE"},
         "1 problem in 0 records"},
        {"no file", [&] { DeleteFileA(path_.c_str()); }, 4, {}, "qvladm: User file error: \""},
        {"a directory", [&] { CreateDirectoryA(path_.c_str(), nullptr); }, 4, {}, "(error 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        const std::string before = ReadBytes(path_);
        const Result r = Run("check", "", "");
        EXPECT_EQ(r.status, c.status);
        // Walks through the output: each expected text must stand at the start of the next line,
        // and at then moves past that line's end. If it stops exactly at the size of the output,
        // no further line was printed.
        std::size_t at = 0;
        for (const std::string& line : c.out) {
            EXPECT_EQ(r.out.compare(at, line.size(), line), 0) << r.out;
            at = r.out.find('\n', at) + 1;
        }
        EXPECT_EQ(at, r.out.size()) << "one line per problem, nothing else: " << r.out;
        EXPECT_TRUE(Has(r.err, c.err)) << r.err;
        EXPECT_TRUE(SameBytes(ReadBytes(path_), before));
    }
    EXPECT_TRUE(Has(Run("list", "--as ADMIN --password-stdin").err, "(error 5)")) << "a directory is no file";
    // The path is a directory by now, which DeleteFileA would not remove.
    RemoveDirectoryA(path_.c_str());
}

TEST_F(Qvladm, AReadOnlyFileCanBeCheckedButNotChanged) {
    // Called without a buffer, the function returns the size the value would need, so a result
    // above 0 means that the variable is set.
    if (GetEnvironmentVariableA("QVL_RUNNING_AS_ROOT", nullptr, 0) > 0)
        GTEST_SKIP() << "as root, Wine opens a read-only file for writing anyway";
    ASSERT_TRUE(SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_READONLY));
    const Result check = Run("check", "", "");
    // list only prints, yet it fails, because its sign-in has to write ADMIN's last login. check
    // signs nobody in and gets by with reading.
    const Result list = Run("list");
    // Put back before the expectations, so that a failing one does not leave a read-only file
    // behind.
    SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(list.status, 4);
    EXPECT_TRUE(Has(list.err, "(error 5)")) << list.err;
    ExpectFile(file_, false);
}

TEST_F(Qvladm, AFileHeldByAnotherProgramEndsInExitFiveWithNoWindow) {
    {
        const FileHolder brief(path_, 1000);
        EXPECT_EQ(Run("list").status, 0) << "a short hold is waited out";
    }
    const std::string before = ReadBytes(path_);
    // Kept in an optional, so that the file can be let go with reset before the 30 seconds are up.
    // The bytes are read back only after that.
    std::optional<FileHolder> holder(std::in_place, path_, 30000);
    const std::string file = "--file \"" + path_ + "\" ";
    const auto start = std::chrono::steady_clock::now();
    // Side by side: a look that signs nobody in, and a change.
    const SharedLock lock(kSettingsLock); // as RunQvladm
    // Started directly, since Run waits for its process to end before it returns. Side by side the
    // two share one waiting time, which the upper limit below relies on.
    Child check(QvladmLine(file + "check"), {std::string(), true});
    Child zero(QvladmLine(file + "--as ADMIN --password-stdin zero ALICE"), {std::string("ADMINPW\n"), true});
    for (Child* c : {&check, &zero}) {
        EXPECT_EQ(c->Wait(20000), 5) << "a box would have kept it waiting";
        EXPECT_TRUE(Has(c->Errors(), "qvladm: User file is locked: \"" + path_ + "\" has been held by another program"))
            << c->Errors();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lower bound shows that the programs kept trying before they gave up; the upper one that
    // nothing held them much longer.
    EXPECT_GE(seconds, 4.0);
    EXPECT_LT(seconds, 15.0);
    holder.reset();
    EXPECT_TRUE(SameBytes(ReadBytes(path_), before));
}

TEST_F(Qvladm, TestAnswersAsAnApplicationsKeyQueryWithoutSigningIn) {
    CreateDirectoryA((ScratchDir() + "folder").c_str(), nullptr);
    // The mask has one bit for each key asked about, in the order asked. Of edit record, Restore
    // and Backup, ALICE holds the first and the third: 1 + 4 = 5, and the status is 1 because one
    // is lacking. Keys are trimmed and compared without regard to case, while the ID keeps its
    // blanks, so "ALICE " finds nobody.
    struct Case {
        std::string file, args;
        int status;
        const char* out;
        const char* err;
    } cases[] = {
        {path_, "test ALICE \"Edit Record\"", 0, "granted (mask 1)\n", ""},
        {path_, "test alice \" edit record , Restore,Backup\"", 1, "not granted (mask 5)\n", ""},
        {path_, "test BOB restore --wait 0", 0, "granted (mask 1)\n", ""},
        {path_, "test NOBODY Backup", 3, "", "qvladm: no account has the user ID \"NOBODY\"\n"},
        {path_, "test \"ALICE \" Backup", 3, "", "no account has the user ID"}, // as given, not trimmed
        {path_, "test ALICE \" , \"", 2, "", "names no key"},
        {ScratchDir() + "none.dat", "test ALICE Backup", 4, "", "qvladm: User file error: \""},
        {ScratchDir() + "folder", "test ALICE Backup", 4, "", "(error 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // Nothing on standard input: a sign-in would fail for want of a password.
        const Result r = RunQvladm("--file \"" + c.file + "\" " + c.args, "");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(Has(r.err, c.err)) << r.err;
    }
    // Asking about a missing file must not create it. ExpectFile gets false below, because the
    // queries leave ADMIN's last login as it was.
    EXPECT_FALSE(Exists(ScratchDir() + "none.dat"));
    ExpectFile(file_, false);
}

TEST_F(Qvladm, ATestOfAFileHeldByAnotherProgramWaitsAsAskedAndEndsInExitFive) {
    {
        // Held for one second against a wait of up to four: the query has to try again and not
        // give up at the first refusal.
        const FileHolder brief(path_, 1000);
        EXPECT_EQ(Run("test ALICE Backup --wait 4000", "", "").status, 0) << "a hold shorter than the wait";
    }
    // Held far longer than either wait asked for below, so both queries must run out of time.
    const FileHolder holder(path_, 60000);
    // Taken before the clock starts (each run takes it again, as its owner):
    // a test writing the settings meanwhile must not count as the wait.
    const SharedLock lock(kSettingsLock);
    for (const char* wait : {"0", "300"}) {
        SCOPED_TRACE(wait);
        const auto start = std::chrono::steady_clock::now();
        const Result r = Run(std::string("test ALICE Backup --wait ") + wait, "", "");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.status, 5);
        EXPECT_TRUE(Has(r.err, "qvladm: User file is locked: \"" + path_ +
                                   "\" was held by another program for the whole wait of " + wait + " ms\n"))
            << r.err;
        // Three seconds leave room for starting the process on top of a wait of 0 or 300 ms.
        EXPECT_LT(seconds, 3.0) << "the " << qvl::LockWait::kWindowSeconds << "-second window, not the wait asked";
    }
}

// The User Maintenance window of the library in this process, and qvladm
// beside it: each works on the file as the other left it.
TEST_F(Qvladm, WorksOnTheFileAsTheWindowLeftIt) {
    // Control numbers in the library's dialogs: buttons and the key list of User Maintenance, the
    // user list of Load User and the text field of Add Key.
    constexpr int kLoad = 112, kUserList = 111, kKeys = 115, kAdd = 116, kRemove = 117, kKey = 118;
    UserRec carol = MakeRec("CAROL", "PW-CAROL", {"USER MAINTENANCE"});
    carol.lastChange = Now();
    file_.push_back(carol);
    WriteUserFile(path_, file_);
    Library lib(SettingsNaming(path_).c_str());
    const auto userMaint = lib.Export<PFN_QvlUserMaint>("QvlUserMaint");
    ASSERT_NE(userMaint, nullptr);

    // LB_SETCURSEL does not notify the dialog, so LBN_SELCHANGE is sent by hand, as a click would
    // cause it. The -1 makes the search start at the top of the list.
    auto pick = [](HWND dlg, int list, const char* text) {
        const HWND box = GetDlgItem(dlg, list);
        const LRESULT at =
            SendMessageA(box, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
        SendMessageA(box, LB_SETCURSEL, at, 0);
        SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(list, LBN_SELCHANGE), reinterpret_cast<LPARAM>(box));
        return at != LB_ERR;
    };
    auto load = [&](HWND win, const char* id) {
        // Presses that bring up another dialog or a message box pass false, here and below.
        Press(win, kLoad, false);
        const HWND dlg = WaitForDialog("Load User");
        ASSERT_TRUE(dlg && pick(dlg, kUserList, id)) << id;
        Press(dlg, IDOK);
    };
    auto keyCount = [](HWND win) { return SendDlgItemMessageA(win, kKeys, LB_GETCOUNT, 0, 0); };

    // Works the dialogs while QvlUserMaint, called further down, keeps the test's own thread busy
    // until the window closes. The driver must therefore be set up before that call, and its last
    // press, IDCANCEL, is what lets the call return.
    Driver driver([&] {
        const HWND login = WaitForDialog("Login");
        if (!login) return;
        SetText(login, 102, "ADMIN");
        SetText(login, 101, "ADMINPW");
        Press(login, IDOK, false);
        const HWND win = WaitForDialog("User Maintenance");
        if (!win) return;

        // The window has BOB loaded when qvladm gives him a key; the window's
        // own key then goes into the record as stored, and it shows both.
        load(win, "BOB");
        // This works only if the open window does not hold the file between its own actions.
        // EXPORTS takes BOB's free first slot, so the BACKUP added next goes into the third,
        // behind RESTORE.
        EXPECT_EQ(Run("grant BOB EXPORTS").status, 0);
        Press(win, kAdd, false);
        if (const HWND add = WaitForDialog("Add Key")) {
            SetText(add, kKey, "BACKUP");
            Press(add, IDOK);
        }
        EXPECT_TRUE(WaitUntil([&] { return keyCount(win) == 3; })) << "RESTORE, EXPORTS and BACKUP";
        EXPECT_TRUE(Has(Run("show BOB").out,
                        "Keys:               EXPORTS\n                    RESTORE\n"
                        "                    BACKUP\n"));

        // The window takes the key from CAROL; qvladm then finds ADMIN the last holder.
        load(win, "CAROL");
        ASSERT_TRUE(pick(win, kKeys, "USER MAINTENANCE"));
        Press(win, kRemove, false);
        const MessageBoxInfo box = WaitForMessageBox();
        EXPECT_EQ(box.text, "Remove key?");
        if (box.hwnd) Press(box.hwnd, IDYES);
        EXPECT_TRUE(WaitUntil([&] { return keyCount(win) == 0; }));
        // CAROL's refusal shows that the removal is in the file already, while the window is still
        // open.
        const Result carolIn = Run("list", "--as CAROL --password-stdin", "PW-CAROL\n");
        EXPECT_EQ(carolIn.status, 3);
        EXPECT_TRUE(Has(carolIn.err, "does not hold the key USER MAINTENANCE")) << carolIn.err;
        const Result last = Run("revoke ADMIN \"USER MAINTENANCE\"");
        EXPECT_EQ(last.status, 3);
        EXPECT_TRUE(Has(last.err, "Cannot remove last remaining USER MAINTENANCE key.")) << last.err;
        Press(win, IDCANCEL);
    });
    EXPECT_EQ(userMaint(nullptr, nullptr), 1);
    driver.Finish();

    const std::vector<UserRec> stored = ReadUserFile(path_);
    ASSERT_EQ(stored.size(), 4u);
    // qvladm filled slot 0 and the window slot 2. Had the window written back the copy of BOB it
    // loaded earlier, EXPORTS would be lost.
    EXPECT_STREQ(stored[2].keys[0], "EXPORTS");
    EXPECT_STREQ(stored[2].keys[2], "BACKUP");
    EXPECT_EQ(stored[3].keys[0][0], '\0') << "CAROL's key is gone";
    EXPECT_STREQ(stored[0].keys[0], "USER MAINTENANCE") << "ADMIN keeps the last one";
}

} // namespace

namespace {

// Types text into a console's input as key presses.
void TypeInto(HANDLE in, const std::string& text) {
    // Sends a press and a release for each character, as a real key does. '\r' becomes the Enter
    // key, which completes a line for the program reading it.
    for (char c : text) {
        INPUT_RECORD keys[2] = {};
        for (int i = 0; i < 2; ++i) {
            keys[i].EventType = KEY_EVENT;
            keys[i].Event.KeyEvent.bKeyDown = i == 0;
            keys[i].Event.KeyEvent.wRepeatCount = 1;
            // VkKeyScanA returns the virtual key in its low byte and the shift state in the high
            // one. Only the low byte is kept; upper case comes from the character set in the next
            // line.
            keys[i].Event.KeyEvent.wVirtualKeyCode = c == '\r' ? VK_RETURN : static_cast<WORD>(VkKeyScanA(c) & 0xFF);
            keys[i].Event.KeyEvent.uChar.AsciiChar = c;
        }
        DWORD written = 0;
        WriteConsoleInputA(in, keys, 2, &written);
    }
}

// Everything the console's screen buffer shows, row after row, in the ANSI
// code page: the characters themselves, whatever the console's code page.
std::string Screen(HANDLE out) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(out, &info)) return {};
    std::string text;
    // Reading stops at the cursor's row, where the output has got to. Each row is padded with
    // blanks to the width of the buffer; they are cut, so that a test can look for a line end
    // right after a text.
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
        std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD got = 0;
        ReadConsoleOutputCharacterW(out, line.data(), info.dwSize.X, COORD{0, row}, &got);
        while (!line.empty() && line.back() == L' ') line.pop_back();
        // Two bytes for each character are enough for single-byte and double-byte code pages. The
        // string is then cut to the count returned, which is 0 for an empty row.
        std::string ansi(line.size() * 2 + 1, '\0');
        ansi.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_ACP, 0, line.data(), static_cast<int>(line.size()),
                                                                 ansi.data(), static_cast<int>(ansi.size()), nullptr,
                                                                 nullptr)));
        text += ansi + "\n";
    }
    return text;
}

// qvladm in a console of its own, as a person runs it: ADMIN and its password
// typed at its prompts. The screen as it is left, and the exit code.
struct OnConsole {
    // Not a status the tests expect, so a process that could not be started is not taken for a
    // success.
    DWORD code = 99;
    std::string screen;
};
OnConsole RunOnConsole(const std::string& args) {
    const SharedLock lock(kSettingsLock); // as RunQvladm
    std::string line = QvladmLine(args);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr, &si,
                        &pi)) {
        ADD_FAILURE() << "cannot start " << line;
        return {};
    }
    // A process can be attached to only one console at a time, so the test gives up its own first.
    // The child's console may take a moment to exist, so attaching is tried again until it works.
    FreeConsole();
    EXPECT_TRUE(WaitUntil([&] { return AttachConsole(pi.dwProcessId) != 0; }));
    // CONIN$ and CONOUT$ name the console attached now, the child's, whatever the test's own
    // standard input and output refer to.
    const HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    const HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    // Each answer is typed only once its prompt is on the screen, so that the ID and the password
    // reach the read meant for them.
    EXPECT_TRUE(WaitUntil([&] { return Has(Screen(out), "User ID:"); })) << Screen(out);
    TypeInto(in, "admin\r");
    EXPECT_TRUE(WaitUntil([&] { return Has(Screen(out), "Password for admin:"); })) << Screen(out);
    TypeInto(in, "ADMINPW\r");
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 15000), WAIT_OBJECT_0) << Screen(out);
    OnConsole result;
    // The screen outlives the child because this process is still attached to the console. It has
    // to be read before FreeConsole lets go of it.
    result.screen = Screen(out);
    GetExitCodeProcess(pi.hProcess, &result.code);
    CloseHandle(in);
    CloseHandle(out);
    FreeConsole();
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return result;
}

} // namespace

TEST_F(Qvladm, AsksOnTheConsoleWithoutEchoingThePassword) {
    const OnConsole r = RunOnConsole("--file \"" + path_ + "\" zero alice");
    EXPECT_EQ(r.code, 0u) << r.screen;
    // The typed ID does show, so Screen would also have caught a password echoed in the same way.
    EXPECT_TRUE(Has(r.screen, "User ID: admin\n")) << r.screen;
    EXPECT_TRUE(Has(r.screen, "ALICE: failed logins zeroed")) << r.screen;
    EXPECT_FALSE(Has(r.screen, "ADMINPW")) << "the password is never echoed:\n" << r.screen;
    EXPECT_EQ(ReadUserFile(path_)[1].failedCount, 0);
}

// The console is written in blocks of wide characters: what it shows is the
// ANSI text itself, line by line, and its C1 controls masked.
TEST_F(Qvladm, AListOnTheConsoleShowsTheCharactersOfTheFile) {
    if (GetACP() != 1252) GTEST_SKIP() << "the characters are those of code page 1252";
    // One masked character among printable ones: 0x9D must become a question mark, while 0xC9 and
    // 0x80 stay as they are.
    file_.push_back(MakeRec("DORA", "PW-DORA", {"CAF\xC9", "K\x9DX\x80"}));
    WriteUserFile(path_, file_);
    const OnConsole r = RunOnConsole("--file \"" + path_ + "\" list");
    EXPECT_EQ(r.code, 0u) << r.screen;
    // A line end is expected in front of the heading, since the two prompts stand above it on the
    // same screen.
    EXPECT_TRUE(Has(r.screen, "\nUSER ID     LAST LOGIN                FAILED  KEYS\nADMIN       ")) << r.screen;
    EXPECT_TRUE(Has(r.screen, "\nALICE       Mon Jul 01 14:00:00 2024       3  EDIT RECORD, BACKUP\n")) << r.screen;
    EXPECT_TRUE(Has(r.screen, "\nDORA        never                          0  CAF\xC9, K?X\x80\n")) << r.screen;
}
