// The user file object and the operations on its records, linked directly
// (with the fault switches): real files, other processes holding the file, a
// face that keeps what it is told.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "qvl_build_settings.h"
#include "support/faces.h"
#include "support/files.h"
#include "support/library.h"
#include "support/processes.h"
#include "support/readfault.h"
#include "support/records.h"
#include "userstore/changejournal.h"
#include "userstore/process.h"
#include "userstore/recordblocks.h"
#include "userstore/releasesignal.h"
#include "userstore/store.h"
#include "userstore/text.h"

using namespace qvltest;
using qvl::StoreStatus;
using qvl::UserRec;

namespace {

// Only the resolving runs under the given settings. The tests ask for the result afterwards,
// through UserFilePath and ProcessUserFile, so it has to be kept from one resolving to the next.
void ResolveWith(const char* settings) {
    WithSettings(settings, [] { qvl::ResolveUserFilePath(); });
}

// Gives each test a path in a scratch folder, a face that records what it is told, and three
// sample records with one, two and no keys. SetUp creates no user file, so a test starts by
// writing the one it needs or by relying on its absence. The UserFile objects are locals of the
// test bodies and are gone before the face they report to.
class UserFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = ScratchDir();
        path_ = dir_ + "users.dat";
    }

    // Gives an object that is not yet open. The path is read at the call, so a test that wants
    // another one must change path_ first, as the test of the missing folder does.
    qvl::UserFile File() { return qvl::UserFile(path_.c_str(), face_); }
    // Uses EXPECT because a gtest ASSERT returns without a value and cannot stand in a function
    // that returns one. After a failure the caller therefore still gets the object, unopened.
    qvl::UserFile Open() {
        qvl::UserFile f = File();
        EXPECT_EQ(f.Open(qvl::FileAccess::ReadWrite).status, StoreStatus::Found) << "cannot open " << path_;
        return f;
    }
    // The face was told of one file error, with this code.
    void ExpectToldOnce(unsigned long error) {
        // Compares the whole list, so a second message, another path or another code fails as
        // well. The face is then cleared, which lets a test go on to expect silence or the next
        // single message.
        EXPECT_EQ(face_.errors, (std::vector<RecordingFace::Told>{{path_, error}}));
        face_.Clear();
    }

    std::string dir_;
    std::string path_;
    RecordingFace face_;
    const UserRec alice_ = MakeRec("ALICE", "SECRET1", {"OPEN DATABASE"});
    const UserRec bob_ = MakeRec("BOB", "SECRET2", {"BACKUP", "RESTORE"});
    const UserRec carol_ = MakeRec("CAROL", "SECRET3");
};

} // namespace

// ---------------------------------------------------------------------------
// Where the user file lies
// ---------------------------------------------------------------------------

