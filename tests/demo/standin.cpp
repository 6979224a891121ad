// A stand-in Qvl32.dll that exports QvlLogin only, for the tests of what
// Pilotex does when an export is missing. Its QvlLogin grants every sign-in
// as STANDIN and records each call's arguments in calls.txt beside the DLL,
// so the tests also see how Pilotex calls it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

HMODULE SelfModule() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&SelfModule), &self);
    return self;
}

// "null", or the text in brackets and its length: the buffer as Pilotex
// hands it over.
void Describe(char (&out)[64], const char* text) {
    if (!text)
        std::snprintf(out, sizeof out, "null");
    else
        std::snprintf(out, sizeof out, "[%.40s]%u", text, static_cast<unsigned>(std::strlen(text)));
}

void Record(const std::string& line) {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(SelfModule(), path, sizeof path);
    std::string file(path, n);
    file = file.substr(0, file.find_last_of('\\') + 1) + "calls.txt";
    const HANDLE h = CreateFileA(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
}

} // namespace

extern "C" [[gnu::dllexport]] int __cdecl QvlLogin(HWND owner, const char* requiredKeys, char* userIdOut) {
    char keys[64], buffer[64], line[200];
    Describe(keys, requiredKeys);
    Describe(buffer, userIdOut);
    std::snprintf(line, sizeof line, "QvlLogin owner=%p keys=%s buffer=%s", static_cast<void*>(owner), keys, buffer);
    Record(line);
    if (userIdOut) std::memcpy(userIdOut, "STANDIN", 8);
    return 1;
}
