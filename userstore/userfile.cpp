#include "userstore/userfile.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "userstore/backoff.h"
#include "userstore/changejournal.h"
#include "userstore/clock.h"
#include "userstore/cng.h"
#include "userstore/faults.h"
#include "userstore/fileio.h"
#include "userstore/lockwait.h"
#include "userstore/releasesignal.h"
#include "userstore/virtualstore.h"
#include "userstore/wipe.h"

namespace qvl {
namespace {

#ifdef QVL_JOURNAL_SWITCH
bool g_journalOff = false;
#endif

class Silent final : public UserFileFace {
public:
    bool RetryLocked(const char*) noexcept override { return false; }
    void FileError(const char*, unsigned long) noexcept override {}
};

Silent g_silentFace;

bool Exists(const char* path) noexcept {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

// One attempt to make the user file: Found when the path was taken meanwhile,
// Stored when it was made, Locked while another program makes it.
//
// A new user file is written whole under a name of its own (`fresh`),
// flushed, and only then takes the user file's name, in a rename that fails
// should that name have been taken meanwhile. Whatever looks at the path
// meanwhile finds nothing or the whole record, even if this process dies or
// the power goes half-way: an empty user file would lock every user out for
// good. The new file is made anew, never through a link that a leftover of
// that name might be, and renamed through its own handle, so that what takes
// the user file's name is this very file.
StoreResult CreateUserFile(const char* path, const char* fresh, const UserRec& bootstrap,
                           ChangeWitness* witness) noexcept {
    UniqueFile file(MakeFreshFile(fresh, FileRole::Fresh));
    if (!file) {
        const DWORD error = GetLastError();
        // Another program is making its own: a leftover it holds, or its
        // file made between the removal and this creation.
        const bool another = error == ERROR_SHARING_VIOLATION || error == ERROR_FILE_EXISTS;
        return {another ? StoreStatus::Locked : StoreStatus::FileError, error};
    }
    UserRec stored = bootstrap;
    const ScopedWipe wipe(stored);
    ScrambleUserRec(stored);
    // A journal left beside a user file that is gone is no journal of the
    // new one (one in use by a change would be held open, and stay).
    JournalPathBuffer journal;
    JournalPathOf(path, journal);
    DWORD error = NO_ERROR;
    if (!WriteAt(file.get(), FileRole::Fresh, 0, &stored, sizeof stored, 1) || !Flush(file.get())) {
        error = GetLastError();
    } else if (witness && !witness->BeforeChange()) {
        // The witness hears of the file while the new one is held, so that
        // no other program can make it meanwhile; refused, there is none.
        RemoveOpenFile(file.get(), FileRole::Fresh);
        return {StoreStatus::NotLogged};
    } else {
        RemoveLeftover(journal, FileRole::Journal);
        if (!RenameOpenFile(file.get(), FileRole::Fresh, path)) error = GetLastError();
    }
    if (error == NO_ERROR) return {StoreStatus::Stored};
    // Not made: the new file goes with its handle, before anyone opens it.
    RemoveOpenFile(file.get(), FileRole::Fresh);
    // Two programs started at once on a fresh installation: the other's is the user file.
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return {StoreStatus::Found};
    return FileErrorResult(error);
}

} // namespace

#ifdef QVL_JOURNAL_SWITCH
void MakeChangesWithoutJournal(bool without) noexcept { g_journalOff = without; }
#endif

UserFileFace& SilentFace() noexcept { return g_silentFace; }

UserFile::UserFile(const char* path, UserFileFace& face) noexcept : face_(&face), passwords_{false, &SystemDeriver()} {
    if (!ComposeUserFilePath(path ? path : "", {}, path_)) path_[0] = '\0';
}

UserFile::UserFile(UserFile&& other) noexcept
    : face_(other.face_), passwords_(other.passwords_), handle_(std::move(other.handle_)), length_(other.length_),
      openedAt_(other.openedAt_), told_(other.told_), witness_(other.witness_), changing_(other.changing_),
      refused_(other.refused_), bounded_(other.bounded_), boundMilliseconds_(other.boundMilliseconds_),
      journal_(std::move(other.journal_)), declared_(other.declared_), writes_(other.writes_),
      lengthBefore_(other.lengthBefore_), finalLength_(other.finalLength_) {
    std::memcpy(path_, other.path_, sizeof path_);
    std::memcpy(operator_, other.operator_, sizeof operator_);
}

void UserFile::ActFor(std::string_view operatorId) noexcept {
    // An ID too long for an account is kept long enough to stay one that no
    // account has, so that the test refuses it.
    SetField(operator_, operatorId);
}

StoreResult UserFile::Told(StoreResult result) noexcept {
    if (result.Is(StoreStatus::FileError) && !told_) {
        told_ = true;
        face_->FileError(path_, result.error);
    }
    return result;
}

namespace {

std::uint64_t Microseconds() noexcept {
    static const std::uint64_t perSecond = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<std::uint64_t>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const std::uint64_t ticks = static_cast<std::uint64_t>(now.QuadPart);
    return ticks / perSecond * 1000000 + ticks % perSecond * 1000000 / perSecond;
}

// How long this process's operations hold the file, a running estimate that
// caps the pauses of its waits. Shared by the threads of the process; a
// lost update between two of them costs nothing but one measurement.
std::atomic<std::uint64_t> g_holdMicroseconds{0};
// How long this process's waits for the file took of late (backoff.h).
std::atomic<std::uint64_t> g_waitMicroseconds{0};

// This machine's release signals (userstore/releasesignal.h), an
// auto-reset event for each user file, made or opened at the first use and
// kept for the process's life: a few user files a process at most. Setting
// one wakes one waiter. Where it cannot be had (the name is taken by another
// kind of object, or refused), the process does without: its waiters have
// their pauses, and its holders wake nobody.
class ReleaseSignals {
public:
    HANDLE For(const char* path) noexcept {
        const std::uint64_t key = ReleaseSignalKey(path) | 1; // 0 marks a free slot
        AcquireSRWLockShared(&lock_);
        HANDLE found = Find(key);
        ReleaseSRWLockShared(&lock_);
        if (found != kNone) return found;
        AcquireSRWLockExclusive(&lock_);
        found = Find(key);
        for (Slot& slot : slots_) {
            if (found != kNone || slot.key != 0) continue;
            char name[kReleaseSignalNameSize];
            ReleaseSignalName(path, name);
            slot.key = key;
            slot.event = CreateEventA(nullptr, FALSE, FALSE, name); // null: none to be had
            found = slot.event;
        }
        ReleaseSRWLockExclusive(&lock_);
        return found == kNone ? nullptr : found;
    }

private:
    static inline HANDLE const kNone = INVALID_HANDLE_VALUE; // not looked up yet
    struct Slot {
        std::uint64_t key = 0;
        HANDLE event = nullptr;
    };
    HANDLE Find(std::uint64_t key) const noexcept {
        for (const Slot& slot : slots_)
            if (slot.key == key) return slot.event;
        return kNone;
    }
    SRWLOCK lock_ = SRWLOCK_INIT;
    Slot slots_[8];
};

ReleaseSignals g_releaseSignals;

} // namespace

void UserFile::Close() noexcept {
    declared_ = false;
    if (journal_) UndoJournal(handle_.get(), journal_);
    if (!handle_) return;
    handle_.Close();
    g_holdMicroseconds.store(
        UpdateHoldEstimate(g_holdMicroseconds.load(std::memory_order_relaxed), Microseconds() - openedAt_),
        std::memory_order_relaxed);
    // Let go: a waiter of this machine may try again now.
    if (const HANDLE signal = g_releaseSignals.For(path_)) SetEvent(signal);
}

// The one wait for other holders, of an open and of a creation alike: each
// attempt says Locked while another program has the file. Between attempts
// the pauses of userstore/backoff.h, each capped by what the attempt that
// failed cost and bounded by the window's end, and cut short by the file's
// release signal when a holder of this machine lets go.
template <class Attempt>
StoreResult UserFile::Await(Attempt&& attempt) noexcept {
    // A file Windows would virtualise is refused: each user would get one of their own.
    if (path_[0] == '\0' || UserFileWouldBeVirtualised(path_)) return Told(FileErrorResult(0));
    const std::uint64_t seed = Microseconds() ^ (static_cast<std::uint64_t>(GetCurrentThreadId()) << 32) ^
                               GetCurrentProcessId();
    const HANDLE signal = g_releaseSignals.For(path_);
    bool listen = true;
    for (;;) {
        LockWait wait;
        wait.Start(NowTime(), GetTickCount64());
        if (bounded_) wait.Bound(boundMilliseconds_);
        Backoff backoff(g_holdMicroseconds.load(std::memory_order_relaxed), seed,
                        g_waitMicroseconds.load(std::memory_order_relaxed));
        const std::uint64_t windowBegan = Microseconds();
        for (;;) {
            const std::uint64_t began = Microseconds();
            const StoreResult r = attempt();
            if (!r.Is(StoreStatus::Locked)) {
                g_waitMicroseconds.store(
                    UpdateWaitEstimate(g_waitMicroseconds.load(std::memory_order_relaxed), began - windowBegan),
                    std::memory_order_relaxed);
                return Told(r);
            }
            const std::uint64_t roundTrip = Microseconds() - began;
            const std::uint64_t tick = GetTickCount64();
            if (wait.Expired(NowTime(), tick)) break;
            const std::uint32_t pause = backoff.NextPause(roundTrip, wait.Left(tick));
            // A holder of this machine that lets go ends the pause. A wake
            // that did not bring the file is followed by a pause slept out,
            // so that a signal set over and over (by whatever holds its
            // name) at most doubles the attempts.
            if (signal && listen) {
                listen = WaitForSingleObject(signal, pause) != WAIT_OBJECT_0;
            } else {
                Sleep(pause);
                listen = true;
            }
        }
        // The caller's bound is the whole wait: nobody is asked for more.
        if (wait.Bounded() || !face_->RetryLocked(path_)) return {StoreStatus::Locked};
    }
}

StoreResult UserFile::Open(FileAccess access) noexcept {
    Close();
    told_ = changing_ = refused_ = false;
    void* const shown = face_->OpenBegins(); // put back only after any message
    // A reader shares only with readers, so no writer changes the file while
    // it looks; every writer shares with nobody.
    const bool read = access == FileAccess::Read;
    const DWORD rights = read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    const DWORD sharing = read ? FILE_SHARE_READ : 0;
    auto openAs = [&](DWORD openRights, DWORD openSharing, UniqueFile& h) -> StoreResult {
        h = UniqueFile(
            CreateFileA(path_, openRights, openSharing, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (h) return {StoreStatus::Found};
        const DWORD error = GetLastError();
        return {error == ERROR_SHARING_VIOLATION ? StoreStatus::Locked : StoreStatus::FileError, error};
    };
    const StoreResult result = Await([&]() -> StoreResult {
        UniqueFile h;
        StoreResult r = openAs(rights, sharing, h);
        if (!r.Is(StoreStatus::Found)) return r;
        // A change cut short left its journal: roll it back before anything
        // reads. Only an exclusive open may; a reader takes one for it, and
        // then reads through it.
        if (!read || JournalLeftBeside(path_)) {
            if (read) {
                h.Close();
                r = openAs(GENERIC_READ | GENERIC_WRITE, 0, h);
                if (!r.Is(StoreStatus::Found)) return r;
            }
            DWORD error = NO_ERROR;
            if (!RecoverUserFile(h.get(), path_, error)) return FileErrorResult(error);
        }
        LARGE_INTEGER size;
        if (!GetFileSizeEx(h.get(), &size)) return FileErrorResult(GetLastError());
        handle_ = std::move(h);
        openedAt_ = Microseconds();
        length_ = static_cast<std::uint64_t>(size.QuadPart);
        return {StoreStatus::Found};
    });
    face_->OpenEnded(shown);
    return result;
}

StoreResult UserFile::Read(std::uint64_t offset, void* bytes, std::size_t n) noexcept {
    std::size_t got = 0;
    if (!ReadAt(handle_.get(), FileRole::User, offset, bytes, n, got)) return FileErrorResult(GetLastError());
    // The length is known: a read that stops before it is an error, never
    // taken for the end, or the records behind it would go unseen.
    if (got != n) return FileErrorResult(0);
    return {StoreStatus::Found};
}

StoreResult UserFile::BeginChange(ByteRange writes, std::uint64_t finalLength, HeldBytes held) noexcept {
    JournalPlan plan;
    if (changing_ || !PlanJournal(length_, {&writes, 1}, finalLength, plan))
        return FileErrorResult(ERROR_INVALID_FUNCTION); // one change an operation, of one range
    // The witness hears of the change first; refused, nothing is changed.
    changing_ = true;
    refused_ = witness_ && !witness_->BeforeChange();
    if (refused_) return {StoreStatus::NotLogged};
#ifdef QVL_JOURNAL_SWITCH
    if (!g_journalOff)
#endif
        if (const DWORD error = BeginJournal(handle_.get(), path_, plan, journal_, held)) return FileErrorResult(error);
    declared_ = true;
    writes_ = writes;
    lengthBefore_ = length_;
    finalLength_ = finalLength;
    return {StoreStatus::Stored};
}

StoreResult UserFile::Write(std::uint64_t offset, const void* bytes, std::size_t n) noexcept {
    if (refused_) return {StoreStatus::NotLogged};
    // Only bytes the journal saved may be overwritten; new ones behind the
    // old end it takes away again by the length.
    const bool inside = offset >= writes_.offset && offset <= writes_.End() && n <= writes_.End() - offset;
    if (!declared_ || !(inside || offset >= lengthBefore_)) return FileErrorResult(ERROR_INVALID_FUNCTION);
    if (!WriteAt(handle_.get(), FileRole::User, offset, bytes, n, n / kUserRecSize))
        return FileErrorResult(GetLastError());
    if (offset + n > length_) length_ = offset + n;
    return {StoreStatus::Stored};
}

StoreResult UserFile::SetLength(std::uint64_t length) noexcept {
    if (refused_) return {StoreStatus::NotLogged};
    if (!declared_ || length < finalLength_) return FileErrorResult(ERROR_INVALID_FUNCTION);
    if (!qvl::SetLength(handle_.get(), FileRole::User, length)) return FileErrorResult(GetLastError());
    length_ = length;
    return {StoreStatus::Stored};
}

StoreResult UserFile::Finish(StoreResult result) noexcept {
    declared_ = false;
    if (journal_) {
        if (result.Failed()) {
            UndoJournal(handle_.get(), journal_); // the failure stays the result
        } else if (const DWORD error = CommitJournal(handle_.get(), journal_)) {
            result = FileErrorResult(error);
        }
    }
    if (witness_ && IsOpen() && !witness_->BeforeClose(result) && !result.Is(StoreStatus::Stored))
        result = {StoreStatus::NotLogged};
    Close(); // never hold the file while a message waits for the user
    return Told(result);
}

StoreResult UserFile::Create() noexcept {
    told_ = false;
    // The path and ".new" still fit MAX_PATH, however long the path.
    char fresh[kMaxUserFilePath + sizeof ".new"];
    const std::size_t n = std::strlen(path_);
    std::memcpy(fresh, path_, n);
    std::memcpy(fresh + n, ".new", sizeof ".new");
    UserRec bootstrap = MakeBootstrapRec();
    const ScopedWipe wipe(bootstrap);
    // Its password is derived, when it must be, only once the file is found
    // missing (each export makes sure of the file, and a derivation takes a
    // good part of a second), and only once however often the attempt is made.
    bool derived = false;
    return Await([&]() -> StoreResult {
        if (Exists(path_)) return {StoreStatus::Found};
        if (passwords_.protect && !derived) {
            if (!TakeUpPasswords(bootstrap, *passwords_.deriver)) return FileErrorResult(kDerivationFailed);
            derived = true;
        }
        return CreateUserFile(path_, fresh, bootstrap, witness_);
    });
}

} // namespace qvl
