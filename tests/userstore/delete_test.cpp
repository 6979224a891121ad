// Deleting a record and changing a record as it is stored now, linked
// directly against the user file code built with the write fault switch.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "support/driver.h"
#include "support/fixture.h"
#include "userstore/text.h"
#include "userstore/userfile.h"

using namespace qvltest;
using qvl::DeleteResult;
using qvl::UpdateResult;
using qvl::UserRec;

namespace {

UserRec Rec(const char* userId, const char* password, std::int32_t lastLogin,
            std::initializer_list<const char*> keys = {}) {
    UserRec rec = MakeRec(userId, password, keys);
    rec.lastLogin = lastLogin; // a seed of its own: every record is scrambled differently
    return rec;
}

std::vector<UserRec> Without(std::vector<UserRec> recs, std::size_t index) {
    recs.erase(recs.begin() + static_cast<std::ptrdiff_t>(index));
    return recs;
}

class DeleteAndChange : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ScratchDir() + "users.dat";
        WithSettings(SettingsNaming(path_).c_str(), [] { qvl::ResolveUserFilePath(); });
        ASSERT_EQ(qvl::UserFilePath(), path_);
        qvl::FailRecordWritesAfter(-1);
    }
    void TearDown() override { qvl::FailRecordWritesAfter(-1); }

    std::string path_;
    const UserRec alice_ = Rec("ALICE", "SECRET1", 101, {"OPEN DATABASE"});
    const UserRec bob_ = Rec("BOB", "SECRET2", 202, {"BACKUP", "RESTORE"});
    const UserRec carol_ = Rec("CAROL", "SECRET3", 303);
    const UserRec dave_ = Rec("DAVE", "SECRET4", 404, {"REPORTS"});
    const UserRec erin_ = Rec("ERIN", "SECRET5", 505);
};

} // namespace

// ---------------------------------------------------------------------------
// Deleting
// ---------------------------------------------------------------------------

