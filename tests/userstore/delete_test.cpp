// Deleting a record and changing a record as it is stored now, linked
// directly against the user file code built with the fault switches.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "support/faces.h"
#include "support/files.h"
#include "support/library.h"
#include "support/readcount.h"
#include "support/readfault.h"
#include "support/records.h"
#include "userstore/recordblocks.h"
#include "userstore/text.h"
#include "userstore/store.h"

using namespace qvltest;
using qvl::StoreStatus;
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
        qvl::FailRecordWritesAfter(-1);
    }
    void TearDown() override { qvl::FailRecordWritesAfter(-1); }

    // Each operation through a file object of the fixture's face, which must
    // be told of a file error, once, and of nothing else.
    StoreStatus Told(qvl::StoreResult r) {
        EXPECT_EQ(face_.errors.size(), r.Is(StoreStatus::FileError) ? 1u : 0u) << "what the face was told";
        EXPECT_TRUE(face_.locked.empty());
        face_.Clear();
        return r.status;
    }
    StoreStatus Delete(const std::string& userId) {
        qvl::UserFile file(path_.c_str(), face_);
        return Told(qvl::DeleteUserRec(file, userId.c_str()));
    }
    template <class Apply>
    StoreStatus Change(const char* userId, Apply&& change, UserRec& stored) {
        qvl::UserFile file(path_.c_str(), face_);
        return Told(qvl::ChangeStoredRec(file, userId, change, stored));
    }
    StoreStatus Remove(const char* userId, const char* key, UserRec& stored) {
        qvl::UserFile file(path_.c_str(), face_);
        return Told(qvl::RemoveUserKey(file, userId, key, stored));
    }

    RecordingFace face_;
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
        {"every record with that ID",
         {alice_, lowerBob, carol_, bob_, dave_, lowerBob},
         "BOB",
         {alice_, carol_, dave_}},
        {"the only record", {erin_}, "erin", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteUserFile(path_, c.before);
        EXPECT_EQ(Delete(c.userId), StoreStatus::Stored);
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
        EXPECT_EQ(Delete(c.userId), StoreStatus::NotFound);
        EXPECT_TRUE(SameBytes(ReadBytes(path_), c.bytes));
    }
}

TEST_F(DeleteAndChange, DeleteReportsAMissingFileAndCreatesNothing) {
    EXPECT_EQ(Delete("ALICE"), StoreStatus::FileError);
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
        const std::string userId(qvl::FieldText(recs[c.index].userId));
        EXPECT_EQ(Delete(userId), StoreStatus::Stored);
        EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes(Without(recs, c.index))));
    }
}

TEST_F(DeleteAndChange, ADeleteStoppedAfterAnyWriteLeavesTheFileAsItWas) {
    const std::vector<UserRec> recs = {alice_, bob_, carol_, dave_, erin_};
    for (const std::size_t index : {std::size_t{1}, std::size_t{4}}) {
        // The records behind the deleted one move one place down, in one write.
        const int writes = static_cast<int>(recs.size() - index - 1);
        const std::string userId(qvl::FieldText(recs[index].userId));
        for (int n = 0; n <= writes; ++n) {
            SCOPED_TRACE("deleting " + userId + ", writes stop after " + std::to_string(n));
            WriteUserFile(path_, recs);
            qvl::FailRecordWritesAfter(n);
            const StoreStatus result = Delete(userId);
            qvl::FailRecordWritesAfter(-1);
            EXPECT_EQ(result, n < writes ? StoreStatus::FileError : StoreStatus::Stored);
            EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes(n < writes ? recs : Without(recs, index))));
            EXPECT_FALSE(Exists(path_ + ".jnl"));
        }
    }
}

// ---------------------------------------------------------------------------
// Changing the record as it is stored now
// ---------------------------------------------------------------------------

TEST_F(DeleteAndChange, ChangeAppliesToTheStoredRecordAndKeepsANewerStoredField) {
    // Since the caller read BOB, another sign-in stored a failed attempt of his.
    UserRec newer = bob_;
    newer.failedCount = 2;
    newer.lastFailed = 7777;
    WriteUserFile(path_, {alice_, newer, carol_});

    int calls = 0;
    UserRec stored{};
    const StoreStatus result = Change(
        "bob",
        [&](UserRec& r) {
            ++calls;
            qvl::SetField(r.password, "NEWPASS");
            return qvl::Verdict::Store;
        },
        stored);
    ASSERT_EQ(result, StoreStatus::Stored);
    EXPECT_EQ(calls, 1);

    UserRec expected = newer;
    qvl::SetField(expected.password, "NEWPASS");
    EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes({alice_, expected, carol_})));
    EXPECT_TRUE(SameBytes(PlainBytes(stored), PlainBytes(ReadUserFile(path_)[1])));
}

