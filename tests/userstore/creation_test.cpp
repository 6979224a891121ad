// The user file created on a fresh installation by programs started at the
// same moment, each in a process of its own with the built DLL.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/processes.h"
#include "support/records.h"
#include "testpaths.h"

using namespace qvltest;

TEST(UserFileCreation, ProgramsStartedTogetherAllFindTheFileMadeByOne) {
    const std::string path = ScratchDir() + "users.dat";
    constexpr int kPrograms = 3;
    const std::string ready = "QvlCreatorsReady" + std::to_string(GetCurrentProcessId());
    const std::string gate = "QvlCreatorsGate" + std::to_string(GetCurrentProcessId());
    const HANDLE readySem = CreateSemaphoreA(nullptr, 0, kPrograms, ready.c_str());
    const HANDLE gateEvent = CreateEventA(nullptr, TRUE, FALSE, gate.c_str());
    ASSERT_TRUE(readySem && gateEvent);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        DeleteFileA(path.c_str());
        ResetEvent(gateEvent);
        std::vector<std::unique_ptr<Child>> programs;
        for (int i = 0; i < kPrograms; ++i)
            programs.push_back(std::make_unique<Child>(std::string("\"") + kCreatorPath + "\" \"" + path + "\" " +
                                                       ready + " " + gate));
        // Every program has loaded the library and waits at the gate.
        for (int i = 0; i < kPrograms; ++i) ASSERT_EQ(WaitForSingleObject(readySem, 30000), WAIT_OBJECT_0);
        SetEvent(gateEvent);
        for (auto& p : programs) EXPECT_EQ(p->Wait(), 0) << "0: its dialog opened; 1: it was told \"User file error.\"";
        const std::vector<qvl::UserRec> recs = ReadUserFile(path);
        ASSERT_EQ(ReadBytes(path).size(), 400u) << "one bootstrap record, written once";
        EXPECT_EQ(qvl::FieldText(recs[0].userId), "SUPERVISOR");
    }
    CloseHandle(readySem);
    CloseHandle(gateEvent);
}