TEST(UserFilePathSetting, FollowsTheSettingsFileOrFallsBackToTheWindowsDirectory) {
    const std::string def = DefaultUserFilePath();
    // Three characters of drive and root plus 252 make 255, the longest value that is still taken.
    // The next test uses 256.
    const std::string longest = "Z:\\" + std::string(252, 'x'); // 255 characters
    struct Case {
        const char* what;
        bool hasFile;
        std::string settings;
        std::string expected;
    } cases[] = {
        {"no settings file", false, "", def},
        {"empty settings file", true, "", def},
        {"section without the key", true, "[Quorvel]\r\nOther=1\r\n", def},
        {"empty value", true, SettingsNaming(""), def},
        {"key in another section", true, "[Elsewhere]\r\nUserFile=Z:\\x.dat\r\n", def},
        {"full path used as written", true, SettingsNaming("Z:\\data\\Users Here.dat"), "Z:\\data\\Users Here.dat"},
        {"relative path kept relative", true, SettingsNaming("sub\\u.dat"), "sub\\u.dat"},
        {"255 characters fit", true, SettingsNaming(longest), longest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A missing settings file and an empty one are different cases, so the first passes
        // kNoSettingsFile and not an empty text.
        ResolveWith(c.hasFile ? c.settings.c_str() : kNoSettingsFile);
        EXPECT_EQ(qvl::UserFilePath(), c.expected);
        // The object for the whole process must follow each new resolving too. Were it to keep the
        // path it had first, the second row with another path would fail.
        EXPECT_EQ(qvl::ProcessUserFile().Path(), c.expected);
    }
}

TEST(UserFilePathSetting, AValueTooLongForAPathIsNotCutIntoAnotherPath) {
    const std::string dir = ScratchDir();
    // The name is filled up to 256 characters inside the scratch folder, so that its first 255
    // would be a usable path. Code that cut the value would really create a file there, and the
    // last check would find it.
    const std::string tooLong = dir + std::string(256 - dir.size(), 'a'); // 256 characters
    ResolveWith(SettingsNaming(tooLong).c_str());
    EXPECT_STREQ(qvl::UserFilePath(), "");

    RecordingFace face;
    qvl::UserFile file(qvl::UserFilePath(), face);
    EXPECT_EQ(qvl::CheckUserFile(file).status, StoreStatus::FileError);
    EXPECT_EQ(file.Open(qvl::FileAccess::Read).status, StoreStatus::FileError);
    // Each of the two operations tells the face once, with the empty path and code 0, as no system
    // error stands behind the refusal.
    EXPECT_EQ(face.errors, (std::vector<RecordingFace::Told>{{"", 0}, {"", 0}}));
    EXPECT_FALSE(Exists(tooLong.substr(0, 255))) << "a file was created under the cut name";
}

TEST(UserFilePathSetting, ARelativePathIsResolvedAtEachOpen) {
    // The second folder is the first one's neighbour: the ".." leads out of a and into b.
    const std::string a = ScratchDir() + "a\\", b = a + "..\\b\\";
    CreateDirectoryA(a.c_str(), nullptr);
    CreateDirectoryA(b.c_str(), nullptr);
    // The current directory belongs to the whole process, so it is saved here and put back at the
    // end. The checks in between are EXPECTs, which carry on after a failure and so still reach
    // that last line.
    char saved[MAX_PATH];
    GetCurrentDirectoryA(sizeof saved, saved);
    RecordingFace face;
    qvl::UserFile file("users.dat", face);

    SetCurrentDirectoryA(a.c_str());
    EXPECT_EQ(qvl::CheckUserFile(file).status, StoreStatus::Stored);
    EXPECT_TRUE(Exists(a + "users.dat"));
    EXPECT_EQ(file.Open(qvl::FileAccess::Read).status, StoreStatus::Found);
    file.Close();

    SetCurrentDirectoryA(b.c_str());
    // The same object, opened again after the directory changed, must look in b, where there is no
    // user file. Had it kept the full path from its first open, it would find the one in a.
    EXPECT_EQ(file.Open(qvl::FileAccess::Read).error, static_cast<unsigned>(ERROR_FILE_NOT_FOUND))
        << "the file of another folder was opened";
    SetCurrentDirectoryA(saved);
}

// ---------------------------------------------------------------------------
// Creation with the bootstrap account
// ---------------------------------------------------------------------------

TEST_F(UserFile, CheckCreatesAMissingFileHoldingOnlyTheBootstrapRecord) {
    ASSERT_FALSE(Exists(path_));
    qvl::UserFile file = File();
    EXPECT_EQ(qvl::CheckUserFile(file).status, StoreStatus::Stored);
    EXPECT_EQ(qvl::CheckUserFile(file).status, StoreStatus::Found) << "made once";

    const std::string bytes = ReadBytes(path_);
    ASSERT_EQ(bytes.size(), 400u);
    // Bytes 380 to 383 of a record are lastLogin, the seed its scrambling depends on. It has to be
    // readable before the rest can be unscrambled, and in the bootstrap record it is zero.
    EXPECT_EQ(bytes.substr(380, 4), std::string(4, '\0')) << "lastLogin is stored plain";
    const std::vector<UserRec> recs = ReadUserFile(path_);
    ASSERT_EQ(recs.size(), 1u);
    // Starts as all zeros, which supply the terminators that the copies below leave out. The
    // comparison covers the whole record, so the fields not named here must be zero as well.
    UserRec expected{};
    std::memcpy(expected.userId, "SUPERVISOR", 10);
    std::memcpy(expected.password, qvl::build::kBootstrapPassword, std::strlen(qvl::build::kBootstrapPassword));
    std::memcpy(expected.keys[0], "USER MAINTENANCE", 16);
    EXPECT_TRUE(SameBytes(PlainBytes(recs[0]), PlainBytes(expected)));
    EXPECT_NE(bytes, PlainBytes(expected)) << "the record is stored scrambled";
    EXPECT_TRUE(face_.Silent());
}

TEST_F(UserFile, CheckWritesOverWhatAStoppedCreationLeftAndMakesTheFileWhole) {
    // A process that died while making the user file leaves at most the file
    // it was writing the record into; the user file itself is not there.
    const std::string fresh = path_ + ".new";
    // The leftovers are an empty file, a piece of 150 bytes and a whole, well-formed record of
    // ALICE. The last matters most: it looks finished, and renaming it into place would give a
    // user file without the bootstrap account.
    for (const std::string& left : {std::string(), std::string(150, 'z'), ScrambledBytes({alice_})}) {
        // The round before made the user file, and with that in place the check would answer Found
        // and leave the leftover alone.
        DeleteFileA(path_.c_str());
        WriteBytes(fresh, left);
        qvl::UserFile file = File();
        EXPECT_EQ(qvl::CheckUserFile(file).status, StoreStatus::Stored);
        EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes({qvl::MakeBootstrapRec()})));
        EXPECT_FALSE(Exists(fresh));
    }
    EXPECT_TRUE(face_.Silent());
}

TEST_F(UserFile, CheckNeverWritesThroughALeftoverThatIsAnotherFilesName) {
    // A name of the new file's that is also another file's (a hard link):
    // the leftover name goes, the other file stays as it was.
    const std::string other = dir_ + "other.dat", fresh = path_ + ".new";
    WriteBytes(other, "another file's bytes");
    // Both names now lead to the same bytes on disk. Opening the leftover and emptying it would
    // destroy other.dat, so the name has to be removed and a new file made under it.
    ASSERT_TRUE(CreateHardLinkA(fresh.c_str(), other.c_str(), nullptr)) << GetLastError();
    qvl::UserFile file = File();
    EXPECT_EQ(qvl::CheckUserFile(file).status, StoreStatus::Stored);
    EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes({qvl::MakeBootstrapRec()})));
    EXPECT_EQ(ReadBytes(other), "another file's bytes");
    EXPECT_FALSE(Exists(fresh));
}