TEST_F(DeleteAndChange, ChangeOfAMissingIdWritesAndShowsNothing) {
    WriteUserFile(path_, {alice_, carol_});
    const std::string before = ReadBytes(path_);
    int calls = 0;
    UserRec stored{};
    EXPECT_EQ(Change(
                  "BOB",
                  [&](UserRec&) {
                      ++calls;
                      return qvl::Verdict::Store;
                  },
                  stored),
              StoreStatus::NotFound);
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
        EXPECT_EQ(Change(
                      "BOB",
                      [](UserRec& r) {
                          r.failedCount = 9;
                          return qvl::Verdict::Store;
                      },
                      stored),
                  StoreStatus::FileError);
        qvl::FailRecordWritesAfter(-1);
        EXPECT_EQ(Exists(path_), c.fileExists);
        EXPECT_TRUE(SameBytes(ReadBytes(path_), before));
    }
}

// ---------------------------------------------------------------------------
// Copies left by a stopped delete
// ---------------------------------------------------------------------------

TEST_F(DeleteAndChange, AChangeThenADeleteOfAnAccountThatStandsTwiceLeavesNoCopyBehind) {
    // A delete of ALICE by an earlier release, stopped after its first move:
    // BOB stands twice.
    WriteUserFile(path_, {bob_, bob_, carol_, dave_, erin_});

    // A key is taken from BOB (his first copy), then BOB is deleted.
    UserRec stored{};
    ASSERT_EQ(Remove("BOB", "BACKUP", stored), StoreStatus::Stored);
    ASSERT_EQ(Delete("bob"), StoreStatus::Stored);
    const std::vector<UserRec> now = ReadUserFile(path_);
    EXPECT_EQ(FirstWithId(now, "BOB"), nullptr) << "the old copy, key and all, came back";
    EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes({carol_, dave_, erin_})));
}

TEST_F(DeleteAndChange, ADeleteStoppedAnywhereNeverBringsBackAnOlderCopy) {
    // BOB's first record is his account; the later one an older copy of it.
    UserRec newBob = bob_;
    qvl::SetField(newBob.password, "NEWER");
    const std::vector<UserRec> recs = {alice_, newBob, carol_, bob_, dave_, erin_};
    // CAROL, DAVE and ERIN move down, the copy dropped on the way.
    constexpr int kWrites = 3;
    for (int n = 0; n <= kWrites; ++n) {
        SCOPED_TRACE("writes stop after " + std::to_string(n));
        WriteUserFile(path_, recs);
        qvl::FailRecordWritesAfter(n);
        EXPECT_EQ(Delete("BOB"), n < kWrites ? StoreStatus::FileError : StoreStatus::Stored);
        qvl::FailRecordWritesAfter(-1);
        // BOB as he was, or gone with his copy.
        EXPECT_TRUE(SameBytes(ReadBytes(path_),
                              ScrambledBytes(n < kWrites ? recs : std::vector<UserRec>{alice_, carol_, dave_, erin_})));
    }
}

TEST_F(DeleteAndChange, AHolderOfTheMaintenanceKeyAsStoredIsNotDeleted) {
    // Whatever the caller last saw, the record as stored decides.
    const UserRec holder = Rec("HOLDER", "PW", 707, {"", "user maintenance"});
    WriteUserFile(path_, {alice_, holder, bob_});
    const std::string before = ReadBytes(path_);
    EXPECT_EQ(Delete("HOLDER"), StoreStatus::KeyHolder);
    EXPECT_TRUE(SameBytes(ReadBytes(path_), before));
}

// ---------------------------------------------------------------------------
// Across the blocks of records the file is read in
// ---------------------------------------------------------------------------

namespace {

std::string IdOf(const UserRec& r) { return std::string(qvl::FieldText(r.userId)); }

// The first block; the second is twice as long and ends at 3 * kBlock.
constexpr std::size_t kBlock = qvl::RecordBlocks::kFirstBlockRecords;

} // namespace

