// One user file shared by real processes: many signing in at once through
// the built DLL's dialogs while others ask QvlTestKeys, and processes killed
// at random moments of a sign-in, a password change, a delete, the first
// sign-in that makes the file, and a hold on it. The file is read back with
// the project's own record code.
//
// The sizes are small here; scripts/stress.sh runs the same tests large:
//   QVL_STRESS_PROCESSES, QVL_STRESS_SIGNINS, QVL_STRESS_ASKERS  the stress run
//   QVL_KILL_TRIALS, QVL_KILL_ACCOUNTS                            the kill trials
//   QVL_STRESS_SEED                                               the random moments
// Each test prints a line "figures: ..." of what it did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "qvl32.h"
#include "support/asking.h"
#include "support/driver.h"
#include "support/files.h"
#include "support/library.h"
#include "support/processes.h"
#include "support/records.h"
#include "testpaths.h"
#include "userstore/adminrules.h"
#include "userstore/keylist.h"
#include "userstore/text.h"

using namespace qvltest;
using qvl::UserRec;

namespace {

constexpr std::int32_t kDay = 86400;

std::int32_t Now() { return static_cast<std::int32_t>(std::time(nullptr)); }

int RunSize(const char* variable, int fallback) {
    const char* v = std::getenv(variable);
    return v && *v ? std::atoi(v) : fallback;
}

// The random moments of a run; the seed is printed so that a run can be repeated.
std::mt19937 Moments(const char* test) {
    const int fallback = static_cast<int>(GetTickCount() & 0x7FFFFFFF);
    const unsigned seed = static_cast<unsigned>(RunSize("QVL_STRESS_SEED", fallback));
    std::printf("figures: %s: seed %u\n", test, seed);
    return std::mt19937(seed);
}

// An account whose password is not due, with a scramble seed of its own.
UserRec Account(const std::string& id, const char* password, std::int32_t seed,
                std::initializer_list<const char*> keys = {}) {
    UserRec rec = MakeRec(id.c_str(), password, keys);
    rec.lastLogin = seed;
    rec.lastChange = Now() - kDay;
    return rec;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    return lines;
}

int CountLines(const std::string& text, const std::string& line) {
    const std::vector<std::string> lines = Lines(text);
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

std::string Signer(const std::string& path, const StartGate& gate, const std::string& args) {
    return Quoted(kSignerPath) + " " + Quoted(path) + " " + gate.name() + " " + args;
}

// The file's bytes with one record's 400 left out.
std::string AllBut(const std::string& bytes, std::size_t index) {
    std::string rest = bytes;
    if (rest.size() >= (index + 1) * 400) rest.erase(index * 400, 400);
    return rest;
}

} // namespace

// ---------------------------------------------------------------------------
// Many processes at once
// ---------------------------------------------------------------------------

TEST(SharedUserFile, ProcessesCountingFailuresAtOnceLoseNoCountAndDisturbNothing) {
    const int processes = RunSize("QVL_STRESS_PROCESSES", 4), signIns = RunSize("QVL_STRESS_SIGNINS", 10),
              askers = RunSize("QVL_STRESS_ASKERS", 2);
    const std::string path = ScratchDir() + "users.dat";
    std::vector<UserRec> recs;
    recs.push_back(Account("ADMIN", "ADMINPW", 11, {"USER MAINTENANCE"}));
    recs.push_back(Account("ALICE", "ALICEPW", 12, {"Create Database", "Open Database"}));
    recs.push_back(Account("BOB", "BOBPW", 13, {"Backup"}));
    for (int i = 0; i < 7; ++i) recs.push_back(Account("USER" + std::to_string(i), "PW", 20 + i));
    // The counted account straddles the first 4096-byte page of the file.
    const std::size_t target = recs.size();
    UserRec counted = Account("COUNTED", "RIGHTPW", 31, {"Reports"});
    counted.failedCount = 7;
    recs.push_back(counted);
    recs.push_back(Account("CAROL", "CAROLPW", 32, {"Restore", "Backup"}));
    WriteUserFile(path, recs);
    const std::string before = ReadBytes(path);

    StartGate gate;
    std::vector<std::unique_ptr<Child>> signers, asking;
    for (int i = 0; i < processes; ++i)
        signers.push_back(
            std::make_unique<Child>(Signer(path, gate, "login COUNTED " + std::to_string(signIns) + " WRONGPW")));
    // Each question with the answer and mask it must get, every time.
    const std::string questions = Quoted("ALICE:open database, Create Database:1:3") + " " +
                                  Quoted("BOB:Backup,Restore:0:1") + " " + Quoted("CAROL:Backup,Restore:1:3") + " " +
                                  Quoted("NOBODY:Backup:0:0") + " " + Quoted("ADMIN:User Maintenance:1:1");
    for (int i = 0; i < askers; ++i)
        asking.push_back(
            std::make_unique<Child>(Signer(path, gate, "testkeys " + std::to_string(signIns * 20) + " " + questions)));
    ASSERT_TRUE(gate.WaitReady(processes + askers)) << "the helpers did not all start";
    const std::int32_t from = Now();
    const ULONGLONG start = GetTickCount64();
    gate.Open();

    for (const auto& s : signers) {
        EXPECT_EQ(s->Wait(), 0) << s->Output();
        EXPECT_EQ(CountLines(s->Output(), "failed"), signIns) << "every attempt answered as a failure:\n"
                                                              << s->Output();
    }
    int answers = 0;
    for (const auto& a : asking) {
        EXPECT_EQ(a->Wait(), 0) << a->Output();
        answers += std::atoi(a->Output().substr(a->Output().rfind("answers ") + 8).c_str());
    }
    const double seconds = static_cast<double>(GetTickCount64() - start) / 1000;

    const std::vector<UserRec> now = ReadUserFile(path);
    ASSERT_EQ(now.size(), recs.size());
    EXPECT_EQ(now[target].failedCount, counted.failedCount + processes * signIns) << "failures lost or added";
    EXPECT_GE(now[target].lastFailed, from);
    EXPECT_LE(now[target].lastFailed, Now());
    UserRec expected = counted;
    expected.failedCount = now[target].failedCount;
    expected.lastFailed = now[target].lastFailed;
    EXPECT_TRUE(SameBytes(PlainBytes(now[target]), PlainBytes(expected))) << "only the count and its time change";
    EXPECT_TRUE(SameBytes(AllBut(ReadBytes(path), target), AllBut(before, target))) << "no other record changes";
    std::printf(
        "figures: stress: %d processes x %d failed sign-ins and %d asking processes: count %u -> %u "
        "(+%d), %d QvlTestKeys answers, all right, in %.1f s\n",
        processes, signIns, askers, counted.failedCount, now[target].failedCount,
        now[target].failedCount - counted.failedCount, answers, seconds);
}

// The key query of services from 8 threads of this process and 4 other
// processes at once, while a fifth process changes an account's keys back
// and forth: every answer is one the file held at some moment, never a mix.
TEST(SharedUserFile, ThreadsAndProcessesAskingWhileKeysChangeAreEveryOneAnsweredRight) {
    constexpr int kThreads = 8, kProcesses = 4, kFlips = 200;
    constexpr unsigned long kWaitMs = 10000; // none of them may find the file held that long
    const std::string path = ScratchDir() + "users.dat";
    std::vector<UserRec> recs;
    recs.push_back(Account("ADMIN", "ADMINPW", 11, {"USER MAINTENANCE"}));
    recs.push_back(Account("ALICE", "ALICEPW", 12, {"Create Database", "Open Database"}));
    for (int i = 0; i < 7; ++i) recs.push_back(Account("USER" + std::to_string(i), "PW", 20 + i));
    const std::size_t flip = recs.size();
    recs.push_back(Account("FLIP", "FLIPPW", 31, {"RED", "BLUE"}));
    recs.push_back(Account("BOB", "BOBPW", 13, {"Backup"}));
    WriteUserFile(path, recs);
    const std::string before = ReadBytes(path);

    // FLIP holds RED and BLUE, or GREEN alone; each state has its answers.
    const std::vector<KeyQuestion> questions = {
        {"ALICE", "open database, Create Database", {{QVL_KEYS_GRANTED, 3}}},
        {"BOB", "Backup,Restore", {{QVL_KEYS_NOT_GRANTED, 1}}},
        {"NOBODY", "Backup", {{QVL_KEYS_NO_SUCH_USER, 0}}},
        {"FLIP", "Red,Blue", {{QVL_KEYS_GRANTED, 3}, {QVL_KEYS_NOT_GRANTED, 0}}},
        {"FLIP", "Green,Red", {{QVL_KEYS_NOT_GRANTED, 2}, {QVL_KEYS_NOT_GRANTED, 1}}},
    };
    std::string asked;
    for (const KeyQuestion& q : questions) asked += " " + Quoted(KeyQuestionText(q));
    const std::string stopName = "QvlTestStopAsking" + std::to_string(GetCurrentProcessId());
    const HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, stopName.c_str());

