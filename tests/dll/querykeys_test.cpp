// QvlQueryKeys through the door a service uses: the built DLL, loaded with
// LoadLibraryA, the export taken by name. Each result with its cause, the
// wait it was given, and nothing shown: the display's top-level windows are
// watched while it runs, and a thread without a message queue keeps none.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qvl32.h"
#include "support/files.h"
#include "support/library.h"
#include "support/processes.h"
#include "support/records.h"
#include "userstore/disabled.h"
#include "userstore/keylist.h"
#include "userstore/text.h"

using namespace qvltest;

namespace {

constexpr char kOperations[] = "Create Database,Open Database,Close Database,Add Record,Edit Record,Delete Record";

// Every top-level window of the display that turns up while it lives. One of
// this process (where the library would make a box or a dialog) is closed at
// once, so that a test that meets one fails instead of hanging.
class WindowWatch {
public:
    WindowWatch() {
        EnumWindows(&Collect, reinterpret_cast<LPARAM>(&before_));
        thread_ = std::thread([this] {
            while (!stop_) {
                std::set<HWND> now;
                EnumWindows(&Collect, reinterpret_cast<LPARAM>(&now));
                for (HWND h : now) {
                    DWORD pid = 0;
                    if (before_.count(h) || !GetWindowThreadProcessId(h, &pid) || pid != GetCurrentProcessId())
                        continue;
                    const std::lock_guard<std::mutex> lock(mutex_);
                    if (own_.insert(h).second) PostMessageA(h, WM_CLOSE, 0, 0);
                }
                Sleep(2);
            }
        });
    }
    ~WindowWatch() { Stop(); }
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // How many windows of this process came up, shown or not.
    std::size_t OwnWindows() {
        Stop();
        return own_.size();
    }

private:
    static BOOL CALLBACK Collect(HWND h, LPARAM windows) {
        reinterpret_cast<std::set<HWND>*>(windows)->insert(h);
        return TRUE;
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    std::set<HWND> before_, own_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

qvl::UserRec Disabled(qvl::UserRec rec) {
    EXPECT_EQ(qvl::DisablePassword(rec.password), qvl::Disabling::Done);
    return rec;
}

struct Answer {
    int result;
    unsigned short mask;
    unsigned long error;
};

class QueryKeysExport : public ::testing::Test {
public:
    void Load(const std::string& userFile) {
        lib_.reset(); // unload first: the path is fixed at load
        lib_ = std::make_unique<Library>(SettingsNaming(userFile).c_str());
        queryKeys_ = lib_->Export<PFN_QvlQueryKeys>("QvlQueryKeys");
        testKeys_ = lib_->Export<PFN_QvlTestKeys>("QvlTestKeys");
        ASSERT_TRUE(queryKeys_ && testKeys_);
    }
    void SetUp() override {
        dir_ = ScratchDir();
        path_ = dir_ + "users.dat";
        WriteUserFile(path_, {MakeRec("SUPERVISOR", "X", {"USER MAINTENANCE"}),
                              MakeRec("ANNA", "PW", {"", "OPEN DATABASE", "", "EDIT RECORD"}),
                              MakeRec("TWIN", "PW", {"FIRST"}), MakeRec("twin", "PW", {"SECOND"}),
                              MakeRec("LASTONE", "PW", {"Backup"}), Disabled(MakeRec("GONE", "PW", {"BACKUP"}))});
        Load(path_);
    }

    // The mask and the error start as garbage, so that each is seen to be written.
    Answer Ask(const char* userId, const char* list, unsigned long waitMs = 0) {
        Answer a{0, 0xFFFF, 0xDEAD};
        a.result = queryKeys_(userId, list, &a.mask, waitMs, &a.error);
        return a;
    }

    std::string dir_, path_;
    std::unique_ptr<Library> lib_;
    PFN_QvlQueryKeys queryKeys_ = nullptr;
    PFN_QvlTestKeys testKeys_ = nullptr;
};

} // namespace

TEST_F(QueryKeysExport, AnswersAsQvlTestKeysDoesAndTellsAnUnknownUserApart) {
    std::string seventeen; // ANNA holds the first 16, not the 17th
    for (int i = 0; i < 16; ++i) seventeen += i % 2 ? "Edit Record," : "Open Database,";
    seventeen += "Backup";
    struct Case {
        const char* userId;
        std::string list;
        int result;
    } cases[] = {
        {"ANNA", kOperations, QVL_KEYS_NOT_GRANTED},
        {"anna", "  open database  ,  EDIT RECORD  ", QVL_KEYS_GRANTED},
        {"ANNA", "Edit Record", QVL_KEYS_GRANTED},
        {"ANNA", seventeen, QVL_KEYS_NOT_GRANTED},
        {"ANNA ", "Edit Record", QVL_KEYS_NO_SUCH_USER}, // no trimming of the user ID
        {"NOBODY", "Edit Record", QVL_KEYS_NO_SUCH_USER},
        {"twin", "FIRST,SECOND", QVL_KEYS_NOT_GRANTED}, // only the first of two records counts
        {"LastOne", "BACKUP", QVL_KEYS_GRANTED},        // the last record is reached
        {"Supervisor", "User Maintenance", QVL_KEYS_GRANTED},
        {"GONE", "Backup", QVL_KEYS_NOT_GRANTED}, // disabled: its keys kept, none held
    };
    WindowWatch watch;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.userId) + " / " + c.list);
        const Answer a = Ask(c.userId, c.list.c_str());
        EXPECT_EQ(a.result, c.result);
        EXPECT_EQ(a.error, 0u);
        unsigned short testMask = 0;
        const int tested = testKeys_(c.userId, c.list.c_str(), &testMask);
        EXPECT_EQ(a.mask, testMask) << "the mask as QvlTestKeys gives it";
        EXPECT_EQ(a.result == QVL_KEYS_GRANTED, tested == 1);
        EXPECT_EQ(queryKeys_(c.userId, c.list.c_str(), nullptr, 0, nullptr), c.result) << "without mask and error";
    }
    EXPECT_EQ(watch.OwnWindows(), 0u);
}

