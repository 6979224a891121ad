// The export QvlQueryKeys: the key query of a program that has nobody to
// answer a question (a service, a scheduled task, a worker thread). It tells
// everything through its result and shows nothing: the store's silent face,
// a wait bounded by the caller's milliseconds and no system box. Nothing on
// its way calls into user32, so a thread without a message queue keeps
// none, and a process without a desktop can call it.
#include "qvl32.h"

#include <windows.h>

#include <cstdint>

#include "userstore/heldkeys.h"
#include "userstore/keylist.h"
#include "userstore/process.h"

namespace {

// For the time of the query, on the calling thread only, a drive that is not
// ready fails the open instead of showing the system's box that asks for a
// disk. SetThreadErrorMode came with Windows 7; on Vista the process's mode,
// the caller's to set, applies.
class NoSystemBoxes {
public:
    NoSystemBoxes() noexcept {
        if (!set_) return;
        set_(SEM_FAILCRITICALERRORS, &previous_);
        if (previous_ & ~static_cast<DWORD>(SEM_FAILCRITICALERRORS)) set_(previous_ | SEM_FAILCRITICALERRORS, nullptr);
    }
    ~NoSystemBoxes() {
        if (set_) set_(previous_, nullptr);
    }
    NoSystemBoxes(const NoSystemBoxes&) = delete;
    NoSystemBoxes& operator=(const NoSystemBoxes&) = delete;

private:
    using SetThreadErrorModeFn = BOOL(WINAPI*)(DWORD mode, DWORD* previous);
    static SetThreadErrorModeFn Find() noexcept {
        return reinterpret_cast<SetThreadErrorModeFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetThreadErrorMode")));
    }
    inline static const SetThreadErrorModeFn set_ = Find();
    DWORD previous_ = 0;
};

int ResultOf(qvl::StoreResult result, int held, unsigned long* systemError) noexcept {
    switch (result.status) {
    case qvl::StoreStatus::Found: return held ? QVL_KEYS_GRANTED : QVL_KEYS_NOT_GRANTED;
    case qvl::StoreStatus::NotFound: return QVL_KEYS_NO_SUCH_USER;
    case qvl::StoreStatus::Locked: return QVL_KEYS_LOCKED;
    default:
        if (systemError) *systemError = result.error;
        return QVL_KEYS_FILE_ERROR;
    }
}

} // namespace

extern "C" int QVL32_CALL QvlQueryKeys(const char* userId, const char* keyList, unsigned short* mask,
                                       unsigned long waitMs, unsigned long* systemError) {
    if (mask) *mask = 0;
    if (systemError) *systemError = 0;
    // What no account can match is the caller's mistake, told as such and
    // without a look at the file.
    if (!userId || !keyList || !qvl::CanBeUserIdText(userId) || !qvl::NamesAKey(keyList)) return QVL_KEYS_BAD_ARGUMENT;

    qvl::UserFile file(qvl::UserFilePath(), qvl::SilentFace());
    file.WaitAtMost(static_cast<std::uint32_t>(waitMs));
    const NoSystemBoxes quiet;
    int held = 0;
    std::uint16_t bits = 0;
    const qvl::StoreResult result = qvl::FindHeldKeys(file, userId, keyList, held, bits);
    if (mask) *mask = bits;
    return ResultOf(result, held, systemError);
}