TEST_F(DeleteAndChange, DeleteRemovesTheFirstMatchAndMovesTheRestDownInOrder) {
    const UserRec lowerBob = Rec("bob", "LOWER", 606);
    struct Case {
        const char* what;
        std::vector<UserRec> before;
        const char* userId;
        std::vector<UserRec> after;
    } cases[] = {
        {"first", {alice_, bob_, carol_, dave_}, "ALICE", {bob_, carol_, dave_}},
        {"middle, asked in another case", {alice_, bob_, carol_, dave_}, "cArOl", {alice_, bob_, dave_}},
        {"last", {alice_, bob_, carol_, dave_}, "Dave", {alice_, bob_, carol_}},
        {"every record with that ID", {alice_, lowerBob, carol_, bob_, dave_, lowerBob}, "BOB", {alice_, carol_, dave_}},
        {"the only record", {erin_}, "erin", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteUserFile(path_, c.before);
        Driver d([] {}); // any message box fails the test
        EXPECT_EQ(qvl::DeleteUserRec(c.userId), DeleteResult::Deleted);
        d.Finish();
        const std::string bytes = ReadBytes(path_);
        EXPECT_EQ(bytes.size(), c.after.size() * 400);
        EXPECT_TRUE(SameBytes(bytes, ScrambledBytes(c.after)));
    }
}

TEST_F(DeleteAndChange, DeleteOfAnIdNotInTheFileChangesAndShowsNothing) {
    const std::string tail(150, 'q');
    struct Case {
        const char* what;
        std::string bytes;
        const char* userId;
    } cases[] = {
        {"empty file", "", "ALICE"},
        {"another ID", ScrambledBytes({alice_, bob_, carol_}), "DAVE"},
        {"a prefix of an ID", ScrambledBytes({alice_, bob_, carol_}), "BO"},
        {"an ID with more after it", ScrambledBytes({alice_, bob_, carol_}), "BOBB"},
        {"an ID with a trailing space", ScrambledBytes({alice_, bob_, carol_}), "BOB "},
        {"an empty ID", ScrambledBytes({alice_, bob_, carol_}), ""},
        {"records and a trailing piece", ScrambledBytes({alice_, bob_}) + tail, "CAROL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(path_, c.bytes);
        Driver d([] {});
        EXPECT_EQ(qvl::DeleteUserRec(c.userId), DeleteResult::NotFound);
        d.Finish();
        EXPECT_TRUE(SameBytes(ReadBytes(path_), c.bytes));
    }
}

TEST_F(DeleteAndChange, DeleteReportsAMissingFileAndCreatesNothing) {
    Driver d(ExpectUserFileError());
    EXPECT_EQ(qvl::DeleteUserRec("ALICE"), DeleteResult::Failed);
    d.Finish();
    EXPECT_FALSE(Exists(path_));
}

TEST_F(DeleteAndChange, DeleteBeforeATrailingPieceKeepsEveryOtherRecordWhole) {
    // The piece is no record: the file is cut back to the remaining whole
    // records, each in its own 400-byte place.
    const std::vector<UserRec> recs = {alice_, bob_, carol_};
    struct Case {
        const char* what;
        std::size_t tailSize;
        std::size_t index;
    } cases[] = {
        {"first, 1-byte piece", 1, 0},
        {"middle, 200-byte piece", 200, 1},
        {"last, 399-byte piece", 399, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(path_, ScrambledBytes(recs) + std::string(c.tailSize, 'z'));
        Driver d([] {});
        const std::string userId(qvl::FieldText(recs[c.index].userId));
        EXPECT_EQ(qvl::DeleteUserRec(userId.c_str()), DeleteResult::Deleted);
        d.Finish();
        EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes(Without(recs, c.index))));
    }
}

TEST_F(DeleteAndChange, ADeleteStoppedAfterAnyWriteLeavesEveryOtherAccountFirstAsItWas) {
    const std::vector<UserRec> recs = {alice_, bob_, carol_, dave_, erin_};
    for (const std::size_t index : {std::size_t{1}, std::size_t{4}}) {
        // Each record behind the deleted one is written once, one place down.
        const int writes = static_cast<int>(recs.size() - index - 1);
        const std::string userId(qvl::FieldText(recs[index].userId));
        for (int n = 0; n <= writes; ++n) {
            SCOPED_TRACE("deleting " + userId + ", writes stop after " + std::to_string(n));
            WriteUserFile(path_, recs);
            qvl::FailRecordWritesAfter(n);
            if (n < writes) {
                Driver d(ExpectUserFileError());
                EXPECT_EQ(qvl::DeleteUserRec(userId.c_str()), DeleteResult::Failed);
                d.Finish();
            } else {
                Driver d([] {});
                EXPECT_EQ(qvl::DeleteUserRec(userId.c_str()), DeleteResult::Deleted);
                d.Finish();
                EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes(Without(recs, index))));
            }
            qvl::FailRecordWritesAfter(-1);

            const std::vector<UserRec> now = ReadUserFile(path_);
            for (std::size_t i = 0; i < recs.size(); ++i) {
                const std::string id(qvl::FieldText(recs[i].userId));
                SCOPED_TRACE("account " + id);
                const UserRec* first = FirstWithId(now, id);
                if (i == index) {
                    // Gone, or still there as it was: never some other record.
                    if (first) {
                        EXPECT_TRUE(SameBytes(PlainBytes(*first), PlainBytes(recs[i])));
                    }
                    continue;
                }
                ASSERT_NE(first, nullptr) << "the account can no longer be read";
                EXPECT_TRUE(SameBytes(PlainBytes(*first), PlainBytes(recs[i])));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Changing the record as it is stored now
// ---------------------------------------------------------------------------

TEST_F(DeleteAndChange, ChangeAppliesToTheStoredRecordAndKeepsANewerStoredField) {
    WriteUserFile(path_, {alice_, bob_, carol_});
    const UserRec stale = ReadUserFile(path_)[1];
    // Meanwhile another sign-in stored a failed attempt for the same user.
    UserRec newer = bob_;
    newer.failedCount = 2;
    newer.lastFailed = 7777;
    WriteUserFile(path_, {alice_, newer, carol_});

    int calls = 0;
    UserRec stored{};
    Driver d([] {});
    const UpdateResult result = qvl::ChangeStoredRec(
        "bob",
        [&](UserRec& r) {
            ++calls;
            qvl::SetField(r.password, "NEWPASS");
            return qvl::Verdict::Store;
        },
        stored);
    d.Finish();
    ASSERT_EQ(result, UpdateResult::Stored);
    EXPECT_EQ(calls, 1);

    UserRec expected = newer;
    qvl::SetField(expected.password, "NEWPASS");
    EXPECT_EQ(stale.failedCount, 0) << "the caller's copy was read before the other change";
    EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes({alice_, expected, carol_})));
    EXPECT_TRUE(SameBytes(PlainBytes(stored), PlainBytes(ReadUserFile(path_)[1])));
}

TEST_F(DeleteAndChange, ChangeOfAMissingIdWritesAndShowsNothing) {
    WriteUserFile(path_, {alice_, carol_});
    const std::string before = ReadBytes(path_);
    int calls = 0;
    UserRec stored{};
    Driver d([] {});
    EXPECT_EQ(qvl::ChangeStoredRec(
                  "BOB",
                  [&](UserRec&) {
                      ++calls;
                      return qvl::Verdict::Store;
                  },
                  stored),
              UpdateResult::NotFound);
    d.Finish();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(SameBytes(ReadBytes(path_), before));
}

TEST_F(DeleteAndChange, ChangeReportsAFileThatCannotBeOpenedOrWritten) {
    struct Case {
        const char* what;
        bool fileExists;
        int writesAllowed;
    } cases[] = {
        {"missing file", false, -1},
        {"the write refused", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA(path_.c_str());
        if (c.fileExists) WriteUserFile(path_, {alice_, bob_});
        const std::string before = ReadBytes(path_);
        qvl::FailRecordWritesAfter(c.writesAllowed);
        UserRec stored{};
        Driver d(ExpectUserFileError());
        EXPECT_EQ(qvl::ChangeStoredRec(
                      "BOB",
                      [](UserRec& r) {
                          r.failedCount = 9;
                          return qvl::Verdict::Store;
                      },
                      stored),
                  UpdateResult::Failed);
        d.Finish();
        qvl::FailRecordWritesAfter(-1);
        EXPECT_EQ(Exists(path_), c.fileExists);
        EXPECT_TRUE(SameBytes(ReadBytes(path_), before));
    }
}

// ---------------------------------------------------------------------------
// Copies left by a stopped delete
// ---------------------------------------------------------------------------

TEST_F(DeleteAndChange, AStoppedDeleteThenAChangeThenADeleteLeavesNoCopyBehind) {
    // Deleting ALICE stops after its first move: BOB now stands twice.
    WriteUserFile(path_, {alice_, bob_, carol_, dave_, erin_});
    qvl::FailRecordWritesAfter(1);
    {
        Driver d(ExpectUserFileError());
        EXPECT_EQ(qvl::DeleteUserRec("ALICE"), DeleteResult::Failed);
    }
    qvl::FailRecordWritesAfter(-1);
    ASSERT_EQ(ReadUserFile(path_).size(), 5u);
    ASSERT_TRUE(SameBytes(PlainBytes(ReadUserFile(path_)[1]), PlainBytes(bob_))) << "the moved record stands twice";

    // A key is taken from BOB (his first copy), then BOB is deleted.
    Driver d([] {});
    UserRec stored{};
    ASSERT_EQ(qvl::RemoveUserKey("BOB", "BACKUP", stored), UpdateResult::Stored);
    ASSERT_EQ(qvl::DeleteUserRec("bob"), DeleteResult::Deleted);
    d.Finish();
    const std::vector<UserRec> now = ReadUserFile(path_);
    EXPECT_EQ(FirstWithId(now, "BOB"), nullptr) << "the old copy, key and all, came back";
    EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes({carol_, dave_, erin_})));
}

