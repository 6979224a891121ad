// The process's face of the user file and the silent face, linked directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/driver.h"
#include "support/faces.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/records.h"
#include "userstore/process.h"
#include "userstore/store.h"

using namespace qvltest;
using qvl::StoreStatus;
using qvl::UserRec;

TEST(ProcessFace, IsSilentUntilOneIsSetAndTheProcessFileTellsIt) {
    Driver noBoxes([] {}); // any message box fails the test
    const std::string path = ScratchDir() + "users.dat";
    ASSERT_TRUE(qvl::SetUserFilePath(path.c_str()));
    EXPECT_EQ(&qvl::ProcessFace(), &qvl::SilentFace());

    RecordingFace face;
    qvl::SetUserFileFace(&face);
    qvl::UserFile file = qvl::ProcessUserFile();
    UserRec rec;
    EXPECT_EQ(qvl::FindUserRec(file, "ALICE", rec).status, StoreStatus::FileError);
    EXPECT_EQ(face.errors, (std::vector<RecordingFace::Told>{{path, ERROR_FILE_NOT_FOUND}}));

    qvl::SetUserFileFace(nullptr);
    qvl::UserFile silent = qvl::ProcessUserFile();
    EXPECT_EQ(qvl::FindUserRec(silent, "ALICE", rec).error, static_cast<unsigned>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(face.errors.size(), 1u) << "told no more once it was taken away";
}

TEST(SilentFace, GivesALockedFileUpAfterOneWindowAndShowsNothing) {
    Driver noBoxes([] {});
    const std::string path = ScratchDir() + "users.dat";
    WriteUserFile(path, {MakeRec("ALICE", "PW")});
    FileHolder holder(path, 60000);
    qvl::UserFile file(path.c_str(), qvl::SilentFace());
    UserRec rec;
    EXPECT_EQ(qvl::FindUserRec(file, "ALICE", rec).status, StoreStatus::Locked);
    EXPECT_FALSE(holder.Done(0)) << "the holder let go too early for this test to mean anything";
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