    StartGate gate;
    // An even number of changes: FLIP ends as it began.
    Child changer(Quoted(kOtherAdminPath) + " " + Quoted(path) + " gate:" + gate.name() + " " +
                  Quoted("flip:FLIP:" + std::to_string(kFlips) + ":GREEN:RED,BLUE"));
    std::vector<std::unique_ptr<Child>> askers;
    for (int i = 0; i < kProcesses; ++i)
        askers.push_back(std::make_unique<Child>(
            Signer(path, gate, "querykeys 50 " + stopName + " " + std::to_string(kWaitMs) + asked)));
    Library lib(SettingsNaming(path).c_str());
    const auto queryKeys = lib.Export<PFN_QvlQueryKeys>("QvlQueryKeys");
    ASSERT_NE(queryKeys, nullptr);
    ASSERT_TRUE(gate.WaitReady(1 + kProcesses)) << "the helpers did not all start";
    gate.Open();
    std::vector<Tally> tallies(kThreads);
    std::vector<std::thread> threads;
    for (Tally& tally : tallies)
        threads.emplace_back([&] {
            tally = AskInTurn(
                questions,
                [&](const KeyQuestion& q) {
                    KeyAnswer a{0, 0};
                    a.result = queryKeys(q.userId.c_str(), q.keys.c_str(), &a.mask, kWaitMs, nullptr);
                    return a;
                },
                50, stop);
        });
    EXPECT_EQ(changer.Wait(), 0) << changer.Output();
    EXPECT_EQ(changer.Output(), "flipped " + std::to_string(kFlips) + "\n");
    SetEvent(stop);
    for (std::thread& t : threads) t.join();