TEST_F(QueryKeysExport, WhatCannotBeAQuestionIsABadArgumentAnsweredWithoutTheFile) {
    // Held by another process: a look at the file would wait the 5 seconds asked.
    FileHolder holder(path_, 60000);
    WindowWatch watch;
    const ULONGLONG start = GetTickCount64();
    struct Case {
        const char* what;
        const char* userId;
        const char* list;
    } cases[] = {
        {"no user ID", nullptr, "Edit Record"},
        {"an empty one", "", "Edit Record"},
        {"11 characters", "ANNAANNAANN", "Edit Record"},
        {"no key list", "ANNA", nullptr},
        {"an empty one", "ANNA", ""},
        {"blanks and commas", "ANNA", " , ,, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = Ask(c.userId, c.list, 5000);
        EXPECT_EQ(a.result, QVL_KEYS_BAD_ARGUMENT);
        EXPECT_EQ(a.mask, 0);
        EXPECT_EQ(a.error, 0u);
    }
    EXPECT_LT(GetTickCount64() - start, 2000u) << "the file was waited for";
    EXPECT_EQ(watch.OwnWindows(), 0u);
}

TEST_F(QueryKeysExport, AHoldIsWaitedForAsLongAsAskedWithNoWindowAnywhere) {
    WindowWatch watch;
    {
        FileHolder holder(path_, 60000);
        for (const unsigned long wait : {0ul, 100ul, 400ul}) {
            SCOPED_TRACE("wait " + std::to_string(wait));
            const ULONGLONG start = GetTickCount64();
            const Answer a = Ask("ANNA", "Edit Record", wait);
            const ULONGLONG spent = GetTickCount64() - start;
            EXPECT_EQ(a.result, QVL_KEYS_LOCKED);
            EXPECT_EQ(a.mask, 0);
            EXPECT_EQ(a.error, 0u);
            EXPECT_GE(spent + 5, wait) << "gave up early";
            EXPECT_LE(spent, wait + 50) << "waited longer than asked";
        }
    }
    {
        // Past the library's 5-second window: no window ends it first, and
        // no question is asked.
        FileHolder holder(path_, 5600);
        const ULONGLONG start = GetTickCount64();
        const Answer a = Ask("ANNA", "Edit Record", 8000);
        const ULONGLONG spent = GetTickCount64() - start;
        EXPECT_EQ(a.result, QVL_KEYS_GRANTED);
        EXPECT_EQ(a.mask, 1);
        EXPECT_GE(spent, 5400u);
        EXPECT_LT(spent, 7000u) << "the file was not had once it was let go";
    }
    EXPECT_EQ(watch.OwnWindows(), 0u);
}

TEST_F(QueryKeysExport, AFileThatCannotBeOpenedGivesItsWindowsErrorAndIsNotCreated) {
    CreateDirectoryA((dir_ + "folder").c_str(), nullptr);
    struct Case {
        const char* what;
        std::string path;
        unsigned long error;
    } cases[] = {
        {"no file", dir_ + "none.dat", ERROR_FILE_NOT_FOUND},
        {"no folder", dir_ + "nowhere\\users.dat", ERROR_PATH_NOT_FOUND},
        {"a directory", dir_ + "folder", ERROR_ACCESS_DENIED},
        {"a path too long to be used", dir_ + std::string(300, 'p'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load(c.path);
        WindowWatch watch;
        const Answer a = Ask("SUPERVISOR", "User Maintenance", 1000);
        EXPECT_EQ(a.result, QVL_KEYS_FILE_ERROR);
        EXPECT_EQ(a.error, c.error);
        EXPECT_EQ(a.mask, 0);
        EXPECT_EQ(watch.OwnWindows(), 0u);
    }
    EXPECT_FALSE(Exists(dir_ + "none.dat"));
    EXPECT_FALSE(Exists(dir_ + "nowhere"));
}

TEST_F(QueryKeysExport, ADamagedFileAnswersAsQvlTestKeysForEveryIdInIt) {
    std::mt19937 gen(2024);
    std::string bytes(20 * 400 + 123, '\0'); // and a piece that is no record
    for (char& c : bytes) c = static_cast<char>(gen());
    WriteBytes(path_, bytes);
    const std::vector<qvl::UserRec> recs = ReadUserFile(path_);
    int asked = 0;
    for (const qvl::UserRec& rec : recs) {
        const std::string id(qvl::FieldText(rec.userId));
        const std::string key(qvl::FieldText(rec.keys[0]));
        if (id.empty() || id.size() > 10) continue;
        SCOPED_TRACE("user ID \"" + id + "\", key \"" + key + "\"");
        for (const std::string& list : {key, std::string("X")}) {
            const Answer a = Ask(id.c_str(), list.c_str());
            unsigned short testMask = 0;
            const int tested = testKeys_(id.c_str(), list.c_str(), &testMask);
            EXPECT_EQ(a.mask, testMask);
            if (!qvl::NamesAKey(list.c_str())) {
                EXPECT_EQ(a.result, QVL_KEYS_BAD_ARGUMENT);
                continue;
            }
            // The ID is in the file: the first record of it answers.
            EXPECT_EQ(a.result, tested == 1 ? QVL_KEYS_GRANTED : QVL_KEYS_NOT_GRANTED);
        }
        ++asked;
    }
    EXPECT_GT(asked, 0) << "the random file gave no user ID to ask about";
    EXPECT_EQ(Ask("SUPERVISOR", "User Maintenance").result, QVL_KEYS_NO_SUCH_USER);
    WriteBytes(path_, "");
    EXPECT_EQ(Ask("SUPERVISOR", "User Maintenance").result, QVL_KEYS_NO_SUCH_USER) << "an empty file";
}

namespace {

// Whether the thread has a message queue: posting to one without fails.
bool HasMessageQueue(DWORD thread) { return PostThreadMessageA(thread, WM_NULL, 0, 0) != 0; }

// What a bare thread of the system's (not one of the C++ runtime's) asks,
// told when to begin, when it has asked and when to end.
struct BareAsker {
    QueryKeysExport* test;
    HANDLE go, done, end;
    Answer granted, unknown, locked;
};

DWORD WINAPI AskOnABareThread(void* p) {
    auto* w = static_cast<BareAsker*>(p);
    WaitForSingleObject(w->go, INFINITE);
    w->granted = w->test->Ask("ANNA", "Edit Record");
    w->unknown = w->test->Ask("NOBODY", "Edit Record");
    {
        FileHolder holder(w->test->path_, 60000);
        w->locked = w->test->Ask("ANNA", "Edit Record", 200);
    }
    SetEvent(w->done);
    WaitForSingleObject(w->end, INFINITE);
    return 0;
}

} // namespace

TEST_F(QueryKeysExport, ACallerOnAThreadWithoutAMessageQueueKeepsItWithoutOneWhileTheFileIsHeld) {
    BareAsker work{this,
                   CreateEventA(nullptr, TRUE, FALSE, nullptr),
                   CreateEventA(nullptr, TRUE, FALSE, nullptr),
                   CreateEventA(nullptr, TRUE, FALSE, nullptr),
                   {},
                   {},
                   {}};
    WindowWatch watch; // should the query show a box, it is closed, not waited for
    DWORD id = 0;
    const HANDLE thread = CreateThread(nullptr, 0, AskOnABareThread, &work, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_FALSE(HasMessageQueue(id)) << "a new thread has no message queue yet: this test would mean nothing";
    SetEvent(work.go);
    EXPECT_EQ(WaitForSingleObject(work.done, 30000), WAIT_OBJECT_0);
    EXPECT_FALSE(HasMessageQueue(id)) << "the query gave the thread a message queue";
    SetEvent(work.end);
    WaitForSingleObject(thread, INFINITE);
    for (HANDLE h : {thread, work.go, work.done, work.end}) CloseHandle(h);
    EXPECT_EQ(work.granted.result, QVL_KEYS_GRANTED);
    EXPECT_EQ(work.unknown.result, QVL_KEYS_NO_SUCH_USER);
    EXPECT_EQ(work.locked.result, QVL_KEYS_LOCKED);
    EXPECT_EQ(watch.OwnWindows(), 0u);
}

namespace {

decltype(&CreateFileA) g_createFile = nullptr;
std::vector<DWORD> g_errorModes; // the calling thread's at each open of the library

HANDLE WINAPI NotingErrorMode(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD how, DWORD flags,
                              HANDLE model) {
    g_errorModes.push_back(GetThreadErrorMode());
    return g_createFile(name, access, share, sa, how, flags, model);
}

} // namespace

// A drive that is not ready (a removable disk taken out) makes the system ask
// for the disk in a box of its own unless the thread's error mode says not
// to. Wine shows no such box; what the library asks of the system is seen.
TEST_F(QueryKeysExport, AsksTheSystemForNoBoxOfItsOwnAndPutsTheThreadsModeBack) {
    g_createFile = reinterpret_cast<decltype(&CreateFileA)>(
        RedirectImport(lib_->module(), "kernel32.dll", "CreateFileA", reinterpret_cast<void*>(&NotingErrorMode)));
    ASSERT_NE(g_createFile, nullptr) << "the library imports no CreateFileA";
    DWORD old = 0;
    SetThreadErrorMode(SEM_NOGPFAULTERRORBOX, &old);
    const Answer a = Ask("ANNA", "Edit Record");
    const DWORD after = GetThreadErrorMode();
    unsigned short mask = 0;
    testKeys_("ANNA", "Edit Record", &mask);
    SetThreadErrorMode(old, nullptr);
    RedirectImport(lib_->module(), "kernel32.dll", "CreateFileA", reinterpret_cast<void*>(g_createFile));

    EXPECT_EQ(a.result, QVL_KEYS_GRANTED);
    ASSERT_EQ(g_errorModes.size(), 2u) << "one open each";
    EXPECT_EQ(g_errorModes[0], static_cast<DWORD>(SEM_NOGPFAULTERRORBOX | SEM_FAILCRITICALERRORS))
        << "the caller's own mode kept, and the system's box for a drive not ready off";
    EXPECT_EQ(after, static_cast<DWORD>(SEM_NOGPFAULTERRORBOX)) << "the thread's mode as it was";
    EXPECT_EQ(g_errorModes[1], static_cast<DWORD>(SEM_NOGPFAULTERRORBOX)) << "QvlTestKeys leaves the mode alone";
}
