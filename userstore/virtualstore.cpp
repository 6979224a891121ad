#include "userstore/virtualstore.h"

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <string_view>
#include <vector>

#include "userstore/virtualpath.h"

namespace qvl {
namespace {

#ifdef QVL_FAULT_INJECTION
int g_pretend = -1;
#endif

// The answer of the thread's effective token: its own while it impersonates,
// else the process's. Windows 8 and later name that token by a pseudo-handle,
// which costs no handle; earlier versions know no such handle, and the token
// is opened. A system that knows no such question (before Vista) virtualises
// nothing.
bool TokenVirtualised() noexcept {
#ifdef QVL_FAULT_INJECTION
    if (g_pretend >= 0) return g_pretend != 0;
#endif
    DWORD enabled = 0, size = 0;
    if (GetTokenInformation(GetCurrentThreadEffectiveToken(), TokenVirtualizationEnabled, &enabled, sizeof enabled,
                            &size))
        return enabled != 0;
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
        if (GetLastError() != ERROR_NO_TOKEN || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return false;
    }
    const BOOL answered = GetTokenInformation(token, TokenVirtualizationEnabled, &enabled, sizeof enabled, &size);
    CloseHandle(token);
    return answered && enabled != 0;
}

// A folder as the file system names it, with junctions, short names and
// substituted drives resolved ("\\?\C:\Windows"); empty when it cannot be
// opened.
std::string FinalFolderPath(const std::string& folder) {
    const HANDLE h = CreateFileA(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    char final[MAX_PATH + 8];
    const DWORD n = GetFinalPathNameByHandleA(h, final, sizeof final, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(h);
    return n > 0 && n < sizeof final ? std::string(final, n) : std::string();
}

// Each folder as given and as the file system names it.
void AddFolder(std::vector<std::string>& folders, const char* folder) {
    if (!folder[0]) return;
    folders.emplace_back(folder);
    std::string final = FinalFolderPath(folder);
    if (!final.empty()) folders.push_back(std::move(final));
}

// The folders whose files Windows virtualises: the real Windows directory
// (not the per-user one a terminal server may give), Program Files in both
// views of a 64-bit system, and ProgramData.
std::vector<std::string> VirtualisedFolders() {
    std::vector<std::string> folders;
    char path[MAX_PATH];
    const UINT n = GetSystemWindowsDirectoryA(path, sizeof path);
    if (n > 0 && n < sizeof path) AddFolder(folders, path);
    // ProgramW6432 names the 64-bit Program Files to a 32-bit program, which
    // the shell shows only the 32-bit one.
    const DWORD e = GetEnvironmentVariableA("ProgramW6432", path, sizeof path);
    if (e > 0 && e < sizeof path) AddFolder(folders, path);

    // The shell's folder query, loaded only here, by its full path.
    char shell32[MAX_PATH];
    const UINT s = GetSystemDirectoryA(shell32, sizeof shell32 - sizeof "\\shell32.dll");
    if (s == 0 || s >= sizeof shell32 - sizeof "\\shell32.dll") return folders;
    lstrcatA(shell32, "\\shell32.dll");
    const HMODULE shell = LoadLibraryA(shell32);
    if (!shell) return folders;
    using GetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
    const auto getFolderPath =
        reinterpret_cast<GetFolderPath>(reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathA")));
    for (const int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86, CSIDL_COMMON_APPDATA}) {
        if (getFolderPath && getFolderPath(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK)
            AddFolder(folders, path);
    }
    FreeLibrary(shell);
    return folders;
}

// The user file's full path, and the same with its folder as the file
// system names it (when the folder exists).
std::vector<std::string> NamesOf(const char* path) {
    std::vector<std::string> names;
    char full[MAX_PATH];
    char* name = nullptr;
    const DWORD n = GetFullPathNameA(path, sizeof full, full, &name);
    if (n == 0 || n >= sizeof full) {
        names.emplace_back(path);
        return names;
    }
    names.emplace_back(full, n);
    if (name && name > full) {
        // The folder keeps its backslash when it is a drive's root ("C:\").
        std::string folder(full, name - full);
        if (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
        const std::string final = FinalFolderPath(folder);
        if (!final.empty()) names.push_back(final + '\\' + name);
    }
    return names;
}

} // namespace

#ifdef QVL_FAULT_INJECTION
void PretendTokenVirtualised(int answer) noexcept { g_pretend = answer; }
#endif

bool UserFileWouldBeVirtualised(const char* path) noexcept {
    // The folders are looked for only when the token says yes: for every
    // other process this is one question to its token.
    const bool token = TokenVirtualised();
    if (!token) return false;
    try {
        const std::vector<std::string> folders = VirtualisedFolders();
        const std::vector<std::string_view> views(folders.begin(), folders.end());
        for (const std::string& name : NamesOf(path))
            if (WouldBeVirtualised(token, name, views)) return true;
        return false;
    } catch (...) {
        return true; // out of memory: better no user file than one of this user's own
    }
}

} // namespace qvl
