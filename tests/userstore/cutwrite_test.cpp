// Operations on the user file with the power cut part-way through one of
// their calls, through the doors an application and a script use: the Login
// and Change Password dialogs of the library, and qvladm, in their builds
// with the store's fault switches, which end the process at the cut and let
// nothing later reach a file, as a power failure would. Each operation is run
// once without a cut, with its calls traced; then once for every cut of the
// sweep (support/sweep.h): after each a new process, the real qvladm, checks
// the file (rolling back a journal left behind), the file is decoded and must
// be in one of the states the operation passes through, never a mix
// (support/statecheck.h), and an administrator still signs in.
//
// The sweep is small here; scripts/stress.sh runs it large:
//   QVL_SWEEP_SECTORS  cuts at 512-byte boundaries per operation (6; 0: every one)
//   QVL_SWEEP_BYTES    cuts at single bytes per operation (3)
//   QVL_SWEEP_SEED     which bytes (1)
// Each test prints a line "figures: ..." of what it did.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/library.h"
#include "support/processes.h"
#include "support/records.h"
#include "support/statecheck.h"
#include "support/sweep.h"
#include "testpaths.h"
#include "userstore/faults.h"
#include "userstore/writefaults.h"

using namespace qvltest;
using qvl::UserRec;

namespace {

std::int32_t Now() { return static_cast<std::int32_t>(std::time(nullptr)); }

std::size_t Figure(const char* variable, std::size_t fallback) {
    const char* v = std::getenv(variable);
    return v && *v ? static_cast<std::size_t>(std::strtoul(v, nullptr, 10)) : fallback;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// An environment value for the processes this one starts while it lives.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        SetEnvironmentVariableA(name, value.c_str());
    }
    ~ScopedEnvironment() { SetEnvironmentVariableA(name_, nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
};

std::vector<qvl::TracedCall> Trace(const std::string& text) {
    std::vector<qvl::TracedCall> calls;
    std::size_t at = 0;
    for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
        qvl::TracedCall call;
        EXPECT_TRUE(qvl::ParseTraceLine(text.substr(at, nl - at), call)) << text.substr(at, nl - at);
        calls.push_back(call);
    }
    return calls;
}

// A file state of these records, a stamp on one of them.
FileState State(const std::vector<UserRec>& recs, std::size_t stamped = 0, unsigned stamps = kStampsNone) {
    FileState s{true, recs, std::vector<unsigned>(recs.size(), kStampsNone), ""};
    if (stamped < recs.size()) s.stamps[stamped] = stamps;
    return s;
}

// ADMIN administers the file alone; its password is not due.
UserRec Admin() {
    UserRec admin = MakeRec("ADMIN", "ADMINPW", {"USER MAINTENANCE"});
    admin.lastLogin = 1700000000;
    admin.lastChange = Now() - 3600;
    return admin;
}

// Eight accounts, each with a scramble of its own; ADMIN's record and
// ALICE's each cross a 512-byte boundary of the file, as three records in
// four do.
constexpr std::size_t kAdminAt = 1, kAliceAt = 3;
std::vector<UserRec> SmallFile() {
    std::vector<UserRec> recs = NumberedRecs(8);
    recs[kAdminAt] = Admin();
    recs[kAliceAt] = MakeRec("ALICE", "ALICEPW", {"BACKUP"});
    recs[kAliceAt].lastLogin = 1700000123;
    recs[kAliceAt].lastChange = Now() - 3600;
    return recs;
}

// A program to run, and whether it is qvladm: qvladm reads the policies of
// the prefix's one settings file, which the tests of the policies write, and
// so runs under their lock (a program that loads the library takes the lock
// itself, while it loads).
struct Command {
    std::string line;
    bool qvladm;
};

struct Ran {
    int status;
    std::string said; // its standard output and error
};

// The program run to its end, with `input` as its standard input.
Ran RunToEnd(const Command& command, const std::string& input) {
    std::optional<SharedLock> lock;
    if (command.qvladm) lock.emplace(kSettingsLock);
    Child child(command.line, {input, true});
    const int status = child.Wait();
    return {status, child.Output() + child.Errors()};
}

struct Operation {
    const char* name;
    std::optional<std::vector<UserRec>> before; // none: no user file yet
    Command command;                            // the operation, in a build with the fault switches
    std::string input;                          // its standard input
    // The states it passes through, from the file as it was and as the
    // operation left it, run without a cut. The times it stamps are free.
    std::function<std::vector<FileState>(const std::vector<UserRec>& before, const std::vector<UserRec>& after)> states;
    // ADMIN's password in each state; empty: the bootstrap account's file,
    // which a first sign-in must then be able to use.
    std::vector<std::string> adminPasswords;
};

class CutWrites : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = ScratchDir();
        path_ = dir_ + "users.dat";
    }

    Command Signer(const std::string& dll, const std::string& args) const {
        return {Quoted(kSignerPath) + " --library " + Quoted(dll) + " " + Quoted(path_) + " - " + args, false};
    }
    Command Qvladm(const char* program, const std::string& args) const {
        return {Quoted(program) + " --file " + Quoted(path_) + " " + args, true};
    }
    Command AsAdmin(const std::string& command) const {
        return Qvladm(kQvladmFaultsPath, "--as ADMIN --password-stdin " + command);
    }

    void Lay(const std::optional<std::vector<UserRec>>& recs) const {
        for (const char* suffix : {"", ".jnl", ".new"}) DeleteFileA((path_ + suffix).c_str());
        if (recs) WriteUserFile(path_, *recs);
    }
    std::optional<std::string> FileBytes() const {
        if (!Exists(path_)) return std::nullopt;
        return ReadBytes(path_);
    }

    void Sweep(const Operation& op);

    std::string dir_, path_;
};