TEST_F(UserFile, CheckRemovesAJournalOfAUserFileThatIsGone) {
    // A change of a one-record file was cut short, its journal left whole;
    // then the file was deleted.
    WriteUserFile(path_, {alice_});
    {
        // Sets up the interrupted change with the journal functions themselves. The record's 400
        // bytes are put into the journal, then the block ends and closes both handles without
        // ending the change, so the journal stays on disk as after a crash.
        qvl::UniqueFile user(
            CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)),
            journal;
        qvl::JournalPlan plan;
        const qvl::ByteRange record{0, 400};
        ASSERT_TRUE(qvl::PlanJournal(400, {&record, 1}, 400, plan));
        ASSERT_EQ(qvl::BeginJournal(user.get(), path_.c_str(), plan, journal), 0u);
    }
    ASSERT_TRUE(Exists(path_ + ".jnl"));
    DeleteFileA(path_.c_str());
    qvl::UserFile file = File();
    EXPECT_EQ(qvl::CheckUserFile(file).status, StoreStatus::Stored);
    EXPECT_FALSE(Exists(path_ + ".jnl"));
    // Opening for writing is the moment when a journal left beside the file would be undone.
    // ALICE's old record covers bytes 0 to 399, so it would replace the whole bootstrap record,
    // which the comparison below would show.
    EXPECT_EQ(file.Open(qvl::FileAccess::ReadWrite).status, StoreStatus::Found);
    file.Close();
    EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes({qvl::MakeBootstrapRec()}))) << "ALICE put back";
}

TEST_F(UserFile, CheckWaitsOutACreationUnderWayInAnotherProcess) {
    const std::string fresh = path_ + ".new";
    WriteBytes(fresh, "");
    // Holds the name the new user file is written under, not the user file, which does not exist
    // yet. The check therefore cannot answer Found, and its first try at making the file meets a
    // sharing violation.
    FileHolder holder(fresh, 1500); // another program writing its new user file
    qvl::UserFile file = File();
    // Made, not a sharing violation: the other creation was waited for.
    EXPECT_EQ(qvl::CheckUserFile(file).status, StoreStatus::Stored);
    EXPECT_TRUE(face_.Silent()) << "waited out silently";
    EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes({qvl::MakeBootstrapRec()})));
}

// The check asks whether something is there, not whether it is a good user file. Neither an empty
// file nor 15 bytes of other text is replaced by a bootstrap record, since that would wipe out
// whatever the contents were.
TEST_F(UserFile, CheckLeavesWhateverExistsAtThePathAlone) {
    for (const std::string& contents : {std::string(), std::string("not a user file")}) {
        WriteBytes(path_, contents);
        qvl::UserFile file = File();
        EXPECT_EQ(qvl::CheckUserFile(file).status, StoreStatus::Found);
        EXPECT_TRUE(SameBytes(ReadBytes(path_), contents));
    }
}