TEST_F(DeleteAndChange, ADeleteStoppedAnywhereNeverBringsBackAnOlderCopy) {
    // BOB's first record is his account; the later one an older copy of it.
    UserRec newBob = bob_;
    qvl::SetField(newBob.password, "NEWER");
    const std::vector<UserRec> recs = {alice_, newBob, carol_, bob_, dave_, erin_};
    // One write makes the old copy equal to the account, three move CAROL, DAVE and ERIN down.
    constexpr int kWrites = 4;
    for (int n = 0; n <= kWrites; ++n) {
        SCOPED_TRACE("writes stop after " + std::to_string(n));
        WriteUserFile(path_, recs);
        qvl::FailRecordWritesAfter(n);
        {
            Driver d(n < kWrites ? ExpectUserFileError() : std::function<void()>([] {}));
            EXPECT_EQ(qvl::DeleteUserRec("BOB"), n < kWrites ? DeleteResult::Failed : DeleteResult::Deleted);
        }
        qvl::FailRecordWritesAfter(-1);
        const std::vector<UserRec> now = ReadUserFile(path_);
        if (const UserRec* bob = FirstWithId(now, "BOB")) {
            EXPECT_TRUE(SameBytes(PlainBytes(*bob), PlainBytes(newBob))) << "BOB is gone or as he was";
        } else {
            EXPECT_EQ(n, kWrites) << "the copy behind stands for him until the delete is complete";
        }
        for (const UserRec& other : {alice_, carol_, dave_, erin_}) {
            const UserRec* first = FirstWithId(now, qvl::FieldText(other.userId));
            ASSERT_NE(first, nullptr) << qvl::FieldText(other.userId) << " can no longer be read";
            EXPECT_TRUE(SameBytes(PlainBytes(*first), PlainBytes(other)));
        }
    }
    EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes({alice_, carol_, dave_, erin_})));
}

