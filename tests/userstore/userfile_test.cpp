// The user file layer, linked directly: real files, real message boxes, and
// other processes holding the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "qvl_build_settings.h"
#include "support/driver.h"
#include "support/fixture.h"
#include "userstore/text.h"
#include "userstore/userfile.h"

using namespace qvltest;
using qvl::UserRec;

namespace {

void ResolveWith(const char* settings) {
    WithSettings(settings, [] { qvl::ResolveUserFilePath(); });
}


LONGLONG Position(HANDLE f) {
    LONG high = 0;
    const DWORD low = SetFilePointer(f, 0, &high, FILE_CURRENT);
    return (static_cast<LONGLONG>(high) << 32) | low;
}

class UserFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = ScratchDir();
        path_ = dir_ + "users.dat";
        ResolveWith(SettingsNaming(path_).c_str());
        ASSERT_EQ(qvl::UserFilePath(), path_);
    }

    qvl::UniqueFile Open() {
        qvl::UniqueFile f = qvl::OpenUserFile();
        EXPECT_TRUE(f) << "cannot open " << path_;
        return f;
    }

    std::string dir_;
    std::string path_;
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
        ResolveWith(c.hasFile ? c.settings.c_str() : kNoSettingsFile);
        EXPECT_EQ(qvl::UserFilePath(), c.expected);
    }
}

TEST(UserFilePathSetting, AValueTooLongForAPathIsNotCutIntoAnotherPath) {
    const std::string dir = ScratchDir();
    const std::string tooLong = dir + std::string(256 - dir.size(), 'a'); // 256 characters
    const std::string cutAt255 = tooLong.substr(0, 255);
    ResolveWith(SettingsNaming(tooLong).c_str());
    EXPECT_STREQ(qvl::UserFilePath(), "");

    {
        Driver d(ExpectUserFileError());
        EXPECT_EQ(qvl::CheckUserFile(), 0);
    }
    {
        Driver d(ExpectUserFileError());
        EXPECT_FALSE(qvl::OpenUserFile());
    }
    EXPECT_FALSE(Exists(cutAt255)) << "a file was created under the cut name";
}

TEST(UserFilePathSetting, ARelativePathIsResolvedAtEachOpen) {
    const std::string a = ScratchDir() + "a\\", b = a + "..\\b\\";
    CreateDirectoryA(a.c_str(), nullptr);
    CreateDirectoryA(b.c_str(), nullptr);
    char saved[MAX_PATH];
    GetCurrentDirectoryA(sizeof saved, saved);
    ResolveWith(SettingsNaming("users.dat").c_str());

    SetCurrentDirectoryA(a.c_str());
    EXPECT_EQ(qvl::CheckUserFile(), 1);
    EXPECT_TRUE(Exists(a + "users.dat"));
    EXPECT_TRUE(qvl::OpenUserFile());

    SetCurrentDirectoryA(b.c_str());
    {
        Driver d(ExpectUserFileError());
        EXPECT_FALSE(qvl::OpenUserFile()) << "the file of another folder was opened";
    }
    SetCurrentDirectoryA(saved);
}

// ---------------------------------------------------------------------------
// Creation with the bootstrap account
// ---------------------------------------------------------------------------

TEST_F(UserFile, CheckCreatesAMissingFileHoldingOnlyTheBootstrapRecord) {
    ASSERT_FALSE(Exists(path_));
    EXPECT_EQ(qvl::CheckUserFile(), 1);

    const std::string bytes = ReadBytes(path_);
    ASSERT_EQ(bytes.size(), 400u);
    EXPECT_EQ(bytes.substr(380, 4), std::string(4, '\0')) << "lastLogin is stored plain";
    const std::vector<UserRec> recs = ReadUserFile(path_);
    ASSERT_EQ(recs.size(), 1u);
    UserRec expected{};
    std::memcpy(expected.userId, "SUPERVISOR", 10);
    std::memcpy(expected.password, qvl::build::kBootstrapPassword, std::strlen(qvl::build::kBootstrapPassword));
    std::memcpy(expected.keys[0], "USER MAINTENANCE", 16);
    EXPECT_TRUE(SameBytes(PlainBytes(recs[0]), PlainBytes(expected)));
    EXPECT_NE(bytes, PlainBytes(expected)) << "the record is stored scrambled";
}