void CutWrites::Sweep(const Operation& op) {
    // The run without a cut: its calls, and the file it leaves.
    const std::string tracePath = dir_ + "trace.txt";
    Lay(op.before);
    {
        const ScopedEnvironment trace(qvl::kWriteTraceVariable, tracePath);
        const Ran run = RunToEnd(op.command, op.input);
        ASSERT_EQ(run.status, 0) << op.command.line << "\n" << run.said;
    }
    const std::vector<qvl::TracedCall> calls = Trace(ReadBytes(tracePath));
    ASSERT_FALSE(calls.empty());
    const std::vector<FileState> states = op.states(op.before.value_or(std::vector<UserRec>{}), ReadUserFile(path_));
    ASSERT_EQ(op.adminPasswords.size(), states.size());

    const SweepSize size{Figure("QVL_SWEEP_SECTORS", 6), Figure("QVL_SWEEP_BYTES", 3),
                         static_cast<std::uint32_t>(Figure("QVL_SWEEP_SEED", 1))};
    const std::vector<Cut> cuts = SweepCuts(calls, size);
    std::map<Cut::Kind, int> kinds;
    std::vector<int> inState(states.size(), 0);
    for (const Cut& cut : cuts) {
        const std::string where = "cut:" + std::to_string(cut.call) + ":" + std::to_string(cut.keep);
        SCOPED_TRACE(where + " (" + calls[cut.call].what + " " + calls[cut.call].file + " at " +
                     std::to_string(calls[cut.call].offset) + ", " + std::to_string(calls[cut.call].bytes) + " bytes)");
        Lay(op.before);
        const std::int32_t from = Now();
        {
            const ScopedEnvironment faults(qvl::kWriteFaultVariable, where);
            const Ran run = RunToEnd(op.command, op.input);
            ASSERT_EQ(run.status, static_cast<int>(qvl::kPowerCutExitCode)) << "the cut did not come:\n" << run.said;
        }
        // The next process to open the file: it must find it sound.
        if (Exists(path_)) {
            const Ran check = RunToEnd(Qvladm(kQvladmDistPath, "check"), "");
            ASSERT_EQ(check.status, 0) << check.said;
        }
        EXPECT_FALSE(Exists(path_ + ".jnl")) << "a journal was left behind";
        const StateCheck found = CheckStates(FileBytes(), states, {from, Now()});
        std::string problems;
        for (const std::string& p : found.problems) problems += "\n  " + p;
        ASSERT_NE(found.state, kNoState) << problems;
        ++inState[static_cast<std::size_t>(found.state)];
        ++kinds[cut.kind];

        // The file can still be used: an administrator signs in, or on a
        // file not made yet or just made, the first sign-in makes it or finds it.
        const std::string& password = op.adminPasswords[static_cast<std::size_t>(found.state)];
        if (!password.empty()) {
            const Ran show =
                RunToEnd(Qvladm(kQvladmDistPath, "--as ADMIN --password-stdin show ADMIN"), password + "\n");
            EXPECT_EQ(show.status, 0) << "ADMIN cannot sign in: " << show.said;
        } else {
            const Ran first = RunToEnd(Signer(kQvlDllPath, "login SUPERVISOR 1 WRONGPW"), "");
            EXPECT_EQ(first.status, 0) << first.said;
            const std::vector<UserRec> recs = ReadUserFile(path_);
            ASSERT_EQ(recs.size(), 1u);
            EXPECT_EQ(qvl::FieldText(recs[0].userId), "SUPERVISOR");
        }
    }
    std::string counts;
    for (std::size_t i = 0; i < inState.size(); ++i) counts += (i ? ", " : "") + std::to_string(inState[i]);
    std::printf(
        "figures: cut %s: %zu cuts in %zu calls (%d between calls, %d at sector boundaries, %d at single "
        "bytes); the file found in each of its %zu states: %s; never in another\n",
        op.name, cuts.size(), calls.size(), kinds[Cut::Kind::Between], kinds[Cut::Kind::Sector], kinds[Cut::Kind::Byte],
        states.size(), counts.c_str());
}

