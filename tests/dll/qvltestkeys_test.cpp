// QvlTestKeys through the door an application uses: the built DLL, loaded
// with LoadLibraryA, the export taken by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "userstore/text.h"

#include "qvl32.h"
#include "support/driver.h"
#include "support/files.h"
#include "support/library.h"
#include "support/processes.h"
#include "support/records.h"

using namespace qvltest;

namespace {

constexpr char kOperations[] = "Create Database,Open Database,Close Database,Add Record,Edit Record,Delete Record";


// Zeroes the stack below the caller's frame, where the next calls will put theirs.
__attribute__((noinline)) void ClearStackBelow() {
    volatile char area[256 * 1024];
    for (std::size_t i = 0; i < sizeof area; ++i) area[i] = 0;
}

// Whether the stack below the caller's frame, where the calls just returned
// had theirs, still holds the text.
__attribute__((noinline)) bool StackBelowHolds(const std::string& text) {
    volatile char here = 0;
    const char* top = const_cast<const char*>(&here);
    MEMORY_BASIC_INFORMATION region{};
    if (!VirtualQuery(top, &region, sizeof region)) return false;
    const char* low = static_cast<const char*>(region.BaseAddress);
    return std::search(low, top, text.begin(), text.end()) != top;
}

class TestKeysExport : public ::testing::Test {
protected:
    void Load(const std::string& userFile) {
        lib_.reset(); // unload first: a second LoadLibraryA would not run the load-time work again
        lib_ = std::make_unique<Library>(SettingsNaming(userFile).c_str());
        testKeys_ = lib_->Export<PFN_QvlTestKeys>("QvlTestKeys");
        ASSERT_NE(testKeys_, nullptr);
    }
    void SetUp() override {
        path_ = ScratchDir() + "users.dat";
        WriteUserFile(path_, {MakeRec("SUPERVISOR", "X", {"USER MAINTENANCE"}),
                              MakeRec("ANNA", "PW", {"", "OPEN DATABASE", "", "EDIT RECORD"}),
                              MakeRec("TWIN", "PW", {"FIRST"}), MakeRec("twin", "PW", {"SECOND"}),
                              MakeRec("LASTONE", "PW", {"Backup"})});
        Load(path_);
    }

    std::string path_;
    std::unique_ptr<Library> lib_;
    PFN_QvlTestKeys testKeys_ = nullptr;
};

} // namespace

TEST_F(TestKeysExport, AnswersFromTheUserFile) {
    struct Case {
        const char* userId;
        const char* list;
        int result;
        unsigned short mask;
    } cases[] = {
        {"ANNA", kOperations, 0, 18},
        {"anna", "  open database  ,  EDIT RECORD  ", 1, 3},
        {"ANNA", "Edit Record", 1, 1},
        {"ANNA", "", 0, 0},
        {"ANNA ", "Edit Record", 0, 0},       // no trimming of the user ID
        {"ANNAANNAANN", "Edit Record", 0, 0}, // longer than any user ID
        {"NOBODY", "Edit Record", 0, 0},
        {"twin", "FIRST,SECOND", 0, 1}, // only the first of two records counts
        {"LastOne", "BACKUP", 1, 1},    // the last record is reached
        {"Supervisor", "User Maintenance", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.userId) + " / " + c.list);
        unsigned short mask = 0xFFFF;
        EXPECT_EQ(testKeys_(c.userId, c.list, &mask), c.result);
        EXPECT_EQ(mask, c.mask);
        EXPECT_EQ(testKeys_(c.userId, c.list, nullptr), c.result) << "without a mask";
    }
}