TEST_F(UserFile, CheckWritesOverWhatAStoppedCreationLeftAndMakesTheFileWhole) {
    // A process that died while making the user file leaves at most the file
    // it was writing the record into; the user file itself is not there.
    const std::string fresh = path_ + ".new";
    for (const std::string& left : {std::string(), std::string(150, 'z'), ScrambledBytes({alice_})}) {
        DeleteFileA(path_.c_str());
        WriteBytes(fresh, left);
        Driver d([] {}); // nothing to tell anybody
        EXPECT_EQ(qvl::CheckUserFile(), 1);
        d.Finish();
        EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes({qvl::MakeBootstrapRec()})));
        EXPECT_FALSE(Exists(fresh));
    }
}

TEST_F(UserFile, CheckWaitsOutACreationUnderWayInAnotherProcess) {
    const std::string fresh = path_ + ".new";
    WriteBytes(fresh, "");
    FileHolder holder(fresh, 1500); // another program writing its new user file
    Driver d([] {}); // waited out silently
    EXPECT_EQ(qvl::CheckUserFile(), 1);
    d.Finish();
    EXPECT_TRUE(holder.Done(0)) << "the file was made while the other creation was under way";
    EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes({qvl::MakeBootstrapRec()})));
}

TEST_F(UserFile, CheckLeavesWhateverExistsAtThePathAlone) {
    for (const std::string& contents : {std::string(), std::string("not a user file")}) {
        WriteBytes(path_, contents);
        EXPECT_EQ(qvl::CheckUserFile(), 1);
        EXPECT_TRUE(SameBytes(ReadBytes(path_), contents));
    }
}

TEST_F(UserFile, CheckReportsAFolderThatDoesNotExist) {
    ResolveWith(SettingsNaming(dir_ + "missing\\users.dat").c_str());
    Driver d(ExpectUserFileError());
    EXPECT_EQ(qvl::CheckUserFile(), 0);
    d.Finish();
    EXPECT_FALSE(Exists(dir_ + "missing"));
}

TEST_F(UserFile, ADirectoryAtThePathPassesCheckButCannotBeOpened) {
    ASSERT_TRUE(CreateDirectoryA(path_.c_str(), nullptr));
    EXPECT_EQ(qvl::CheckUserFile(), 1);
    Driver d(ExpectUserFileError());
    EXPECT_FALSE(qvl::OpenUserFile());
}

TEST(UserFileOnFullDisk, ABootstrapRecordThatCannotBeWrittenLeavesNoFileBehind) {
    const std::string fs = SmallFileSystem("create");
    if (fs.empty()) GTEST_SKIP() << "needs root to mount a small file system that can be filled";
    const std::string path = fs + "users.dat";
    DeleteFileA(path.c_str());
    FillDisk(fs);
    ResolveWith(SettingsNaming(path).c_str());

    Driver d(ExpectUserFileError());
    EXPECT_EQ(qvl::CheckUserFile(), 0);
    d.Finish();
    EXPECT_FALSE(Exists(path)) << "an empty user file would lock every user out";
}

// ---------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------

TEST_F(UserFile, OpenGivesTheFileAtOffsetZeroAndPutsTheCursorBack) {
    WriteUserFile(path_, {alice_, bob_});
    const HCURSOR cross = LoadCursorA(nullptr, IDC_CROSS);
    SetCursor(cross);
    qvl::UniqueFile f = Open();
    EXPECT_EQ(GetCursor(), cross);
    EXPECT_EQ(Position(f.get()), 0);
}

TEST_F(UserFile, OpenReportsAMissingFileAndCreatesNothing) {
    const HCURSOR cross = LoadCursorA(nullptr, IDC_CROSS);
    SetCursor(cross);
    {
        Driver d(ExpectUserFileError());
        EXPECT_FALSE(qvl::OpenUserFile());
    }
    EXPECT_EQ(GetCursor(), cross);
    EXPECT_FALSE(Exists(path_));
}

