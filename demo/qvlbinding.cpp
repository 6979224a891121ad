#include "demo/qvlbinding.h"

#include <cstdio>

namespace pilotex {
namespace {

constexpr char kLibraryName[] = "Qvl32.dll";
constexpr char kTitle[] = "Pilotex";

} // namespace

void QvlBinding::Fail(const char* text) {
    MessageBoxA(owner_, text, kTitle, MB_OK | MB_ICONERROR);
    ExitProcess(1);
}

HMODULE QvlBinding::Library() {
    if (!module_) {
        module_ = LoadLibraryA(kLibraryName);
        if (!module_) {
            const DWORD error = GetLastError();
            char text[160];
            std::snprintf(text, sizeof text, "The library %s could not be loaded (error %lu).\n\nPilotex will now end.",
                          kLibraryName, static_cast<unsigned long>(error));
            Fail(text);
        }
    }
    return module_;
}

template <class Fn>
Fn QvlBinding::Bound(Fn& slot, const char* name) {
    if (!slot) {
        // Through void* so the compiler accepts the change of function type.
        slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(Library(), name)));
        if (!slot) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "The function %s was not found in the library %s.\n\nPilotex will now end.", name,
                          kLibraryName);
            Fail(text);
        }
    }
    return slot;
}

int QvlBinding::Login(HWND owner, const char* requiredKeys, char* userIdOut) {
    return Bound(login_, "QvlLogin")(owner, requiredKeys, userIdOut);
}

int QvlBinding::TestKeys(const char* userId, const char* keyList, unsigned short* mask) {
    return Bound(testKeys_, "QvlTestKeys")(userId, keyList, mask);
}

int QvlBinding::ChgPwd(HWND owner, char* userIdOut) { return Bound(chgPwd_, "QvlChgPwd")(owner, userIdOut); }

int QvlBinding::UserMaint(HWND owner, char* userIdOut) { return Bound(userMaint_, "QvlUserMaint")(owner, userIdOut); }

} // namespace pilotex