TEST_F(TestKeysExport, EveryItemOfALongListIsRequired) {
    std::string sixteen; // ANNA holds each of these
    for (int i = 0; i < 16; ++i) sixteen += i % 2 ? "Edit Record," : "Open Database,";
    struct Case {
        std::string list;
        int result;
        unsigned short mask;
    } cases[] = {
        {sixteen + "EDIT RECORD", 1, 0xFFFF},
        {sixteen + "Backup", 0, 0xFFFF}, // the 17th takes no bit but must be held
        {sixteen + "Edit Record,,,Open Database, ,Backup", 0, 0xFFFF},
        {"Backup," + sixteen, 0, 0xFFFE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        unsigned short mask = 0;
        EXPECT_EQ(testKeys_("ANNA", c.list.c_str(), &mask), c.result);
        EXPECT_EQ(mask, c.mask);
    }
}

TEST_F(TestKeysExport, AnIdNoAccountMayHaveIsAnsweredWithoutTheFile) {
    // A damaged file: a record whose ID is empty and one whose ID fills its
    // field without a terminator, both holding the key asked for.
    qvl::UserRec empty = MakeRec("", "PW", {"SECRET KEY"});
    qvl::UserRec eleven = MakeRec("", "PW", {"SECRET KEY"});
    std::memcpy(eleven.userId, "ELEVENCHARS", qvl::kUserIdSize);
    WriteUserFile(path_, {empty, eleven, MakeRec("ANNA", "PW", {"SECRET KEY"})});
    // Held by another process for a minute: any look at the file would wait
    // and then ask "User file is locked.", which the driver would fail.
    FileHolder holder(path_, 60000);
    Driver d([] {});
    for (const char* id : {"", "ELEVENCHARS", "ELEVENCHARSANDMORE"}) {
        SCOPED_TRACE(std::string("\"") + id + "\"");
        unsigned short mask = 0xFFFF;
        EXPECT_EQ(testKeys_(id, "Secret Key", &mask), 0);
        EXPECT_EQ(mask, 0);
    }
}

TEST_F(TestKeysExport, LeavesNoPlainPasswordBehind) {
    // The scan passes every record before ANNA's through its buffer, and ANNA's
    // own record is read to answer: none of their passwords may stay in memory.
    WriteUserFile(path_, {MakeRec("FIRST", "QZJX1PW", {"X"}), MakeRec("ANNA", "QZJX2PW", {"EDIT RECORD"}),
                          MakeRec("LAST", "QZJX3PW")});
    ClearStackBelow();
    ASSERT_FALSE(StackBelowHolds("QZJX")) << "the records were written through the stack";
    for (const char* id : {"ANNA", "NOBODY"}) {
        SCOPED_TRACE(id);
        ClearStackBelow();
        testKeys_(id, "Edit Record", nullptr);
        for (const char* digit : {"1", "2", "3"})
            EXPECT_FALSE(StackBelowHolds(std::string("QZJX") + digit)) << "password " << digit << " is still there";
    }
}

TEST_F(TestKeysExport, LeavesTheUserFileAsItWas) {
    const std::string before = ReadBytes(path_);
    unsigned short mask;
    testKeys_("ANNA", kOperations, &mask);
    EXPECT_TRUE(SameBytes(ReadBytes(path_), before));
}

TEST_F(TestKeysExport, NullTextsAreRefused) {
    unsigned short mask = 0xFFFF;
    EXPECT_EQ(testKeys_(nullptr, "Edit Record", &mask), 0);
    EXPECT_EQ(mask, 0);
    EXPECT_EQ(testKeys_("ANNA", nullptr, &mask), 0);
}

TEST_F(TestKeysExport, AMissingUserFileIsReportedAndNotCreated) {
    const std::string missing = ScratchDir() + "none.dat";
    Load(missing);
    unsigned short mask = 0xFFFF;
    Driver d(ExpectUserFileError());
    EXPECT_EQ(testKeys_("SUPERVISOR", "User Maintenance", &mask), 0);
    d.Finish();
    EXPECT_EQ(mask, 0);
    EXPECT_FALSE(Exists(missing));
}

TEST_F(TestKeysExport, AnUnusableSettingIsReported) {
    Load(ScratchDir() + std::string(300, 'p'));
    Driver d(ExpectUserFileError());
    EXPECT_EQ(testKeys_("ANNA", "Edit Record", nullptr), 0);
}

TEST_F(TestKeysExport, WaitsOutABriefHoldAndAnswers) {
    FileHolder holder(path_, 2000);
    Driver d([] {});
    unsigned short mask = 0;
    EXPECT_EQ(testKeys_("ANNA", "Edit Record", &mask), 1);
    EXPECT_EQ(mask, 1);
}

TEST_F(TestKeysExport, CancelWhileLockedAnswersZero) {
    FileHolder holder(path_, 60000);
    Driver d([] {
        const MessageBoxInfo box = WaitForMessageBox();
        EXPECT_EQ(box.text, "User file is locked.");
        if (box.hwnd) Press(box.hwnd, IDCANCEL);
    });
    unsigned short mask = 0xFFFF;
    EXPECT_EQ(testKeys_("ANNA", "Edit Record", &mask), 0);
    EXPECT_EQ(mask, 0);
}

TEST_F(TestKeysExport, ReadsItsSettingsOnlyWhenLoaded) {
    const std::string other = ScratchDir() + "other.dat";
    WriteUserFile(other, {MakeRec("ANNA", "PW", {"ELSEWHERE"})});
    {
        // The settings now name another file, but this load already fixed its path.
        WithSettings(SettingsNaming(other).c_str(), [] {});
        EXPECT_EQ(testKeys_("ANNA", "Edit Record", nullptr), 1);
        EXPECT_EQ(testKeys_("ANNA", "Elsewhere", nullptr), 0);
    }
    Load(other); // FreeLibrary, then load afresh
    EXPECT_EQ(testKeys_("ANNA", "Elsewhere", nullptr), 1);
}

TEST(TestKeysDefaultFile, UsesQvl32DatInTheWindowsDirectoryWithoutSettings) {
    SharedLock lock(kDefaultUserFileLock);
    WriteUserFile(DefaultUserFilePath(), {MakeRec("DEFAULT", "PW", {"HERE"})});
    {
        Library lib(kNoSettingsFile);
        auto testKeys = lib.Export<PFN_QvlTestKeys>("QvlTestKeys");
        ASSERT_NE(testKeys, nullptr);
        EXPECT_EQ(testKeys("default", "here", nullptr), 1);
    }
    DeleteFileA(DefaultUserFilePath().c_str());
}

TEST_F(TestKeysExport, RandomBytesGiveWellDefinedAnswers) {
    std::mt19937 gen(4242);
    std::string bytes(8000 + 77, '\0');
    for (char& c : bytes) c = static_cast<char>(gen());
    WriteBytes(path_, bytes);
    const std::vector<qvl::UserRec> recs = ReadUserFile(path_);
    ASSERT_EQ(recs.size(), 20u);

    // A garbled record still answers for its own user ID and keys, as long as
    // they can be named at all and no earlier record has the same ID.
    int checked = 0;
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const std::string id(qvl::FieldText(recs[i].userId));
        if (id.empty() || id.size() > 10) continue;
        bool earlier = false;
        for (std::size_t j = 0; j < i; ++j) earlier |= qvl::SameText(qvl::FieldText(recs[j].userId), id);
        if (earlier) continue;
        for (const auto& slot : recs[i].keys) {
            const std::string key(qvl::FieldText(slot));
            if (key.empty() || key.size() > 20 || key.find(',') != std::string::npos || key.front() == ' ' ||
                key.back() == ' ')
                continue;
            SCOPED_TRACE("record " + std::to_string(i));
            unsigned short mask = 0;
            EXPECT_EQ(testKeys_(id.c_str(), key.c_str(), &mask), 1);
            EXPECT_EQ(mask, 1);
            ++checked;
            break;
        }
    }
    EXPECT_GT(checked, 0) << "the random file gave nothing to check";
    for (const char* id : {"SUPERVISOR", "", "A"}) {
        unsigned short mask = 0xFFFF;
        EXPECT_EQ(testKeys_(id, "User Maintenance", &mask), 0) << id;
        EXPECT_EQ(mask, 0);
    }
}