TEST_F(DeleteAndChange, FindAndRewriteHitTheRecordWhereverItStands) {
    const std::vector<UserRec> recs = NumberedRecs(3 * kBlock + 80);
    for (const std::size_t i :
         {std::size_t{0}, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock - 1, 3 * kBlock, recs.size() - 1}) {
        SCOPED_TRACE("record " + std::to_string(i));
        WriteBytes(path_, ScrambledBytes(recs) + "tail");
        std::vector<UserRec> expected = recs;
        expected[i].failedCount = 7;
        UserRec stored{};
        EXPECT_EQ(Change(
                      IdOf(recs[i]).c_str(),
                      [](UserRec& r) {
                          r.failedCount = 7;
                          return qvl::Verdict::Store;
                      },
                      stored),
                  StoreStatus::Stored);
        EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes(expected) + "tail"));
    }
}

TEST_F(DeleteAndChange, DeleteAcrossBlockBoundaries) {
    const std::vector<UserRec> recs = NumberedRecs(3 * kBlock + 80);
    for (const std::size_t i : {std::size_t{0}, kBlock - 1, kBlock, kBlock + 1, recs.size() - 1}) {
        SCOPED_TRACE("record " + std::to_string(i));
        WriteBytes(path_, ScrambledBytes(recs) + std::string(150, 'z'));
        EXPECT_EQ(Delete(IdOf(recs[i])), StoreStatus::Stored);
        EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes(Without(recs, i))));
    }
    // Copies of one account in three blocks all go.
    std::vector<UserRec> doubled = recs;
    for (const std::size_t at : {kBlock + 7, 3 * kBlock + 14}) doubled[at] = recs[20];
    WriteUserFile(path_, doubled);
    EXPECT_EQ(Delete(IdOf(recs[20])), StoreStatus::Stored);
    EXPECT_TRUE(SameBytes(ReadBytes(path_),
                          ScrambledBytes(Without(Without(Without(doubled, 3 * kBlock + 14), kBlock + 7), 20))));
}

TEST_F(DeleteAndChange, ADeleteStoppedWithinABlockWriteLeavesTheFileAsItWas) {
    const std::vector<UserRec> recs = NumberedRecs(400);
    const std::size_t deleted = 100;
    for (const int writes : {0, 1, 62, 63, 64, 200, 298}) {
        SCOPED_TRACE("writes stop after " + std::to_string(writes) + " records");
        WriteUserFile(path_, recs);
        qvl::FailRecordWritesAfter(writes);
        EXPECT_EQ(Delete(IdOf(recs[deleted])), StoreStatus::FileError);
        qvl::FailRecordWritesAfter(-1);
        EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes(recs))) << "every account as it was";
    }
}

// Delete reads the file once, in one pass that finds the operator and the
// account and keeps what lies behind it for the journal and the move: the
// bytes read are the file's length, wherever the two accounts lie.
TEST_F(DeleteAndChange, ADeleteReadsTheFileOnce) {
    std::vector<UserRec> recs = NumberedRecs(3 * kBlock + 80);
    const std::size_t last = recs.size() - 1;
    recs[kBlock + 3] = Rec("ADMIN", "PW", 606, {"USER MAINTENANCE"});
    struct Case {
        const char* what;
        std::size_t deleted;
        const char* op; // "": none
    } cases[] = {
        {"the first, no operator", 0, ""},
        {"in the second block, no operator", kBlock + 9, ""},
        {"the last, no operator", last, ""},
        {"the first, the operator behind it", 0, "ADMIN"},
        {"the last, the operator before it", last, "ADMIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteUserFile(path_, recs);
        const std::uint64_t length = ReadBytes(path_).size();
        qvl::UserFile file(path_.c_str(), face_);
        file.ActFor(c.op);
        qvltest::ReadCounter reads;
        ASSERT_TRUE(reads.Hooked());
        EXPECT_EQ(Told(qvl::DeleteUserRec(file, IdOf(recs[c.deleted]).c_str())), StoreStatus::Stored);
        EXPECT_EQ(reads.Bytes(), length);
        EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes(Without(recs, c.deleted))));
    }
}