TEST_F(UserFile, CheckReportsAFolderThatDoesNotExist) {
    // Set before File() is called, which takes the path as it is then.
    path_ = dir_ + "missing\\users.dat";
    qvl::UserFile file = File();
    const qvl::StoreResult r = qvl::CheckUserFile(file);
    EXPECT_EQ(r.status, StoreStatus::FileError);
    // Windows tells a missing folder (path not found) from a missing file in an existing folder
    // (file not found). The code reaches the caller and the face unchanged.
    EXPECT_EQ(r.error, static_cast<unsigned>(ERROR_PATH_NOT_FOUND));
    ExpectToldOnce(ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(Exists(dir_ + "missing"));
}

// A directory counts as something that exists, so the check leaves it alone without a message. The
// problem comes up at the open, where Windows answers access denied.
TEST_F(UserFile, ADirectoryAtThePathPassesCheckButCannotBeOpened) {
    ASSERT_TRUE(CreateDirectoryA(path_.c_str(), nullptr));
    qvl::UserFile file = File();
    EXPECT_EQ(qvl::CheckUserFile(file).status, StoreStatus::Found);
    EXPECT_EQ(file.Open(qvl::FileAccess::ReadWrite).status, StoreStatus::FileError);
    ExpectToldOnce(ERROR_ACCESS_DENIED);
}

TEST(UserFileOnFullDisk, ABootstrapRecordThatCannotBeWrittenLeavesNoFileBehind) {
    const std::string fs = SmallFileSystem("create");
    if (fs.empty()) GTEST_SKIP() << "needs root to mount a small file system that can be filled";
    const std::string path = fs + "users.dat";
    // Must come before FillDisk: an existing user file would make the check answer Found without
    // writing, and deleting it later would free space for the record.
    DeleteFileA(path.c_str());
    FillDisk(fs);
    RecordingFace face;
    qvl::UserFile file(path.c_str(), face);
    EXPECT_EQ(qvl::CheckUserFile(file).status, StoreStatus::FileError);
    EXPECT_EQ(face.errors.size(), 1u);
    EXPECT_FALSE(Exists(path)) << "an empty user file would lock every user out";
}

// ---------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------

TEST_F(UserFile, OpenKnowsTheLengthAndShowsItsWaitOnlyWhileItOpens) {
    WriteBytes(path_, ScrambledBytes({alice_, bob_}) + "piece");
    qvl::UserFile f = File();
    ASSERT_EQ(f.Open(qvl::FileAccess::ReadWrite).status, StoreStatus::Found);
    // Two records of 400 bytes and the 5 bytes of "piece": the length is that of the file, not of
    // its whole records.
    EXPECT_EQ(f.Length(), 805u);
    EXPECT_EQ(face_.opensBegun, 1);
    EXPECT_EQ(face_.opensEnded, 1) << "the wait is put back when the open ends";
    EXPECT_TRUE(face_.Silent());
}

TEST_F(UserFile, OpenReportsAMissingFileAndCreatesNothing) {
    qvl::UserFile f = File();
    const qvl::StoreResult r = f.Open(qvl::FileAccess::ReadWrite);
    EXPECT_EQ(r.status, StoreStatus::FileError);
    EXPECT_EQ(r.error, static_cast<unsigned>(ERROR_FILE_NOT_FOUND));
    ExpectToldOnce(ERROR_FILE_NOT_FOUND);
    // The count of ended waits shows that the failing path puts the wait back too, not just the
    // path that opens the file.
    EXPECT_EQ(face_.opensEnded, 1) << "the wait is put back after the message";
    EXPECT_FALSE(Exists(path_));
}

TEST_F(UserFile, OpenReportsAReadOnlyFileThatItCanStillRead) {
    if (GetEnvironmentVariableA("QVL_RUNNING_AS_ROOT", nullptr, 0) > 0)
        GTEST_SKIP() << "as root, Wine opens a read-only file for writing anyway";
    WriteUserFile(path_, {alice_});
    ASSERT_TRUE(SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_READONLY));
    qvl::UserFile f = File();
    EXPECT_EQ(f.Open(qvl::FileAccess::ReadWrite).status, StoreStatus::FileError);
    ExpectToldOnce(ERROR_ACCESS_DENIED);
    // The refusal belongs to the access asked for, not to the file: the same object opens it for
    // reading straight afterwards.
    EXPECT_EQ(f.Open(qvl::FileAccess::Read).status, StoreStatus::Found) << "but it can be read";
    f.Close();
    // Windows does not delete a file marked read-only, so the mark is taken off before the scratch
    // folder is cleared or used again.
    SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(UserFile, ABriefHoldByAnotherProcessIsWaitedOutSilently) {
    WriteUserFile(path_, {alice_});
    // Two seconds lie within one wait window. The 7000 ms hold further down outlasts the first
    // window and ends in the second, so the two tests together bound the length of a window from
    // both sides.
    FileHolder holder(path_, 2000);
    qvl::UserFile f = File();
    EXPECT_EQ(f.Open(qvl::FileAccess::ReadWrite).status, StoreStatus::Found) << "had once the holder let go";
    EXPECT_TRUE(face_.Silent());
}

TEST_F(UserFile, ALongHoldAsksEachWindowAndCancelEndsLockedWithNothingChanged) {
    WriteUserFile(path_, {alice_, bob_});
    const std::string before = ReadBytes(path_);
    // The face answers Retry once and Cancel after that. Two windows thus run out, and the path is
    // listed twice in face_.locked.
    face_.retries = 1;
    {
        FileHolder holder(path_, 60000);
        qvl::UserFile file = File();
        UserRec stored;
        const qvl::StoreResult r = qvl::ChangeStoredRec(
            file, "ALICE",
            [](UserRec& rec) {
                // Would change the record if it ever ran. The comparison of the bytes at the end
                // shows that nothing of it reached the file.
                rec.failedCount = 1;
                return qvl::Verdict::Store;
            },
            stored);
        EXPECT_EQ(r.status, StoreStatus::Locked);
        EXPECT_FALSE(holder.Done(0)) << "the holder let go too early for this test to mean anything";
    }
    EXPECT_EQ(face_.locked, (std::vector<std::string>{path_, path_}))
        << "Retry must open a fresh window that ends in the question again";
    EXPECT_TRUE(face_.errors.empty()) << "a locked file is no file error";
    // Compared after the block, when the holder is out of scope and no longer keeps others from
    // the file.
    EXPECT_TRUE(SameBytes(ReadBytes(path_), before));
}

TEST_F(UserFile, RetryAfterTheHolderLetGoOpensTheFile) {
    WriteUserFile(path_, {alice_});
    face_.retries = 1;
    FileHolder holder(path_, 7000);
    qvl::UserFile f = File();
    EXPECT_EQ(f.Open(qvl::FileAccess::ReadWrite).status, StoreStatus::Found) << "had in the second window";
    // Asked exactly once: the first window ran out, Retry opened the second, and the file came
    // free during it.
    EXPECT_EQ(face_.locked, std::vector<std::string>{path_});
}

TEST_F(UserFile, ABoundedWaitEndsOnTimeWhileAnotherProcessHoldsTheFileAndAsksNobody) {
    WriteUserFile(path_, {alice_});
    {
        FileHolder holder(path_, 60000);
        // A bound of 0 means a try without waiting. The other two are long enough to contain
        // pauses between tries, and the last pause must be cut to what is left of the bound.
        for (const std::uint32_t bound : {0u, 150u, 600u}) {
            SCOPED_TRACE(bound);
            qvl::UserFile f = File();
            f.WaitAtMost(bound);
            const ULONGLONG start = GetTickCount64();
            EXPECT_EQ(f.Open(qvl::FileAccess::ReadWrite).status, StoreStatus::Locked);
            const ULONGLONG spent = GetTickCount64() - start;
            // The tick count moves in steps of several milliseconds, so a full wait can measure a
            // little short. The 5 is added on the left because the values are unsigned: 0 - 5
            // would wrap to a huge number. For a bound of 600, readings from 595 to 640 pass.
            EXPECT_GE(spent + 5, bound) << "ended before its bound";
            EXPECT_LE(spent, bound + 40) << "waited past its bound";
        }
        EXPECT_TRUE(face_.Silent()) << "nobody is asked whether to wait longer";
    }
    FileHolder brief(path_, 300);
    qvl::UserFile f = File();
    // A bound is a limit, not a fixed delay or a ban on waiting: a hold of 300 ms lies well inside
    // 10 seconds and is waited out as usual.
    f.WaitAtMost(10000);
    EXPECT_EQ(f.Open(qvl::FileAccess::ReadWrite).status, StoreStatus::Found) << "had once the holder let go";
}

// A holder of this machine that lets go wakes a waiter through the file's
// release signal, however long the waiter's pause. Holds of 300 ms first
// make this process's pauses as long (the estimate of how long the file is
// held caps them), so that a waiter left to its pauses would be answered
// up to 300 ms late. The signal only wakes: set over and over by another
// program it never brings the file while the file is held, and with its
// name taken by another kind of object the waiter still has its pauses.
TEST_F(UserFile, AHolderOfThisMachineThatLetsGoWakesAWaiterAndTheSignalNeverGrants) {
    WriteUserFile(path_, {alice_});
    const std::string other = ScratchDir() + "other.dat";
    WriteUserFile(other, {alice_});
    // The file is closed when h goes out of scope, so each call is one complete hold of about ms
    // milliseconds. The ASSERT leaves the lambda alone, not the test.
    auto holdFor = [](const std::string& path, DWORD ms) {
        qvl::UserFile h(path.c_str(), qvl::SilentFace());
        ASSERT_EQ(h.Open(qvl::FileAccess::ReadWrite).status, StoreStatus::Found);
        Sleep(ms);
    };
    for (int i = 0; i < 6; ++i) holdFor(path_, 300);

    char name[qvl::kReleaseSignalNameSize];
    qvl::ReleaseSignalName(path_, name);
    // OpenEventA opens an event that exists and never makes one, so a handle here proves that the
    // holds created it under this name. The open handle also keeps the event alive for the rest of
    // the test.
    const HANDLE flood = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    ASSERT_NE(flood, nullptr) << "the holds made the signal";
    qvl::ReleaseSignalName(other, name);
    // Events and mutexes share one set of names in Windows. While this mutex exists, an event of
    // the same name can be neither created nor opened, and waiters on the other file must do
    // without the signal.
    const HANDLE squatter = CreateMutexA(nullptr, FALSE, name); // before this process looks for it
    ASSERT_NE(squatter, nullptr);

    struct Case {
        const char* what;
        const std::string& path;
        bool flooded;
        ULONGLONG latest; // ms after the holder let go
    } cases[] = {
        {"woken", path_, false, 60},
        {"set over and over meanwhile: the pauses alone", path_, true, 1500},
        {"its name taken: the pauses alone", other, false, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Zero means not yet answered. It is atomic because the waiter's thread writes it while
        // this one reads it.
        std::atomic<ULONGLONG> answeredAt{0};
        std::atomic<bool> stop{false};
        qvl::UserFile holder(c.path.c_str(), qvl::SilentFace());
        // Stands before the threads are started: an ASSERT that returned while a std::thread was
        // still joinable would end the whole program. The holder and the waiter share a process
        // but not a handle, and Windows applies share modes between handles.
        ASSERT_EQ(holder.Open(qvl::FileAccess::ReadWrite).status, StoreStatus::Found);
        std::thread waiter([&] {
            qvl::UserFile w(c.path.c_str(), qvl::SilentFace());
            EXPECT_EQ(w.Open(qvl::FileAccess::ReadWrite).status, StoreStatus::Found);
            answeredAt = GetTickCount64();
        });
        std::thread setter([&] {
            // In the rows without a flood the thread ends at once, so starting and joining it is
            // the same for all rows.
            while (c.flooded && !stop) {
                SetEvent(flood);
                Sleep(1);
            }
        });
        // Long enough for several pauses of up to 300 ms, so the waiter is well into its waiting
        // when the file comes free. In the flooded row the event is set many times meanwhile, and
        // none of that may bring an answer.
        Sleep(800);
        EXPECT_EQ(answeredAt, 0u) << "answered while the file was held";
        // Read before Close, so that the answer cannot be earlier than letGo. The difference below
        // is unsigned and would otherwise wrap.
        const ULONGLONG letGo = GetTickCount64();
        holder.Close();
        waiter.join();
        // Set after the waiter has finished, which keeps the flood going until its answer is in.
        stop = true;
        setter.join();
        // The 60 ms of the first row lie far below a 300 ms pause, so a waiter that merely slept
        // would usually miss them. The 1500 ms of the others leave room for several pauses and the
        // tries between them.
        EXPECT_LE(answeredAt - letGo, c.latest);
    }
    CloseHandle(flood);
    CloseHandle(squatter);
    DeleteFileA(other.c_str());
}

TEST_F(UserFile, ReadersShareTheFileWithReadersOnly) {
    WriteUserFile(path_, {alice_});
    qvl::UserFile first = File(), second = File();
    ASSERT_EQ(first.Open(qvl::FileAccess::Read).status, StoreStatus::Found);
    EXPECT_EQ(second.Open(qvl::FileAccess::Read).status, StoreStatus::Found) << "a second reader at once";
    // Opened with plain Windows calls and no sharing, so that the refusal comes at once as an
    // error code and not after a wait.
    const HANDLE writer =
        CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Kept straight away, since the calls made by the checks that follow may change the thread's
    // last error.
    const DWORD error = GetLastError();
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "no writer while one reads";
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
}

// ---------------------------------------------------------------------------
// Reads and writes at their offsets
// ---------------------------------------------------------------------------

TEST_F(UserFile, ReadsAndWritesGoWhereTheyNameWhateverCameBefore) {
    WriteBytes(path_, std::string(1200, 'a'));
    qvl::UserFile f = Open();
    // Declares bytes 800 to 1201 as the ones that may change and 900 as the shortest length the
    // file may be cut to. The range reaches two bytes past the old end at 1200, which the second
    // write needs.
    ASSERT_EQ(f.BeginChange({800, 402}, 900).status, StoreStatus::Stored);
    EXPECT_EQ(f.Write(800, "tail", 4).status, StoreStatus::Stored);
    // Bytes 1198 to 1201: two replace old ones and two lengthen the file to 1202.
    EXPECT_EQ(f.Write(1198, "end!", 4).status, StoreStatus::Stored);
    EXPECT_EQ(f.Length(), 1202u) << "a write past the end lengthens the file";
    char got[4];
    EXPECT_EQ(f.Read(800, got, 4).status, StoreStatus::Found);
    EXPECT_EQ(std::string(got, 4), "tail");
    EXPECT_EQ(f.Read(0, got, 4).status, StoreStatus::Found);
    EXPECT_EQ(std::string(got, 4), "aaaa") << "not from where the last write ended";
    // Exactly the shortest length declared above, so it is allowed. It also cuts off the "end!"
    // written before.
    EXPECT_EQ(f.SetLength(900).status, StoreStatus::Stored);
    EXPECT_EQ(f.Length(), 900u);
    EXPECT_EQ(f.Finish({StoreStatus::Stored}).status, StoreStatus::Stored);
    // 800 old bytes, the 4 of "tail" and 96 old ones make the 900 the file was cut to.
    EXPECT_EQ(ReadBytes(path_), std::string(800, 'a') + "tail" + std::string(96, 'a'));
    EXPECT_FALSE(Exists(path_ + ".jnl")) << "no change under way, no journal";
}

TEST_F(UserFile, AChangeWritesOnlyWhatItDeclaredAndIsUndoneUnlessItEndsWell) {
    const std::string before(1200, 'a');
    WriteBytes(path_, before);
    qvl::UserFile f = Open();
    // Without a begun change no old bytes have been put aside, so a write could not be undone and
    // is refused.
    EXPECT_EQ(f.Write(0, "x", 1).status, StoreStatus::FileError) << "no change begun";
    ASSERT_EQ(f.BeginChange({400, 400}, 1200).status, StoreStatus::Stored);
    EXPECT_TRUE(Exists(path_ + ".jnl"));
    EXPECT_EQ(f.BeginChange({0, 400}, 1200).status, StoreStatus::FileError) << "one change at a time";
    struct Case {
        const char* what;
        std::uint64_t offset;
        std::size_t n;
        StoreStatus status;
    } cases[] = {
        {"the declared record", 400, 400, StoreStatus::Stored},
        {"a byte before it", 399, 2, StoreStatus::FileError},
        {"a byte behind it", 799, 2, StoreStatus::FileError},
        {"behind the old end", 1200, 400, StoreStatus::Stored},
    };
    const std::string bytes(400, 'b');
    // A write is refused if even one of its bytes lies outside: 399 and 400 for the second row,
    // 799 and 800 for the third. Bytes from 1200 on need no declaring, as there is nothing old to
    // put back there; an undo just cuts them off.
    for (const Case& c : cases) EXPECT_EQ(f.Write(c.offset, bytes.data(), c.n).status, c.status) << c.what;
    EXPECT_EQ(f.SetLength(1000).status, StoreStatus::FileError) << "shorter than declared";
    // Ended by a failure, or not ended at all: the file as it was, no journal.
    EXPECT_EQ(f.Finish({StoreStatus::FileError, ERROR_DISK_FULL}).status, StoreStatus::FileError);
    // The undo has two things to do here: put back bytes 400 to 799 and shorten the file from 1600
    // to 1200.
    EXPECT_EQ(ReadBytes(path_), before);
    EXPECT_FALSE(Exists(path_ + ".jnl"));
    qvl::UserFile g = Open();
    ASSERT_EQ(g.BeginChange({0, 400}, 1200).status, StoreStatus::Stored);
    EXPECT_EQ(g.Write(0, bytes.data(), 400).status, StoreStatus::Stored);
    // Closed without Finish. An unfinished change counts as failed, so a function that returns
    // early leaves the file as it found it.
    g.Close();
    EXPECT_EQ(ReadBytes(path_), before);
    EXPECT_FALSE(Exists(path_ + ".jnl"));
}

TEST_F(UserFile, AReadThatFailsOrComesBackShortIsAFileErrorNeverTheEnd) {
    WriteBytes(path_, std::string(1200, 'a'));
    struct Case {
        const char* fault;
        unsigned long error;
    } cases[] = {{"fail:700", ERROR_NETNAME_DELETED}, {"short:700", 0}}; // a share that drops; one that stops short
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // Set before the file is opened and lifted at the end of the round, so the two faults do
        // not mix.
        const ReadFault fault(c.fault);
        qvl::UserFile f = Open();
        char got[400];
        EXPECT_EQ(f.Read(0, got, sizeof got).status, StoreStatus::Found) << "the bytes before the fault";
        // Asks for bytes 400 to 799, across the fault at 700. In the short case 300 of the 400
        // bytes arrive without an error, and the code is 0. The file has 1200 bytes, so taking
        // this for its end would hide the records behind it.
        const qvl::StoreResult r = f.Read(400, got, sizeof got);
        EXPECT_EQ(r.status, StoreStatus::FileError);
        EXPECT_EQ(r.error, c.error);
        EXPECT_TRUE(face_.Silent()) << "only an operation's end tells the face";
        // Finish hands back the result it was given and is the step that tells the face, so one
        // failure gives one message however many reads came before.
        EXPECT_EQ(f.Finish(r).status, StoreStatus::FileError);
        ExpectToldOnce(c.error);
    }
}

TEST_F(UserFile, AWriteThatFailsIsAFileError) {
    WriteBytes(path_, std::string(800, 'a'));
    qvl::UserFile f = File();
    ASSERT_EQ(f.Open(qvl::FileAccess::Read).status, StoreStatus::Found);
    // Beginning a change works on a file opened for reading, as the journal is a file of its own.
    // The write is then refused by Windows, not by the check of the declared range.
    ASSERT_EQ(f.BeginChange({0, 1}, 800).status, StoreStatus::Stored);
    const qvl::StoreResult r = f.Write(0, "x", 1); // a read-only handle: the write fails for real
    EXPECT_EQ(r.status, StoreStatus::FileError);
    EXPECT_EQ(r.error, static_cast<unsigned>(ERROR_ACCESS_DENIED));
    f.Close();
    EXPECT_EQ(ReadBytes(path_), std::string(800, 'a'));
}

// ---------------------------------------------------------------------------
// Finding and changing records
// ---------------------------------------------------------------------------

TEST_F(UserFile, FindTakesTheFirstMatchIgnoringCase) {
    const UserRec secondAlice = MakeRec("alice", "OTHER");
    WriteUserFile(path_, {bob_, alice_, secondAlice, carol_});
    qvl::UserFile file = File();
    UserRec rec;
    ASSERT_EQ(qvl::FindUserRec(file, "Alice", rec).status, StoreStatus::Found);
    EXPECT_TRUE(SameBytes(PlainBytes(rec), PlainBytes(alice_)));
    // The ID is compared whole apart from case: a blank before or after it, a missing last letter
    // or a longer text that starts like CAROL is no match. The empty ID finds nothing either.
    for (const char* miss : {"ALICE ", " ALICE", "ALIC", "NOBODY", "", "CAROLCAROLC"}) {
        SCOPED_TRACE(miss);
        EXPECT_EQ(qvl::FindUserRec(file, miss, rec).status, StoreStatus::NotFound);
    }
    // The search opened the file itself and must close it again, whether it found the record or
    // not. Left open, it would keep writers out.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(face_.Silent());
}

TEST_F(UserFile, AChangeReplacesOnlyTheRecordItFound) {
    WriteUserFile(path_, {alice_, bob_, carol_});
    UserRec changed = bob_;
    changed.lastLogin = 0x01020304; // a new seed: the record is scrambled afresh
    changed.failedCount = 7;
    qvl::UserFile file = File();
    UserRec stored;
    EXPECT_EQ(qvl::ChangeStoredRec(
                  file, "BOB",
                  [&](UserRec& r) {
                      r = changed;
                      return qvl::Verdict::Store;
                  },
                  stored)
                  .status,
              StoreStatus::Stored);
    const std::string bytes = ReadBytes(path_);
    // Also shows that ALICE and CAROL on either side kept their bytes, as both are compared in
    // their scrambled form.
    EXPECT_TRUE(SameBytes(bytes, ScrambledBytes({alice_, changed, carol_})));
    // The second record starts at 400 and its lastLogin at 780. 0x01020304 is stored with its
    // lowest byte first, as 04 03 02 01.
    EXPECT_EQ(bytes.substr(400 + 380, 4), std::string("\x04\x03\x02\x01", 4));
}

TEST(UserFileOnFullDisk, AnAppendThatCannotBeWrittenIsReportedAndUndone) {
    const std::string fs = SmallFileSystem("append");
    if (fs.empty()) GTEST_SKIP() << "needs root to mount a small file system that can be filled";
    const std::string path = fs + "users.dat";
    // Ten records end 96 bytes short of a 4096-byte page: the next record
    // needs a page that the full disk no longer has.
    std::vector<UserRec> recs;
    // Ten records fill 4000 bytes and the eleventh would end at 4400. Its first 96 bytes still fit
    // into the page the file has, so the write can succeed in part, and that part has to be
    // undone.
    for (int i = 0; i < 10; ++i) recs.push_back(MakeRec(("USER" + std::to_string(i)).c_str(), "PW"));
    WriteUserFile(path, recs);
    FillDisk(fs);
    RecordingFace face;
    qvl::UserFile file(path.c_str(), face);
    UserRec fresh = MakeRec("NEWUSER", "PW");
    bool taken = false;
    const qvl::StoreResult r = qvl::AppendNewUserRecs(file, &fresh, 1, &taken);
    EXPECT_EQ(r.status, StoreStatus::FileError);
    // Compared with the code in the result and not with a fixed one: the caller and the face must
    // be told the same thing.
    EXPECT_EQ(face.errors, (std::vector<RecordingFace::Told>{{path, r.error}}));
    DeleteFileA((fs + "filler").c_str());
    EXPECT_TRUE(SameBytes(ReadBytes(path), ScrambledBytes(recs))) << "the short record must not stay";
}

TEST(UserFileOnFullDisk, AChangeThatCannotBeWrittenIsReported) {
    const std::string fs = SmallFileSystem("update");
    if (fs.empty()) GTEST_SKIP() << "needs root to mount a small file system that can be filled";
    const std::string path = fs + "users.dat";
    // The last record can be found but not written back once the disk is full.
    WriteUserFileWithUnallocatedRecord(path, MakeRec("LASTUSER", "PW"));
    // Filled after the user file is written, since the file itself needs space.
    FillDisk(fs);
    RecordingFace face;
    qvl::UserFile file(path.c_str(), face);
    UserRec stored;
    const qvl::StoreResult r = qvl::ChangeStoredRec(
        file, "LASTUSER",
        [](UserRec& rec) {
            rec.failedCount = 1;
            return qvl::Verdict::Store;
        },
        stored);
    EXPECT_EQ(r.status, StoreStatus::FileError);
    EXPECT_EQ(face.errors.size(), 1u);
    DeleteFileA((fs + "filler").c_str());
}

TEST_F(UserFile, RandomBytesGiveWellDefinedRecords) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 gen(20261222);
    // Ten records and a piece of 123 bytes. The scan must give ten records, yet report the full
    // length of 4123.
    std::string bytes(4000 + 123, '\0');
    for (char& c : bytes) c = static_cast<char>(gen());
    WriteBytes(path_, bytes);

    qvl::UserFile file = File();
    std::vector<UserRec> recs;
    std::uint64_t length = 0;
    ASSERT_EQ(qvl::ScanUserRecs(
                  file, qvl::FileAccess::Read, [&](const UserRec& r) { recs.push_back(r); }, length)
                  .status,
              StoreStatus::Found);
    ASSERT_EQ(recs.size(), 10u);
    EXPECT_EQ(length, bytes.size());
    // Every garbled user ID that could be an account's still finds a record
    // with that ID, the first one; an empty one or one that fills its field
    // without a terminator finds nothing.
    for (const UserRec& r : recs) {
        // One byte more than the field and all zero, so the ID is terminated even when it fills
        // the whole field.
        char id[qvl::kUserIdSize + 1] = {};
        std::memcpy(id, r.userId, qvl::FieldText(r.userId).size());
        UserRec found;
        // A zero in the field's last byte means that the text ended inside the field. An ID
        // without that terminator is treated as damage and is not to be found, even by its own
        // bytes.
        const bool canBeId = id[0] != '\0' && id[qvl::kUserIdSize - 1] == '\0';
        ASSERT_EQ(qvl::FindUserRec(file, id, found).status, canBeId ? StoreStatus::Found : StoreStatus::NotFound)
            << "ID of " << std::strlen(id) << " bytes";
        if (canBeId) {
            // The record found need not be r: an earlier one may have the same ID in other case.
            // So only the IDs are compared, not the records.
            EXPECT_TRUE(qvl::SameText(qvl::FieldText(found.userId), id));
        }
    }
}