TEST_F(UserFile, OpenReportsAReadOnlyFile) {
    if (GetEnvironmentVariableA("QVL_RUNNING_AS_ROOT", nullptr, 0) > 0)
        GTEST_SKIP() << "as root, Wine opens a read-only file for writing anyway";
    WriteUserFile(path_, {alice_});
    ASSERT_TRUE(SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_READONLY));
    Driver d(ExpectUserFileError());
    EXPECT_FALSE(qvl::OpenUserFile());
    d.Finish();
    SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadUserFile(path_).size(), 1u);
}

TEST_F(UserFile, ABriefHoldByAnotherProcessIsWaitedOutSilently) {
    WriteUserFile(path_, {alice_});
    FileHolder holder(path_, 2000);
    Driver d([] {}); // any message box would be a failure
    qvl::UniqueFile f = qvl::OpenUserFile();
    EXPECT_TRUE(f);
    EXPECT_TRUE(holder.Done(kWaitMs));
}

TEST_F(UserFile, ALongHoldAsksAndCancelGivesUpWithNothingChanged) {
    WriteUserFile(path_, {alice_, bob_});
    const std::string before = ReadBytes(path_);
    const HCURSOR cross = LoadCursorA(nullptr, IDC_CROSS);
    SetCursor(cross);
    int questions = 0;
    {
        FileHolder holder(path_, 60000);
        Driver d([&] {
            for (int answer : {IDRETRY, IDCANCEL}) {
                const MessageBoxInfo box = WaitForMessageBox();
                ++questions;
                EXPECT_EQ(box.text, "User file is locked.");
                EXPECT_EQ(box.icon, BoxIcon::Information);
                EXPECT_EQ(box.ButtonTexts(), "&Retry|Cancel");
                EXPECT_EQ(box.DefaultButton(), IDRETRY);
                EXPECT_EQ(box.owner, nullptr);
                if (box.hwnd) Press(box.hwnd, answer);
            }
        });
        EXPECT_FALSE(qvl::OpenUserFile());
        d.Finish();
        EXPECT_FALSE(holder.Done(0)) << "the holder let go too early for this test to mean anything";
    } // the holder ends here
    EXPECT_EQ(questions, 2) << "Retry must open a fresh window that ends in the question again";
    EXPECT_EQ(GetCursor(), cross);
    EXPECT_TRUE(SameBytes(ReadBytes(path_), before));
}

TEST_F(UserFile, RetryAfterTheHolderLetGoOpensTheFile) {
    WriteUserFile(path_, {alice_});
    FileHolder holder(path_, 7000);
    Driver d([&] {
        const MessageBoxInfo box = WaitForMessageBox();
        EXPECT_EQ(box.text, "User file is locked.");
        EXPECT_TRUE(holder.Done(kWaitMs));
        if (box.hwnd) Press(box.hwnd, IDRETRY);
    });
    EXPECT_TRUE(qvl::OpenUserFile());
}

// ---------------------------------------------------------------------------
// Records: reading, finding, rewriting, appending, replacing
// ---------------------------------------------------------------------------

TEST_F(UserFile, ReadStopsAtTheEndAndBeforeATrailingPiece) {
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t records;
    } cases[] = {
        {"empty file", "", 0},
        {"two records and 200 bytes", ScrambledBytes({alice_, bob_}) + std::string(200, 'z'), 2},
        {"399 bytes", ScrambledBytes({alice_}).substr(0, 399), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(path_, c.bytes);
        qvl::UniqueFile f = Open();
        UserRec rec;
        std::size_t n = 0;
        while (qvl::ReadUserRec(f.get(), rec)) {
            if (n == 0 && c.records > 0) {
                EXPECT_TRUE(SameBytes(PlainBytes(rec), PlainBytes(alice_)));
            }
            ++n;
        }
        EXPECT_EQ(n, c.records);
        EXPECT_EQ(qvl::ReadUserRec(f.get(), rec), 0) << "a read after the end";
    }
}