// Behind an account with more than 32 MiB after it the bytes are not kept
// but read again: the Delete is the same.
TEST_F(DeleteAndChange, ADeleteBeforeAVeryLongTailReadsItAgainAndIsTheSame) {
    const std::size_t count = (std::size_t{32} << 20) / 400 + 40;
    std::vector<UserRec> recs = NumberedRecs(count);
    recs[count - 7] = recs[1]; // a copy far behind goes too
    WriteUserFile(path_, recs);
    const std::uint64_t length = ReadBytes(path_).size();
    qvltest::ReadCounter reads;
    EXPECT_EQ(Delete(IdOf(recs[1])), StoreStatus::Stored);
    EXPECT_GT(reads.Bytes(), 2 * length) << "read into the journal and again to move it";
    EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes(Without(Without(recs, count - 7), 1))));
}

// ---------------------------------------------------------------------------
// Reads that fail
// ---------------------------------------------------------------------------

TEST_F(DeleteAndChange, ADeleteWhoseReadFailsAnywhereChangesNothing) {
    // Behind the deleted account every byte is read before the file is cut:
    // a read that fails or comes back short there, in the trailing piece
    // too, leaves the file as it was.
    const std::vector<UserRec> recs = NumberedRecs(400);
    const std::string bytes = ScrambledBytes(recs) + std::string(150, 'z');
    for (const char* kind : {"fail", "short"}) {
        for (const std::size_t at : {std::size_t{0}, std::size_t{100} * 400, std::size_t{300} * 400 + 5,
                                     std::size_t{399} * 400, std::size_t{400} * 400 + 149}) {
            const std::string setting = std::string(kind) + ":" + std::to_string(at);
            SCOPED_TRACE(setting);
            WriteBytes(path_, bytes);
            const ReadFault fault(setting);
            EXPECT_EQ(Delete(IdOf(recs[100])), StoreStatus::FileError);
            EXPECT_TRUE(SameBytes(ReadBytes(path_), bytes));
        }
    }
}

// ---------------------------------------------------------------------------
// Changes made for an operator
// ---------------------------------------------------------------------------

TEST_F(DeleteAndChange, AChangeForAnOperatorWhoLostTheRightIsRefusedWithNothingWritten) {
    const UserRec admin = Rec("ADMIN", "PW", 606, {"BACKUP", "user maintenance"});
    UserRec demoted = admin;
    demoted.keys[1][0] = '\0';
    const UserRec other = Rec("OTHER", "PW", 707, {"USER MAINTENANCE"});
    struct Change {
        const char* what;
        std::function<qvl::StoreResult(qvl::UserFile&)> run;
    } changes[] = {
        {"change",
         [](qvl::UserFile& f) {
             UserRec stored;
             return qvl::ChangeStoredRec(
                 f, "BOB",
                 [](UserRec& r) {
                     r.failedCount = 0;
                     return qvl::Verdict::Store;
                 },
                 stored);
         }},
        {"reset",
         [](qvl::UserFile& f) {
             UserRec stored;
             return qvl::ResetUserPassword(f, "BOB", stored);
         }},
        {"remove",
         [](qvl::UserFile& f) {
             UserRec stored;
             return qvl::RemoveUserKey(f, "BOB", "BACKUP", stored);
         }},
        {"delete", [](qvl::UserFile& f) { return qvl::DeleteUserRec(f, "BOB"); }},
        {"append",
         [](qvl::UserFile& f) {
             UserRec fresh = MakeRec("NEWONE", "NEWONE");
             bool taken = false;
             return qvl::AppendNewUserRecs(f, &fresh, 1, &taken);
         }},
    };
    struct Operator {
        const char* what;
        std::vector<UserRec> file;
        StoreStatus status;
    } operators[] = {
        {"holds the key", {admin, bob_, other}, StoreStatus::Stored},
        {"lost the key", {demoted, bob_, other}, StoreStatus::NotPermitted},
        {"gone", {bob_, other}, StoreStatus::NotPermitted},
        {"only a later copy holds it", {demoted, bob_, admin, other}, StoreStatus::NotPermitted},
    };
    for (const Operator& o : operators) {
        for (const Change& c : changes) {
            SCOPED_TRACE(std::string("operator ") + o.what + ", " + c.what);
            WriteUserFile(path_, o.file);
            const std::string before = ReadBytes(path_);
            qvl::UserFile file(path_.c_str(), face_);
            file.ActFor("admin");
            EXPECT_EQ(Told(c.run(file)), o.status);
            if (o.status != StoreStatus::Stored) {
                EXPECT_TRUE(SameBytes(ReadBytes(path_), before));
            }
        }
    }
}
