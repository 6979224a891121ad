// New accounts appended all or none, linked directly against the user file
// code built with the write fault switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/driver.h"
#include "support/fixture.h"
#include "userstore/userfile.h"

using namespace qvltest;
using qvl::AppendResult;
using qvl::UserRec;

namespace {

class AppendNew : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ScratchDir() + "users.dat";
        ASSERT_TRUE(qvl::SetUserFilePath(path_.c_str()));
        qvl::FailRecordWritesAfter(-1);
        // A trailing piece shorter than a record: the append writes over it.
        WriteBytes(path_, ScrambledBytes({alice_, bob_}) + "piece");
    }
    void TearDown() override { qvl::FailRecordWritesAfter(-1); }

    std::string path_;
    const UserRec alice_ = MakeRec("ALICE", "PW1", {"BACKUP"});
    const UserRec bob_ = MakeRec("BOB", "PW2");
    const std::vector<UserRec> batch_ = {MakeRec("CAROL", "CAROL"), MakeRec("DAVE", "DAVE", {"X1"}),
                                         MakeRec("ERIN", "ERIN")};
};

} // namespace

TEST_F(AppendNew, AddsEveryRecordInOrderAfterTheLastWholeOne) {
    bool taken[3] = {true, true, true};
    EXPECT_EQ(qvl::AppendNewUserRecs(batch_.data(), batch_.size(), taken), AppendResult::Appended);
    EXPECT_TRUE(SameBytes(ReadBytes(path_), ScrambledBytes({alice_, bob_, batch_[0], batch_[1], batch_[2]})));
    for (bool t : taken) EXPECT_FALSE(t);
}

TEST_F(AppendNew, RefusesATakenIdAndWritesNothing) {
    struct Case {
        const char* what;
        std::vector<UserRec> batch;
        std::vector<bool> taken;
    } cases[] = {
        {"stored, in another case", {MakeRec("CAROL", "C"), MakeRec("alice", "A")}, {false, true}},
        {"twice in the batch", {MakeRec("CAROL", "C"), MakeRec("DAVE", "D"), MakeRec("Carol", "C")},
         {false, false, true}},
        {"no account can have it", {MakeRec("", "EMPTY"), MakeRec("CAROL", "C")}, {true, false}},
    };
    const std::string before = ReadBytes(path_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool taken[3] = {};
        EXPECT_EQ(qvl::FindTakenUserIds(c.batch.data(), c.batch.size(), taken), qvl::ScanResult::Done);
        EXPECT_EQ(std::vector<bool>(taken, taken + c.batch.size()), c.taken) << "looking only";
        bool again[3] = {};
        EXPECT_EQ(qvl::AppendNewUserRecs(c.batch.data(), c.batch.size(), again), AppendResult::Duplicate);
        EXPECT_EQ(std::vector<bool>(again, again + c.batch.size()), c.taken);
        EXPECT_TRUE(SameBytes(ReadBytes(path_), before));
    }
}

TEST_F(AppendNew, AWriteThatFailsPartWayIsUndone) {
    const std::string before = ReadBytes(path_);
    for (int written = 0; written < static_cast<int>(batch_.size()); ++written) {
        SCOPED_TRACE(written);
        qvl::FailRecordWritesAfter(written);
        Driver d(ExpectUserFileError());
        bool taken[3] = {};
        EXPECT_EQ(qvl::AppendNewUserRecs(batch_.data(), batch_.size(), taken), AppendResult::Failed);
        d.Finish();
        EXPECT_TRUE(SameBytes(ReadBytes(path_), before)) << "the file as it was, its piece included";
    }
}
