// The seam through which the file layer tells a person what went wrong, the
// read-only open and the scan of all records, linked directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/driver.h"
#include "support/fixture.h"
#include "userstore/userfile.h"

using namespace qvltest;
using qvl::UserRec;

namespace {

// A face that records what it was told, and answers the locked question as set.
class RecordingFace final : public qvl::UserFileFace {
public:
    void FileError(const char* path, unsigned long systemError) noexcept override {
        errors.push_back(std::string(path) + " " + std::to_string(systemError));
    }
    bool RetryLocked(const char* path) noexcept override {
        locked.push_back(path);
        return retries-- > 0;
    }
    std::vector<std::string> errors, locked;
    int retries = 0;
};

class FileFace : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ScratchDir() + "users.dat";
        ASSERT_TRUE(qvl::SetUserFilePath(path_.c_str()));
        qvl::SetUserFileFace(&face_);
    }
    void TearDown() override { qvl::SetUserFileFace(nullptr); }

    std::string path_;
    RecordingFace face_;
    Driver noBoxes_{[] {}}; // any message box fails the test
};

} // namespace

TEST_F(FileFace, ReceivesTheErrorAndThePathInsteadOfABox) {
    EXPECT_FALSE(qvl::OpenUserFile());
    EXPECT_EQ(face_.errors, std::vector<std::string>{path_ + " 2"}) << "ERROR_FILE_NOT_FOUND";
    std::uint64_t length = 1;
    EXPECT_EQ(qvl::ScanUserRecs(qvl::FileAccess::Read, [](const UserRec&) {}, length), qvl::ScanResult::Failed);
    EXPECT_EQ(face_.errors.size(), 2u);
    EXPECT_TRUE(face_.locked.empty());
}

TEST_F(FileFace, IsAskedAfterTheWindowAndItsRetryWaitsAgain) {
    WriteUserFile(path_, {MakeRec("ALICE", "PW")});
    face_.retries = 1;
    FileHolder holder(path_, 7000);
    EXPECT_TRUE(qvl::OpenUserFile()) << "had in the second window";
    EXPECT_EQ(face_.locked, std::vector<std::string>{path_});
    EXPECT_TRUE(face_.errors.empty());
}

TEST_F(FileFace, ReadersShareTheFileWithReadersOnly) {
    WriteUserFile(path_, {MakeRec("ALICE", "PW")});
    const qvl::UniqueFile first = qvl::OpenUserFile(qvl::FileAccess::Read);
    ASSERT_TRUE(first);
    EXPECT_TRUE(qvl::OpenUserFile(qvl::FileAccess::Read)) << "a second reader at once";
    const HANDLE writer =
        CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const DWORD error = GetLastError();
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "no writer while one reads";
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
}

TEST_F(FileFace, AScanHandsOnEveryWholeRecordAndTheLength) {
    const std::vector<UserRec> recs = {MakeRec("ALICE", "PW1"), MakeRec("BOB", "PW2"), MakeRec("", "DAMAGED")};
    WriteBytes(path_, ScrambledBytes(recs) + "tail");
    std::vector<std::string> seen;
    std::uint64_t length = 0;
    EXPECT_EQ(qvl::ScanUserRecs(qvl::FileAccess::Read, [&](const UserRec& r) { seen.push_back(r.password); }, length),
              qvl::ScanResult::Done);
    EXPECT_EQ(seen, (std::vector<std::string>{"PW1", "PW2", "DAMAGED"}));
    EXPECT_EQ(length, 1204u);
}

TEST(UserFilePathGiven, IsUsedAsWrittenOrRefusedWhole) {
    ASSERT_TRUE(qvl::SetUserFilePath("relative\\users.dat"));
    EXPECT_STREQ(qvl::UserFilePath(), "relative\\users.dat");
    const std::string longest(255, 'x');
    EXPECT_TRUE(qvl::SetUserFilePath(longest.c_str()));
    EXPECT_EQ(qvl::UserFilePath(), longest);
    EXPECT_FALSE(qvl::SetUserFilePath((longest + "x").c_str()));
    EXPECT_STREQ(qvl::UserFilePath(), "") << "never cut into the name of another file";
    EXPECT_FALSE(qvl::SetUserFilePath(""));
}