    // How often each answer came, over every thread and process.
    std::vector<std::vector<int>> seen;
    for (const KeyQuestion& q : questions) seen.emplace_back(q.answers.size(), 0);
    int answers = 0;
    for (const Tally& tally : tallies) {
        EXPECT_EQ(tally.wrong, "") << "a thread";
        answers += tally.asked;
        for (std::size_t q = 0; q < seen.size(); ++q)
            for (std::size_t a = 0; a < seen[q].size(); ++a) seen[q][a] += tally.seen[q][a];
    }
    for (const auto& asker : askers) {
        EXPECT_EQ(asker->Wait(), 0) << asker->Output();
        for (const std::string& line : Lines(asker->Output())) {
            unsigned q = 0, a = 0;
            int n = 0;
            if (std::sscanf(line.c_str(), "seen %u %u %d", &q, &a, &n) == 3 && q < seen.size() && a < seen[q].size()) {
                seen[q][a] += n;
                answers += n;
            }
        }
    }
    CloseHandle(stop);
    for (std::size_t q = 3; q < seen.size(); ++q)
        for (std::size_t a = 0; a < seen[q].size(); ++a)
            EXPECT_GT(seen[q][a], 0) << "question " << q << " never met state " << a << ": nothing ran at once";

    const std::vector<UserRec> now = ReadUserFile(path);
    ASSERT_EQ(now.size(), recs.size());
    EXPECT_TRUE(SameBytes(AllBut(ReadBytes(path), flip), AllBut(before, flip))) << "only FLIP's keys change";
    EXPECT_EQ(qvl::FieldText(now[flip].keys[0]), "RED");
    EXPECT_EQ(qvl::FieldText(now[flip].keys[1]), "BLUE");
    std::printf(
        "figures: askers: %d threads and %d processes, %d QvlQueryKeys answers, all right, while another "
        "process made %d changes; FLIP seen %d times with RED and BLUE, %d with GREEN\n",
        kThreads, kProcesses, answers, kFlips, seen[3][0], seen[3][1]);
}

// ---------------------------------------------------------------------------
// Killed at a random moment
// ---------------------------------------------------------------------------

namespace {

// The record at this index lies across the end of the file's first 4096-byte
// page: a write torn between two pages would show there.
constexpr std::size_t kStraddling = 10;

class KillTrials : public ::testing::Test {
protected:
    void SetUp() override { path_ = ScratchDir() + "users.dat"; }