TEST_F(DeleteAndChange, AHolderOfTheMaintenanceKeyAsStoredIsNotDeleted) {
    // Whatever the caller last saw, the record as stored decides.
    const UserRec holder = Rec("HOLDER", "PW", 707, {"", "user maintenance"});
    WriteUserFile(path_, {alice_, holder, bob_});
    const std::string before = ReadBytes(path_);
    Driver d([] {});
    EXPECT_EQ(qvl::DeleteUserRec("HOLDER"), DeleteResult::KeyHolder);
    d.Finish();
    EXPECT_TRUE(SameBytes(ReadBytes(path_), before));
}

// ---------------------------------------------------------------------------
// Across the blocks of 163 records the file is read in
// ---------------------------------------------------------------------------

namespace {

std::string IdOf(const UserRec& r) { return std::string(qvl::FieldText(r.userId)); }

} // namespace

TEST_F(DeleteAndChange, FindAndRewriteHitTheRecordWhereverItStands) {
    const std::vector<UserRec> recs = NumberedRecs(400);
    for (const std::size_t i : {0u, 162u, 163u, 164u, 325u, 326u, 399u}) {
        SCOPED_TRACE("record " + std::to_string(i));
        WriteBytes(path_, ScrambledBytes(recs) + "tail");
        std::vector<UserRec> expected = recs;
        expected[i].failedCount = 7;
        UserRec stored{};
        Driver d([] {});
        EXPECT_EQ(qvl::ChangeStoredRec(
                      IdOf(recs[i]).c_str(),
                      [](UserRec& r) {
                          r.failedCount = 7;
                          return qvl::Verdict::Store;
                      },
                      stored),
                  UpdateResult::Stored);
        d.Finish();
        EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes(expected) + "tail"));
    }
}

TEST_F(DeleteAndChange, DeleteAcrossBlockBoundaries) {
    const std::vector<UserRec> recs = NumberedRecs(400);
    for (const std::size_t i : {0u, 162u, 163u, 164u, 399u}) {
        SCOPED_TRACE("record " + std::to_string(i));
        WriteBytes(path_, ScrambledBytes(recs) + std::string(150, 'z'));
        Driver d([] {});
        EXPECT_EQ(qvl::DeleteUserRec(IdOf(recs[i]).c_str()), DeleteResult::Deleted);
        d.Finish();
        EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes(Without(recs, i))));
    }
    // Copies of one account in three blocks all go.
    std::vector<UserRec> doubled = recs;
    for (const std::size_t at : {170u, 340u}) doubled[at] = recs[20];
    WriteUserFile(path_, doubled);
    Driver d([] {});
    EXPECT_EQ(qvl::DeleteUserRec(IdOf(recs[20]).c_str()), DeleteResult::Deleted);
    d.Finish();
    EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes(Without(Without(Without(doubled, 340), 170), 20))));
}

TEST_F(DeleteAndChange, ADeleteStoppedWithinABlockWriteLosesNoOtherAccount) {
    const std::vector<UserRec> recs = NumberedRecs(400);
    const std::size_t deleted = 100;
    for (const int writes : {0, 1, 62, 63, 64, 200, 298}) {
        SCOPED_TRACE("writes stop after " + std::to_string(writes) + " records");
        WriteUserFile(path_, recs);
        qvl::FailRecordWritesAfter(writes);
        {
            Driver d(ExpectUserFileError());
            EXPECT_EQ(qvl::DeleteUserRec(IdOf(recs[deleted]).c_str()), DeleteResult::Failed);
        }
        qvl::FailRecordWritesAfter(-1);
        const std::vector<UserRec> now = ReadUserFile(path_);
        for (std::size_t i = 0; i < recs.size(); ++i) {
            if (i == deleted) continue;
            const UserRec* first = FirstWithId(now, IdOf(recs[i]));
            ASSERT_NE(first, nullptr) << IdOf(recs[i]) << " can no longer be read";
            ASSERT_TRUE(SameBytes(PlainBytes(*first), PlainBytes(recs[i]))) << IdOf(recs[i]);
        }
    }
}