// A change of one record by the library's own dialogs: as it was, or as
// changed, its stamped times free.
auto OneChange(std::size_t index, unsigned stamps) {
    return [index, stamps](const std::vector<UserRec>& before, const std::vector<UserRec>& after) {
        EXPECT_EQ(after.size(), before.size());
        return std::vector<FileState>{State(before), State(after, index, stamps)};
    };
}

// qvladm's sign-in stamps ADMIN (a change of its own), then the command
// makes its change, which leaves the records before ADMIN's where they are.
std::vector<FileState> SignInThenChange(const std::vector<UserRec>& before, const std::vector<UserRec>& after) {
    const UserRec* admin = FirstWithId(before, "ADMIN");
    const std::size_t at = admin ? static_cast<std::size_t>(admin - before.data()) : 0;
    std::vector<UserRec> signedIn = before;
    if (at < after.size()) signedIn[at] = after[at];
    return {State(before), State(signedIn, at, kStampLogin), State(after, at, kStampLogin)};
}

} // namespace

TEST_F(CutWrites, AFailedLogin) {
    Sweep({"failed login",
           SmallFile(),
           Signer(kQvlFaultsDllPath, "login ALICE 1 WRONGPW"),
           "",
           OneChange(kAliceAt, kStampFailed),
           {"ADMINPW", "ADMINPW"}});
}

TEST_F(CutWrites, ASuccessfulLoginOfTheOnlyAdministrator) {
    Sweep({"successful login",
           SmallFile(),
           Signer(kQvlFaultsDllPath, "login ADMIN 1 ADMINPW"),
           "",
           OneChange(kAdminAt, kStampLogin),
           {"ADMINPW", "ADMINPW"}});
}

TEST_F(CutWrites, APasswordChangeOfTheOnlyAdministrator) {
    Sweep({"password change",
           SmallFile(),
           Signer(kQvlFaultsDllPath, "chgpwd ADMIN 1 0 ADMINPW,NEWADMIN"),
           "",
           OneChange(kAdminAt, kStampLogin | kStampChange),
           {"ADMINPW", "NEWADMIN"}});
}

TEST_F(CutWrites, ANewUser) {
    Sweep({"new user",
           SmallFile(),
           AsAdmin("add NEWUSER"),
           "ADMINPW\n",
           SignInThenChange,
           {"ADMINPW", "ADMINPW", "ADMINPW"}});
}

TEST_F(CutWrites, AnImportOfFifty) {
    std::string csv;
    for (int i = 0; i < 50; ++i) csv += "IMP" + std::to_string(100 + i) + ",Backup\n";
    WriteBytes(dir_ + "import.csv", csv);
    Sweep({"import of 50",
           SmallFile(),
           AsAdmin("import " + Quoted(dir_ + "import.csv")),
           "ADMINPW\n",
           SignInThenChange,
           {"ADMINPW", "ADMINPW", "ADMINPW"}});
}

TEST_F(CutWrites, AnUpdatingImport) {
    // Two accounts there already take new keys (one early, one late in the
    // file), and fifty are added behind them: one change, whole or not at all.
    std::string csv = "user_id,keys\nALICE,\"BACKUP,REPORTS\"\nU00007,RESTORE\n";
    for (int i = 0; i < 50; ++i) csv += "IMP" + std::to_string(100 + i) + ",Backup\n";
    WriteBytes(dir_ + "update.csv", csv);
    Sweep({"updating import",
           SmallFile(),
           AsAdmin("import --update " + Quoted(dir_ + "update.csv")),
           "ADMINPW\n",
           SignInThenChange,
           {"ADMINPW", "ADMINPW", "ADMINPW"}});
}

TEST_F(CutWrites, ADeleteOfAnEarlyAccountOfFourHundred) {
    std::vector<UserRec> recs = NumberedRecs(400);
    recs[0] = Admin();
    Sweep({"delete of the 4th of 400",
           recs,
           AsAdmin("delete U00003"),
           "ADMINPW\n",
           SignInThenChange,
           {"ADMINPW", "ADMINPW", "ADMINPW"}});
}

TEST_F(CutWrites, TheFirstCreation) {
    // A first sign-in on a fresh installation makes the file, then counts
    // its failed attempt.
    Sweep({"first creation",
           std::nullopt,
           Signer(kQvlFaultsDllPath, "login SUPERVISOR 1 WRONGPW"),
           "",
           [](const std::vector<UserRec>&, const std::vector<UserRec>& after) {
               EXPECT_EQ(after.size(), 1u);
               return std::vector<FileState>{
                   {false, {}, {}, ""}, State({qvl::MakeBootstrapRec()}), State(after, 0, kStampFailed)};
           },
           {"", "", ""}});
}