    // A new process opens the file, as the next operation would: a change
    // that the kill cut short is rolled back before anything reads it. Only
    // then is the file what every operation finds.
    // qvladm runs under the settings lock: it reads the policies that the
    // tests of the policies write there.
    void Reopen() {
        const SharedLock lock(kSettingsLock);
        Child check(Quoted(kQvladmDistPath) + " --file " + Quoted(path_) + " check", {std::string(), true});
        const int status = check.Wait();
        EXPECT_TRUE(status == 0 || status == 1) << "the check could not read the file: " << check.Errors();
        EXPECT_FALSE(Exists(path_ + ".jnl")) << "a journal was left behind";
    }

    // USER00 to USER19 with `special` at the straddling place.
    void WriteAccountsWith(const UserRec& special) {
        std::vector<UserRec> recs;
        for (int i = 0; i < 20; ++i) recs.push_back(Account("USER" + std::to_string(100 + i).substr(1), "PW", 100 + i));
        recs[kStraddling] = special;
        WriteUserFile(path_, recs);
    }

    // Runs the signer with `args` and kills it at a random moment of its
    // run; returns what it said by then. Every record but the straddling one
    // must be as it was.
    std::string KilledSigner(const std::string& args) {
        const std::string before = ReadBytes(path_);
        StartGate gate;
        Child signer(Signer(path_, gate, args));
        if (!gate.WaitReady(1)) {
            ADD_FAILURE() << "the signer did not start";
            return {};
        }
        gate.Open();
        Sleep(std::uniform_int_distribution<DWORD>(0, 400)(random_));
        EXPECT_TRUE(signer.Kill()) << "the signer ended by itself:\n" << signer.Output();
        Reopen();
        const std::string after = ReadBytes(path_);
        EXPECT_EQ(after.size(), before.size());
        EXPECT_TRUE(SameBytes(AllBut(after, kStraddling), AllBut(before, kStraddling))) << "another record changed";
        return signer.Output();
    }

    std::string path_;
    std::mt19937 random_;
    const int trials_ = RunSize("QVL_KILL_TRIALS", 4);
};

} // namespace

TEST_F(KillTrials, ASignInKilledAnywhereLeavesItsRecordWholeAndEveryOtherUntouched) {
    random_ = Moments("sign-in kills");
    WriteAccountsWith(Account("SIGNER", "RIGHTPW", 777, {"Reports"}));
    int answered = 0, storedUnanswered = 0;
    for (int trial = 0; trial < trials_; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const UserRec was = ReadUserFile(path_)[kStraddling];
        // A wrong password, then the right one: a failure counted, then a login stamped.
        const std::string said = KilledSigner("login SIGNER 1000000 WRONGPW,RIGHTPW");
        const int failures = CountLines(said, "failed");
        // Untouched or wholly updated: only the count and the two times may
        // differ, and by no more than the attempts made.
        const UserRec now = ReadUserFile(path_)[kStraddling];
        EXPECT_GE(now.failedCount, was.failedCount + failures) << "a reported failure is not in the file";
        EXPECT_LE(now.failedCount, was.failedCount + failures + 1) << "only the attempt in hand may be unreported";
        EXPECT_GE(now.lastFailed, was.lastFailed);
        EXPECT_GE(now.lastLogin, was.lastLogin);
        UserRec expected = was;
        expected.failedCount = now.failedCount;
        expected.lastFailed = now.lastFailed;
        expected.lastLogin = now.lastLogin;
        EXPECT_TRUE(SameBytes(PlainBytes(now), PlainBytes(expected)));
        answered += static_cast<int>(Lines(said).size());
        storedUnanswered += now.failedCount - was.failedCount - failures;
    }
    std::printf(
        "figures: sign-in kills: %d kills after %d answered attempts; %d times the kill fell between a "
        "failure's store and its answer; every record whole\n",
        trials_, answered, storedUnanswered);
}

