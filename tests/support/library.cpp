#include "support/library.h"

#include "support/files.h"
#include "testpaths.h"

namespace qvltest {

std::string WindowsDir() {
    char dir[MAX_PATH];
    GetWindowsDirectoryA(dir, sizeof dir);
    std::string s = dir;
    if (s.empty() || s.back() != '\\') s += '\\';
    return s;
}

std::string SettingsFilePath() { return WindowsDir() + "QVL32.INI"; }
std::string DefaultUserFilePath() { return WindowsDir() + "QVL32.DAT"; }

std::string SettingsNaming(const std::string& userFile) { return "[Quorvel]\r\nUserFile=" + userFile + "\r\n"; }

SharedLock::SharedLock(const char* name) : mutex_(CreateMutexA(nullptr, FALSE, name)) {
    // An abandoned mutex (a crashed test) still hands over ownership.
    WaitForSingleObject(mutex_, INFINITE);
}

SharedLock::~SharedLock() {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
}

void WriteSettingsFile(const char* settingsContents) {
    if (settingsContents)
        WriteBytes(SettingsFilePath(), settingsContents);
    else
        // Gone for certain, even while a program was reading it.
        for (int tries = 0; tries < 500; ++tries) {
            if (DeleteFileA(SettingsFilePath().c_str()) || GetLastError() != ERROR_SHARING_VIOLATION) break;
            Sleep(10);
        }
}

Library::Library(const char* settingsContents) : Library(settingsContents, kQvlDllPath) {}

Library::Library(const char* settingsContents, const char* dllPath) {
    WithSettings(settingsContents, [&] { module_ = LoadLibraryA(dllPath); });
    EXPECT_NE(module_, nullptr) << "LoadLibraryA(" << dllPath << ") failed: " << GetLastError();
}

Library::Library(const std::string& settingsContents, Policies) {
    WithPolicies(settingsContents, [&] { module_ = LoadLibraryA(kQvlDllPath); });
    EXPECT_NE(module_, nullptr) << "LoadLibraryA(" << kQvlDllPath << ") failed: " << GetLastError();
}

Library::~Library() {
    if (module_) FreeLibrary(module_);
}

void* RedirectImport(HMODULE module, const char* dll, const char* function, void* hook) {
    auto* const base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* from = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); from->Name; ++from) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + from->Name), dll) != 0) continue;
        auto* name = reinterpret_cast<IMAGE_THUNK_DATA*>(base + from->OriginalFirstThunk);
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + from->FirstThunk);
        for (; name->u1.AddressOfData; ++name, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
            if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            DWORD protection = 0;
            if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &protection))
                return nullptr;
            void* const previous = reinterpret_cast<void*>(slot->u1.Function);
            slot->u1.Function = reinterpret_cast<ULONG_PTR>(hook);
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
            return previous;
        }
    }
    return nullptr;
}

} // namespace qvltest
