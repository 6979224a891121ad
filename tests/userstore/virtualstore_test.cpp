// A user file that Windows would virtualise is refused, linked directly
// against the user file code of the test build. Wine virtualises nothing, and
// its token says so: the token's yes is stood in for by the test build's
// switch, while the folders, their names and the refusal are the real code's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/driver.h"
#include "support/faces.h"
#include "support/files.h"
#include "support/library.h"
#include "support/records.h"
#include "userstore/process.h"
#include "userstore/userfile.h"
#include "userstore/virtualstore.h"

using namespace qvltest;

namespace {

std::string ProgramFilesDir() {
    char dir[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("ProgramFiles", dir, sizeof dir);
    return n > 0 && n < sizeof dir ? std::string(dir) + "\\" : std::string();
}

class VirtualisedUserFile : public ::testing::Test {
protected:
    void TearDown() override {
        qvl::PretendTokenVirtualised(-1);
        SetCurrentDirectoryA(ScratchDir().c_str());
    }
    qvl::StoreStatus Create(const std::string& path) { return qvl::UserFile(path.c_str(), face_).Create().status; }
    qvl::StoreStatus Open(const std::string& path, qvl::FileAccess access = qvl::FileAccess::ReadWrite) {
        return qvl::UserFile(path.c_str(), face_).Open(access).status;
    }
    RecordingFace face_;
    Driver noBoxes_{[] {}}; // any message box fails the test
};

} // namespace

TEST_F(VirtualisedUserFile, ThisTokenSaysNoAndTheDefaultPathIsUsedAsBefore) {
    EXPECT_FALSE(qvl::UserFileWouldBeVirtualised(DefaultUserFilePath().c_str()));
    const std::string path = WindowsDir() + "QVLVIRT1.DAT";
    DeleteFileA(path.c_str());
    EXPECT_EQ(Create(path), qvl::StoreStatus::Stored);
    EXPECT_EQ(ReadUserFile(path).size(), 1u) << "the bootstrap record";
    EXPECT_EQ(Open(path), qvl::StoreStatus::Found);
    EXPECT_TRUE(face_.errors.empty());
    DeleteFileA(path.c_str());
}

TEST_F(VirtualisedUserFile, EveryPathIntoAVirtualisedFolderIsRecognised) {
    qvl::PretendTokenVirtualised(1);
    const std::string windows = WindowsDir(), programFiles = ProgramFilesDir();
    ASSERT_FALSE(programFiles.empty());
    char shortName[MAX_PATH];
    const DWORD shortLength = GetShortPathNameA(programFiles.c_str(), shortName, sizeof shortName);
    const std::string shortProgramFiles = shortLength > 0 && shortLength < sizeof shortName ? shortName : programFiles;
    struct Case {
        std::string what, path;
        bool virtualised;
    } const cases[] = {
        {"the default", DefaultUserFilePath(), true},
        {"deeper in the Windows directory", windows + "system32\\QVL32.DAT", true},
        {"in capitals, with a step back", "C:\\USERS\\..\\WINDOWS\\QVL32.DAT", true},
        {"Program Files", programFiles + "Quorvel\\QVL32.DAT", true},
        {"Program Files by its short name", shortProgramFiles + "QVL32.DAT", true},
        {"ProgramData", "C:\\ProgramData\\Quorvel\\QVL32.DAT", true},
        {"a folder of its own", ScratchDir() + "QVL32.DAT", false},
        {"the drive's root", "C:\\QVL32.DAT", false},
        {"a share", "\\\\server\\quorvel\\QVL32.DAT", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qvl::UserFileWouldBeVirtualised(c.path.c_str()), c.virtualised) << c.what << ": " << c.path;

    ASSERT_TRUE(SetCurrentDirectoryA(windows.c_str()));
    EXPECT_TRUE(qvl::UserFileWouldBeVirtualised("QVL32.DAT")) << "relative, from the Windows directory";
    ASSERT_TRUE(SetCurrentDirectoryA(ScratchDir().c_str()));
    EXPECT_FALSE(qvl::UserFileWouldBeVirtualised("QVL32.DAT")) << "relative, from a folder of its own";
}

TEST_F(VirtualisedUserFile, IsNeitherCreatedNorOpenedButReported) {
    qvl::PretendTokenVirtualised(1);
    const std::string fresh = WindowsDir() + "QVLVIRT2.DAT";
    DeleteFileA(fresh.c_str());
    EXPECT_EQ(Create(fresh), qvl::StoreStatus::FileError);
    EXPECT_FALSE(Exists(fresh)) << "no user file with the bootstrap account";
    EXPECT_FALSE(Exists(fresh + ".new"));

    const std::string existing = WindowsDir() + "QVLVIRT3.DAT";
    WriteUserFile(existing, {MakeRec("ALICE", "SECRET1")});
    const std::string before = ReadBytes(existing);
    EXPECT_EQ(Create(existing), qvl::StoreStatus::FileError);
    EXPECT_EQ(Open(existing), qvl::StoreStatus::FileError);
    EXPECT_EQ(Open(existing, qvl::FileAccess::Read), qvl::StoreStatus::FileError);
    using Told = RecordingFace::Told;
    EXPECT_EQ(face_.errors, (std::vector<Told>{{fresh, 0}, {existing, 0}, {existing, 0}, {existing, 0}}))
        << "\"User file error.\", with no system error behind it";

    // The same file, in a process that Windows does not virtualise.
    qvl::PretendTokenVirtualised(0);
    EXPECT_EQ(Create(existing), qvl::StoreStatus::Found);
    EXPECT_EQ(Open(existing), qvl::StoreStatus::Found);
    EXPECT_EQ(ReadBytes(existing), before);
    DeleteFileA(existing.c_str());
}