TEST_F(KillTrials, APasswordChangeKilledAnywhereLeavesItsRecordWholeAndEveryOtherUntouched) {
    random_ = Moments("password change kills");
    const std::vector<std::string> pw = {"PASSWD0", "PASSWD1", "PASSWD2", "PASSWD3"};
    UserRec changer = Account("CHANGER", "PASSWD0", 888, {"Reports"});
    qvl::SetField(changer.oldPasswords[0], "PASSWD3");
    qvl::SetField(changer.oldPasswords[1], "PASSWD2");
    WriteAccountsWith(changer);
    std::size_t current = 0;
    int changes = 0, storedUnanswered = 0;
    for (int trial = 0; trial < trials_; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const UserRec was = ReadUserFile(path_)[kStraddling];
        const std::string said =
            KilledSigner("chgpwd CHANGER 1000000 " + std::to_string(current) + " PASSWD0,PASSWD1,PASSWD2,PASSWD3");
        EXPECT_EQ(said.find("box:"), std::string::npos) << said;
        const int reported = static_cast<int>(Lines(said).size());
        // Untouched or wholly updated: the password one of the cycle, the
        // history the two before it, the times no older, nothing else changed.
        const UserRec now = ReadUserFile(path_)[kStraddling];
        const auto at = std::find(pw.begin(), pw.end(), std::string(qvl::FieldText(now.password)));
        ASSERT_NE(at, pw.end()) << "the password is none of those set";
        const std::size_t j = static_cast<std::size_t>(at - pw.begin());
        const int unreported = static_cast<int>((j + 4 - current) % 4 + 4 - reported % 4) % 4;
        EXPECT_LE(unreported, 1) << "only the change in hand may be unreported";
        UserRec expected = was;
        qvl::SetField(expected.password, pw[j]);
        qvl::SetField(expected.oldPasswords[0], pw[(j + 3) % 4]);
        qvl::SetField(expected.oldPasswords[1], pw[(j + 2) % 4]);
        EXPECT_GE(now.lastLogin, was.lastLogin);
        EXPECT_GE(now.lastChange, was.lastChange);
        expected.lastLogin = now.lastLogin;
        expected.lastChange = now.lastChange;
        EXPECT_TRUE(SameBytes(PlainBytes(now), PlainBytes(expected)));
        current = j;
        changes += reported;
        storedUnanswered += unreported;
    }
    std::printf(
        "figures: password change kills: %d kills after %d reported changes; %d times the kill fell "
        "between a change's store and its answer; every record whole\n",
        trials_, changes, storedUnanswered);
}

namespace {

// What the user file must hold while accounts are deleted and changed by a
// process that is killed part-way: every account still there first-matched
// by its record as last stored, every deleted one gone for good, and no
// record in the file that is not some state an account has had.
class DeleteModel {
public:
    void Add(const UserRec& rec) {
        const std::string id(qvl::FieldText(rec.userId));
        live_[id] = rec;
        states_[id].insert(PlainBytes(rec));
        order_.push_back(id);
    }
    bool Live(const std::string& id) const { return live_.count(id) != 0; }
    const UserRec& Of(const std::string& id) const { return live_.at(id); }
    std::size_t LiveCount() const { return live_.size(); }
    void Change(const UserRec& rec) {
        Add(rec);
        order_.pop_back();
    }
    void Gone(const std::string& id) {
        live_.erase(id);
        gone_.insert(id);
    }
    // The live accounts in the order they were made, which is their order in the file.
    std::vector<std::string> LiveInOrder() const {
        std::vector<std::string> ids;
        for (const std::string& id : order_)
            if (Live(id)) ids.push_back(id);
        return ids;
    }

    void ExpectIn(const std::vector<UserRec>& recs) const {
        for (const auto& [id, rec] : live_) {
            const UserRec* first = FirstWithId(recs, id);
            ASSERT_NE(first, nullptr) << id << " was lost";
            EXPECT_TRUE(SameBytes(PlainBytes(*first), PlainBytes(rec))) << id << " is first-matched by another record";
        }
        for (const std::string& id : gone_) EXPECT_EQ(FirstWithId(recs, id), nullptr) << id << " came back";
        for (const UserRec& r : recs) {
            const auto states = states_.find(std::string(qvl::FieldText(r.userId)));
            EXPECT_TRUE(states != states_.end() && states->second.count(PlainBytes(r)))
                << "a record that no account ever was: torn or garbled";
        }
    }

private:
    std::map<std::string, UserRec> live_;
    std::map<std::string, std::set<std::string>> states_;
    std::set<std::string> gone_;
    std::vector<std::string> order_;
};

// The change the helper makes, as its "add" step makes it: the key into the
// first empty slot, unless held already or no slot is free.
bool AddKey(UserRec& rec, const std::string& key) {
    if (qvl::FindKeySlot(rec, key) >= 0) return false;
    for (auto& slot : rec.keys)
        if (slot[0] == '\0') {
            qvl::SetField(slot, key);
            return true;
        }
    return false;
}

} // namespace