TEST_F(UserFile, FindTakesTheFirstMatchIgnoringCaseAndLeavesThePositionPastIt) {
    UserRec secondAlice = MakeRec("alice", "OTHER");
    WriteUserFile(path_, {bob_, alice_, secondAlice, carol_});
    qvl::UniqueFile f = Open();
    UserRec rec;
    ASSERT_EQ(qvl::FindUserRec(f.get(), "Alice", rec), 1);
    EXPECT_TRUE(SameBytes(PlainBytes(rec), PlainBytes(alice_)));
    EXPECT_EQ(Position(f.get()), 800);

    struct Miss {
        const char* id;
    } misses[] = {{"ALICE "}, {" ALICE"}, {"ALIC"}, {"NOBODY"}, {""}, {"CAROLCAROLC"}};
    for (const Miss& m : misses) {
        SCOPED_TRACE(m.id);
        SetFilePointer(f.get(), 0, nullptr, FILE_BEGIN);
        EXPECT_EQ(qvl::FindUserRec(f.get(), m.id, rec), 0);
    }
}

TEST_F(UserFile, RewriteReplacesOnlyTheRecordJustFound) {
    WriteUserFile(path_, {alice_, bob_, carol_});
    UserRec changed = bob_;
    changed.lastLogin = 0x01020304; // a new seed: the record is scrambled afresh
    changed.failedCount = 7;
    {
        qvl::UniqueFile f = Open();
        UserRec rec;
        ASSERT_EQ(qvl::FindUserRec(f.get(), "BOB", rec), 1);
        EXPECT_EQ(qvl::RewriteUserRec(f.get(), changed), 1);
        EXPECT_EQ(Position(f.get()), 800);
    }
    const std::string bytes = ReadBytes(path_);
    EXPECT_TRUE(SameBytes(bytes, ScrambledBytes({alice_, changed, carol_})));
    EXPECT_EQ(bytes.substr(400 + 380, 4), std::string("\x04\x03\x02\x01", 4));
}

