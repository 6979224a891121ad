// New accounts appended all or none, linked directly against the user file
// code built with the fault switches.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/faces.h"
#include "support/files.h"
#include "support/readfault.h"
#include "support/records.h"
#include "userstore/faults.h"
#include "userstore/recordblocks.h"
#include "userstore/store.h"
#include "userstore/writefaults.h"

using namespace qvltest;
using qvl::StoreStatus;
using qvl::UserRec;

namespace {

class AppendNew : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ScratchDir() + "users.dat";
        qvl::FailRecordWritesAfter(-1);
        // A trailing piece shorter than a record: the append writes over it.
        WriteBytes(path_, ScrambledBytes({alice_, bob_}) + "piece");
    }
    void TearDown() override { qvl::FailRecordWritesAfter(-1); }

    // Through a file object of the fixture's face, which must be told of a
    // file error, once, and of nothing else.
    StoreStatus Append(std::vector<UserRec> batch, bool* taken) {
        qvl::UserFile file(path_.c_str(), face_);
        return Told(qvl::AppendNewUserRecs(file, batch.data(), batch.size(), taken));
    }
    StoreStatus FindTaken(const std::vector<UserRec>& batch, bool* taken) {
        qvl::UserFile file(path_.c_str(), face_);
        return Told(qvl::FindTakenUserIds(file, batch.data(), batch.size(), taken));
    }
    StoreStatus Told(qvl::StoreResult r) {
        EXPECT_EQ(face_.errors.size(), r.Is(StoreStatus::FileError) ? 1u : 0u) << "what the face was told";
        face_.Clear();
        return r.status;
    }

    RecordingFace face_;
    std::string path_;
    const UserRec alice_ = MakeRec("ALICE", "PW1", {"BACKUP"});
    const UserRec bob_ = MakeRec("BOB", "PW2");
    const std::vector<UserRec> batch_ = {MakeRec("CAROL", "CAROL"), MakeRec("DAVE", "DAVE", {"X1"}),
                                         MakeRec("ERIN", "ERIN")};
};

} // namespace

TEST_F(AppendNew, AddsEveryRecordInOrderAfterTheLastWholeOne) {
    bool taken[3] = {true, true, true};
    EXPECT_EQ(Append(batch_, taken), StoreStatus::Stored);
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
        {"twice in the batch",
         {MakeRec("CAROL", "C"), MakeRec("DAVE", "D"), MakeRec("Carol", "C")},
         {false, false, true}},
        {"no account can have it", {MakeRec("", "EMPTY"), MakeRec("CAROL", "C")}, {true, false}},
    };
    const std::string before = ReadBytes(path_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool taken[3] = {};
        EXPECT_EQ(FindTaken(c.batch, taken), StoreStatus::Found);
        EXPECT_EQ(std::vector<bool>(taken, taken + c.batch.size()), c.taken) << "looking only";
        bool again[3] = {};
        EXPECT_EQ(Append(c.batch, again), StoreStatus::IdTaken);
        EXPECT_EQ(std::vector<bool>(again, again + c.batch.size()), c.taken);
        EXPECT_TRUE(SameBytes(ReadBytes(path_), before));
    }
}

TEST_F(AppendNew, AWriteThatFailsPartWayIsUndone) {
    const std::string before = ReadBytes(path_);
    for (int written = 0; written < static_cast<int>(batch_.size()); ++written) {
        SCOPED_TRACE(written);
        qvl::FailRecordWritesAfter(written);
        bool taken[3] = {};
        EXPECT_EQ(Append(batch_, taken), StoreStatus::FileError);
        EXPECT_TRUE(SameBytes(ReadBytes(path_), before)) << "the file as it was, its piece included";
    }
}

TEST_F(AppendNew, AReadThatFailsWritesNothing) {
    // Wherever the reads stop, in the trailing piece too: nothing is written.
    const std::string before = ReadBytes(path_);
    for (const char* setting : {"fail:0", "short:400", "fail:802", "short:804"}) {
        SCOPED_TRACE(setting);
        const ReadFault fault(setting);
        bool taken[3] = {};
        EXPECT_EQ(FindTaken(batch_, taken), StoreStatus::FileError);
        EXPECT_EQ(Append(batch_, taken), StoreStatus::FileError);
        EXPECT_TRUE(SameBytes(ReadBytes(path_), before));
    }
}

// An import of 10,000 accounts writes them in blocks as large as the largest
// read (2,608 records, 1 MiB), not one call per account: 4 writes of the user
// file. The switch's trace lists every changing call; it is named before the
// first.
TEST(AppendNewInBlocks, TenThousandAccountsTakeFourWritesOfTheUserFile) {
    const std::string dir = ScratchDir();
    const std::string trace = dir + "trace.txt";
    ASSERT_TRUE(SetEnvironmentVariableA(qvl::kWriteTraceVariable, trace.c_str()));
    const std::string path = dir + "users.dat";
    WriteUserFile(path, {MakeRec("ADMIN", "PW", {"USER MAINTENANCE"})});
    std::vector<UserRec> batch = NumberedRecs(10000);
    std::vector<char> taken(batch.size() + 1, 0);
    RecordingFace face;
    qvl::UserFile file(path.c_str(), face);
    ASSERT_EQ(qvl::AppendNewUserRecs(file, batch.data(), batch.size(), reinterpret_cast<bool*>(taken.data())).status,
              StoreStatus::Stored);
    SetEnvironmentVariableA(qvl::kWriteTraceVariable, nullptr);

    const std::vector<UserRec> stored = ReadUserFile(path);
    ASSERT_EQ(stored.size(), 10001u);
    EXPECT_TRUE(SameBytes(PlainBytes(stored.back()), PlainBytes(batch.back())));
    std::size_t writes = 0, bytes = 0;
    const std::string lines = ReadBytes(trace);
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t end = lines.find('\n', at);
        qvl::TracedCall call;
        ASSERT_TRUE(qvl::ParseTraceLine(lines.substr(at, end - at), call)) << lines.substr(at, end - at);
        at = end == std::string::npos ? lines.size() : end + 1;
        if (call.what != "write" || call.file != "user") continue;
        ++writes;
        bytes += call.bytes;
        EXPECT_LE(call.bytes, qvl::RecordBlocks::kRecordsPerBlock * qvl::kUserRecSize);
    }
    EXPECT_EQ(writes, 4u);
    EXPECT_EQ(bytes, 10000u * qvl::kUserRecSize);
}