TEST_F(KillTrials, ADeleteKilledAnywhereNeverBringsAnAccountBackNorLosesAnother) {
    std::mt19937 random = Moments("delete kills");
    const int accounts = RunSize("QVL_KILL_ACCOUNTS", 40);
    DeleteModel model;
    std::vector<UserRec> recs = {Account("ADMIN", "PW", 1, {"USER MAINTENANCE"})};
    int made = 0;
    auto fresh = [&] {
        const int n = made++;
        return Account("ACCT" + std::to_string(10000 + n).substr(1), "PW", 1000 + n, {"Reports"});
    };
    for (int i = 0; i < accounts; ++i) recs.push_back(fresh());
    for (const UserRec& r : recs) model.Add(r);
    WriteUserFile(path_, recs);

    DWORD window = 0; // about how long a run of the helper takes: the first is not killed
    int killed = 0, deleted = 0, inHand = 0, withCopies = 0, ofCopied = 0;
    for (int trial = 0; trial <= trials_; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        // An account that stands more than once (left by an earlier stopped
        // delete) is changed, which leaves older copies behind its record,
        // and then deleted. Without one, a change and two deletes from the
        // front of the file, so that each delete moves many records.
        const std::vector<UserRec> file = ReadUserFile(path_);
        std::vector<std::string> ids = model.LiveInOrder();
        ids.erase(ids.begin()); // ADMIN holds the key: never deleted
        ASSERT_GE(ids.size(), 3u);
        const auto copied = std::find_if(ids.begin(), ids.end(), [&](const std::string& id) {
            return std::count_if(file.begin(), file.end(),
                                 [&](const UserRec& r) { return qvl::FieldText(r.userId) == id; }) > 1;
        });
        const std::string key = "K" + std::to_string(trial);
        struct Step {
            std::string id;
            bool isDelete;
        };
        std::vector<Step> steps;
        if (copied != ids.end()) {
            steps = {{*copied, false}, {*copied, true}};
            ++ofCopied;
        } else {
            std::shuffle(ids.begin() + 2, ids.end(), random);
            steps = {{ids[2], false}, {ids[0], true}, {ids[1], true}};
        }

        StartGate gate;
        std::string command = Quoted(kOtherAdminPath) + " " + Quoted(path_) + " gate:" + gate.name();
        for (const Step& s : steps) command += s.isDelete ? " delete:" + s.id : " add:" + s.id + ":" + key;
        Child admin(command);
        ASSERT_TRUE(gate.WaitReady(1));
        gate.Open();
        // The moment is taken from the change's answer, among the deletes.
        while (admin.Output().find('\n') == std::string::npos && !admin.Ended()) Sleep(0);
        const ULONGLONG changedAt = GetTickCount64();
        if (trial == 0) {
            ASSERT_EQ(admin.Wait(), 0) << admin.Output();
            window = static_cast<DWORD>(GetTickCount64() - changedAt) + 1;
        } else {
            Sleep(std::uniform_int_distribution<DWORD>(0, window)(random));
            // The window follows the runs, so that most kills land inside one.
            if (admin.Kill()) {
                ++killed;
                window += window / 8 + 1;
            } else {
                window -= window / 4;
            }
        }

        // Steps answered are done; the first one unanswered may be done or not.
        Reopen();
        const std::vector<std::string> said = Lines(admin.Output());
        const std::vector<UserRec> now = ReadUserFile(path_);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            const bool answered = i < said.size(), half = i == said.size();
            if (!answered && !half) break;
            const UserRec* first = FirstWithId(now, s.id);
            if (s.isDelete) {
                if (answered) {
                    EXPECT_EQ(said[i], "deleted") << s.id;
                }
                if (answered || !first) {
                    model.Gone(s.id);
                    ++deleted;
                }
                inHand += half && first ? 1 : 0;
            } else {
                UserRec after = model.Of(s.id);
                const bool adds = AddKey(after, key);
                if (answered) {
                    EXPECT_EQ(said[i], adds ? "stored" : "unchanged") << s.id;
                }
                if (answered || (first && SameBytes(PlainBytes(*first), PlainBytes(after)))) model.Change(after);
            }
        }
        ASSERT_NO_FATAL_FAILURE(model.ExpectIn(now));
        EXPECT_EQ(ReadBytes(path_).size() % 400, 0u);
        withCopies += static_cast<int>(now.size()) - static_cast<int>(model.LiveCount());

        // Every other trial more copies, of the shape deletes stopped right
        // after moving an account leave: its record again, right behind it,
        // once or, after several such stops, more often.
        if (random() % 2) {
            const std::vector<std::string> live = model.LiveInOrder();
            const std::vector<UserRec> inFile = ReadUserFile(path_);
            const UserRec* first = FirstWithId(inFile, live[1 + random() % (live.size() - 1)]);
            ASSERT_NE(first, nullptr);
            const std::size_t at = static_cast<std::size_t>(first - inFile.data()) * 400;
            std::string bytes = ReadBytes(path_);
            const std::string copy = bytes.substr(at, 400);
            for (unsigned k = 1 + random() % 3; k > 0; --k) bytes.insert(at + 400, copy);
            WriteBytes(path_, bytes);
        }
        // New accounts at the end, behind whatever copies the file holds.
        if (model.LiveCount() < static_cast<std::size_t>(accounts / 2 + 4)) {
            std::vector<UserRec> more;
            for (int i = 0; i < accounts / 2; ++i) more.push_back(fresh());
            for (const UserRec& r : more) model.Add(r);
            WriteBytes(path_, ReadBytes(path_) + ScrambledBytes(more));
        }
    }
    std::printf(
        "figures: delete kills: %d kills in %d runs of a change and deletes, the first not killed (%d "
        "of an account standing more than once), the window ending at %u ms; %d accounts deleted, %d "
        "deletes stopped with the account still there; copies in the file, summed over the trials: %d; "
        "no account lost or back\n",
        killed, trials_ + 1, ofCopied, static_cast<unsigned>(window), deleted, inHand, withCopies);
}