TEST_F(UserFile, AFailedWriteIsReportedToTheCaller) {
    WriteUserFile(path_, {alice_});
    const std::string before = ReadBytes(path_);
    // A handle without write access: every write fails for real.
    qvl::UniqueFile f(CreateFileA(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(f);
    UserRec rec;
    ASSERT_EQ(qvl::FindUserRec(f.get(), "ALICE", rec), 1);
    EXPECT_EQ(qvl::RewriteUserRec(f.get(), bob_), 0);
    EXPECT_EQ(qvl::AppendUserRec(f.get(), bob_), 0);
    EXPECT_EQ(qvl::WriteUserRec(f.get(), bob_), 0);
    f.Close();
    EXPECT_TRUE(SameBytes(ReadBytes(path_), before));
}

TEST_F(UserFile, AppendAddsAfterTheLastWholeRecord) {
    struct Case {
        const char* what;
        std::string tail;
    } cases[] = {{"whole records", ""}, {"a trailing piece", std::string(123, 'q')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(path_, ScrambledBytes({alice_, bob_}) + c.tail);
        {
            qvl::UniqueFile f = Open();
            EXPECT_EQ(qvl::AppendUserRec(f.get(), carol_), 1);
        }
        EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes({alice_, bob_, carol_})));
    }
}

TEST(UserFileOnFullDisk, AShortAppendIsReportedToTheCaller) {
    const std::string fs = SmallFileSystem("append");
    if (fs.empty()) GTEST_SKIP() << "needs root to mount a small file system that can be filled";
    const std::string path = fs + "users.dat";
    // Ten records end 96 bytes short of a 4096-byte page: the next record
    // needs a page that the full disk no longer has.
    std::vector<UserRec> recs;
    for (int i = 0; i < 10; ++i) recs.push_back(MakeRec(("USER" + std::to_string(i)).c_str(), "PW"));
    WriteUserFile(path, recs);
    FillDisk(fs);
    ResolveWith(SettingsNaming(path).c_str());
    {
        qvl::UniqueFile f = qvl::OpenUserFile();
        ASSERT_TRUE(f);
        EXPECT_EQ(qvl::AppendUserRec(f.get(), MakeRec("NEWUSER", "PW")), 0);
    }
    DeleteFileA((fs + "filler").c_str());
    EXPECT_EQ(ReadUserFile(path).size(), 10u) << "the short record must not read as a record";
}

TEST(UserFileOnFullDisk, AChangeThatCannotBeWrittenIsReported) {
    const std::string fs = SmallFileSystem("update");
    if (fs.empty()) GTEST_SKIP() << "needs root to mount a small file system that can be filled";
    const std::string path = fs + "users.dat";
    // The last record can be found but not written back once the disk is full.
    const UserRec last = MakeRec("LASTUSER", "PW");
    WriteUserFileWithUnallocatedRecord(path, last);
    FillDisk(fs);
    ResolveWith(SettingsNaming(path).c_str());

    UserRec stored;
    Driver d(ExpectUserFileError());
    EXPECT_EQ(qvl::ChangeStoredRec(
                  "LASTUSER",
                  [](UserRec& r) {
                      r.failedCount = 1;
                      return qvl::Verdict::Store;
                  },
                  stored),
              qvl::UpdateResult::Failed);
    d.Finish();
    DeleteFileA((fs + "filler").c_str());
}

TEST_F(UserFile, RandomBytesGiveWellDefinedRecords) {
    std::mt19937 gen(20261222);
    std::string bytes(4000 + 123, '\0');
    for (char& c : bytes) c = static_cast<char>(gen());
    WriteBytes(path_, bytes);

    qvl::UniqueFile f = Open();
    std::vector<UserRec> recs;
    UserRec rec;
    while (qvl::ReadUserRec(f.get(), rec)) recs.push_back(rec);
    ASSERT_EQ(recs.size(), 10u);
    // Every garbled user ID that could be an account's still finds a record
    // with that ID, the first one; an empty one or one that fills its field
    // without a terminator finds nothing.
    for (const UserRec& r : recs) {
        char id[qvl::kUserIdSize + 1] = {};
        std::memcpy(id, r.userId, qvl::FieldText(r.userId).size());
        SetFilePointer(f.get(), 0, nullptr, FILE_BEGIN);
        UserRec found;
        const bool canBeId = id[0] != '\0' && id[qvl::kUserIdSize - 1] == '\0';
        ASSERT_EQ(qvl::FindUserRec(f.get(), id, found), canBeId ? 1 : 0) << "ID of " << std::strlen(id) << " bytes";
        if (canBeId) {
            EXPECT_TRUE(qvl::SameText(qvl::FieldText(found.userId), id));
        }
    }
}

// ---------------------------------------------------------------------------
// Files read in blocks of 163 records
// ---------------------------------------------------------------------------

TEST_F(UserFile, AScanSeesEveryWholeRecordWhateverTheBlocks) {
    // Around the first and second block boundaries, with and without a
    // trailing piece shorter than a record.
    for (const std::size_t n : {0u, 1u, 162u, 163u, 164u, 326u, 327u, 400u}) {
        for (const std::size_t tail : {0u, 1u, 399u}) {
            SCOPED_TRACE(std::to_string(n) + " records and " + std::to_string(tail) + " bytes");
            const std::vector<UserRec> recs = NumberedRecs(n);
            WriteBytes(path_, ScrambledBytes(recs) + std::string(tail, 'x'));
            qvl::UniqueFile f = Open();
            std::size_t seen = 0;
            bool inOrder = true;
            EXPECT_TRUE(qvl::ForEachUserRec(f.get(), [&](const UserRec& r) {
                inOrder = inOrder && seen < n && SameBytes(PlainBytes(r), PlainBytes(recs[seen]));
                ++seen;
                return true;
            })) << "the end of the file was not reached";
            EXPECT_EQ(seen, n);
            EXPECT_TRUE(inOrder);
        }
    }
}

TEST_F(UserFile, AScanCanStopAtAnyRecord) {
    WriteUserFile(path_, NumberedRecs(200));
    qvl::UniqueFile f = Open();
    std::size_t seen = 0;
    EXPECT_FALSE(qvl::ForEachUserRec(f.get(), [&](const UserRec&) { return ++seen < 164; }));
    EXPECT_EQ(seen, 164u);
}