// ---------------------------------------------------------------------------
// Files read in blocks of records
// ---------------------------------------------------------------------------

TEST_F(UserFile, AScanSeesEveryWholeRecordWhateverTheBlocks) {
    // Around the ends of the first and second blocks (the second twice the
    // first), with and without a trailing piece shorter than a record.
    constexpr std::size_t b = qvl::RecordBlocks::kFirstBlockRecords;
    // With a first block of b records and a second of 2b, the second ends at 3b. The counts thus
    // stop just before, at and just after the first end, and at and just after the second.
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, b - 1, b, b + 1, 3 * b, 3 * b + 1}) {
        for (const std::size_t tail : {0u, 1u, 399u}) {
            SCOPED_TRACE(std::to_string(n) + " records and " + std::to_string(tail) + " bytes");
            // Numbered, so that a record skipped, repeated or out of order at the seam between two
            // blocks differs from the one expected there.
            const std::vector<UserRec> recs = NumberedRecs(n);
            WriteBytes(path_, ScrambledBytes(recs) + std::string(tail, 'x'));
            qvl::UserFile file = File();
            std::size_t seen = 0;
            bool inOrder = true;
            std::uint64_t length = 0;
            EXPECT_EQ(qvl::ScanUserRecs(
                          file, qvl::FileAccess::Read,
                          [&](const UserRec& r) {
                              // seen < n is tested before recs[seen] is read, which keeps a scan
                              // that delivers too many records from reading past the vector. Once
                              // false, inOrder stays false.
                              inOrder = inOrder && seen < n && SameBytes(PlainBytes(r), PlainBytes(recs[seen]));
                              ++seen;
                          },
                          length)
                          .status,
                      StoreStatus::Found);
            // Needed beside inOrder, which would also be true if the scan stopped early or
            // delivered nothing.
            EXPECT_EQ(seen, n);
            EXPECT_TRUE(inOrder);
            // The trailing piece counts in the length though it gives no record: one record and
            // 399 bytes make 799.
            EXPECT_EQ(length, n * 400 + tail);
        }
    }
}