TEST_F(KillTrials, AnImportKilledAnywhereLeavesAllItsAccountsOrNone) {
    std::mt19937 random = Moments("import kills");
    const int accounts = RunSize("QVL_KILL_IMPORT", 100);
    WriteUserFile(path_, {Account("ADMIN", "ADMINPW", 1, {"USER MAINTENANCE"}), Account("ALICE", "PW", 2)});
    const std::vector<UserRec> before = ReadUserFile(path_);
    const std::string beforeBytes = ReadBytes(path_), csv = path_ + ".csv", journal = path_ + ".jnl";
    std::string lines;
    for (int i = 0; i < accounts; ++i) lines += "IMP" + std::to_string(10000 + i).substr(1) + ",Backup\n";
    WriteBytes(csv, lines);
    const std::string command =
        Quoted(kQvladmDistPath) + " --file " + Quoted(path_) + " --as ADMIN --password-stdin import " + Quoted(csv);
    auto journalThere = [&] { return GetFileAttributesA(journal.c_str()) != INVALID_FILE_ATTRIBUTES; };

    // The kills fall around the import's change: from the moment its
    // journal appears, within twice as long as the first run's change lasted.
    DWORD window = 0;
    int killed = 0, all = 0, none = 0;
    for (int trial = 0; trial <= trials_; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        WriteBytes(path_, beforeBytes);
        std::optional<SharedLock> lock(std::in_place, kSettingsLock); // as Reopen
        Child import(command, {std::string("ADMINPW\n"), true});
        while (!journalThere() && !import.Ended()) Sleep(0);
        const ULONGLONG began = GetTickCount64();
        if (trial == 0) {
            while (journalThere()) Sleep(0);
            window = static_cast<DWORD>(GetTickCount64() - began) + 1;
            ASSERT_EQ(import.Wait(), 0) << import.Errors();
        } else {
            Sleep(std::uniform_int_distribution<DWORD>(0, 2 * window)(random));
            killed += import.Kill() ? 1 : 0;
        }
        lock.reset();
        Reopen();
        const std::vector<UserRec> now = ReadUserFile(path_);
        ASSERT_TRUE(now.size() == before.size() || now.size() == before.size() + accounts)
            << now.size() - before.size() << " of " << accounts << " accounts were imported";
        ++(now.size() == before.size() ? none : all);
        for (std::size_t i = 0; i < now.size(); ++i) {
            UserRec expected = i < before.size() ? before[i] : qvl::MakeNewUserRec(qvl::FieldText(now[i].userId));
            if (i == 0) expected.lastLogin = now[0].lastLogin; // the sign-in's stamp
            if (i >= before.size()) {
                EXPECT_EQ(qvl::FieldText(now[i].userId), "IMP" + std::to_string(10000 + i - before.size()).substr(1));
                qvl::AddKey(expected, "BACKUP");
            }
            EXPECT_TRUE(SameBytes(PlainBytes(now[i]), PlainBytes(expected))) << "record " << i;
        }
    }
    std::printf(
        "figures: import kills: %d imports of %d accounts killed at most %u ms after their change began "
        "(it takes about half as long); %d left all accounts, %d none; never some\n",
        killed, accounts, static_cast<unsigned>(window), all - 1, none);
}

TEST_F(KillTrials, AHolderKilledWhileAnotherWaitsHandsTheFileOverAtOnce) {
    std::mt19937 random = Moments("holder kills");
    WriteUserFile(path_, {Account("ADMIN", "PW", 1, {"USER MAINTENANCE"}), Account("ALICE", "PW", 2, {"Backup"})});
    const std::string before = ReadBytes(path_);
    Library lib(SettingsNaming(path_).c_str());
    const auto testKeys = lib.Export<PFN_QvlTestKeys>("QvlTestKeys");
    ASSERT_NE(testKeys, nullptr);
    std::vector<ULONGLONG> delays;
    for (int trial = 0; trial < trials_; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        FileHolder holder(path_, 60000);
        std::atomic<ULONGLONG> answeredAt{0};
        int result = -1;
        unsigned short mask = 0;
        Driver d([] {}); // "User file is locked." would fail the test
        std::thread waiter([&] {
            result = testKeys("ALICE", "Backup", &mask);
            answeredAt = GetTickCount64();
        });
        // Well inside the five seconds the waiter tries before it asks.
        Sleep(std::uniform_int_distribution<DWORD>(20, 1500)(random));
        EXPECT_EQ(answeredAt, 0u) << "answered while the file was held";
        const ULONGLONG killedAt = GetTickCount64();
        holder.Kill();
        waiter.join();
        d.Finish();
        EXPECT_EQ(result, 1);
        EXPECT_EQ(mask, 1);
        delays.push_back(answeredAt - killedAt);
    }
    EXPECT_TRUE(SameBytes(ReadBytes(path_), before));
    std::sort(delays.begin(), delays.end());
    std::printf(
        "figures: holder kills: %d holders killed while another waited; answered %llu ms after the kill "
        "at the median, %llu ms at the most\n",
        trials_, delays.empty() ? 0ull : delays[delays.size() / 2], delays.empty() ? 0ull : delays.back());
}

TEST_F(KillTrials, AFirstSignInKilledAnywhereLeavesNoUserFileOrAWholeOne) {
    // On a fresh installation the sign-in first makes the user file. The
    // moments that matter are few, early and short: more trials, moments
    // of a few milliseconds from the start, in microseconds.
    random_ = Moments("first sign-in kills");
    const std::string bootstrap = ScrambledBytes({qvl::MakeBootstrapRec()});
    const int trials = 3 * trials_;
    const std::string fresh = path_ + ".new";
    int none = 0, halfMade = 0, whole = 0;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        DeleteFileA(path_.c_str());
        DeleteFileA(fresh.c_str());
        StartGate gate;
        Child signer(Signer(path_, gate, "login SUPERVISOR 1 WRONGPW"));
        ASSERT_TRUE(gate.WaitReady(1));
        LARGE_INTEGER perSecond, now;
        QueryPerformanceFrequency(&perSecond);
        QueryPerformanceCounter(&now);
        const LONGLONG until =
            now.QuadPart + perSecond.QuadPart * std::uniform_int_distribution<int>(0, 3000)(random_) / 1000000;
        gate.Open();
        while (QueryPerformanceCounter(&now) && now.QuadPart < until) {}
        signer.Kill();
        if (!Exists(path_)) {
            ++(Exists(fresh) ? halfMade : none);
            continue;
        }
        Reopen();
        EXPECT_TRUE(SameBytes(ReadBytes(path_), bootstrap))
            << "a user file without its bootstrap account locks everybody out";
        ++whole;
    }
    std::printf(
        "figures: first sign-in kills: %d kills: %d before the user file was begun, %d while it was "
        "being made, %d after; no user file left empty\n",
        trials, none, halfMade, whole);
}
