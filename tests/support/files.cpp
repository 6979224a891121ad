#include "support/files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>

#include "testpaths.h"

namespace qvltest {

namespace {

void RemoveTree(const std::string& dir) {
    WIN32_FIND_DATAA fd;
    const HANDLE h = FindFirstFileA((dir + "*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = fd.cFileName;
            if (name == "." || name == "..") continue;
            const std::string full = dir + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(full + "\\");
            } else {
                SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(full.c_str());
            }
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}

} // namespace

std::string ScratchDir() {
    // One folder per test, emptied at the test's first call.
    static std::string made;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '.') c = '_';
    const std::string dir = std::string(temp) + "qvl-" + std::to_string(GetCurrentProcessId()) + "-" + name + "\\";
    if (made != dir) {
        RemoveTree(dir);
        CreateDirectoryA(dir.c_str(), nullptr);
        made = dir;
    }
    return dir;
}

std::string ReadBytes(const std::string& path) {
    const HANDLE h =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(h);
    return out;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // A program reading the file at this moment (a library loaded by a child
    // process reads the settings file) keeps it for a moment only.
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int tries = 0; tries < 500; ++tries) {
        h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) break;
        Sleep(10);
    }
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << "cannot write " << path << ": error " << GetLastError();
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    ASSERT_EQ(written, bytes.size());
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string SmallFileSystem(const char* name) {
    const std::string dir = std::string(kSmallFsPath) + name + "\\";
    return Exists(dir + "qvl-small-fs") ? dir : std::string();
}

void FillDisk(const std::string& dir) {
    const HANDLE h = CreateFileA((dir + "filler").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    static const char chunk[4096] = {};
    DWORD written = 0;
    while (WriteFile(h, chunk, sizeof chunk, &written, nullptr) && written == sizeof chunk) {}
    while (WriteFile(h, chunk, 1, &written, nullptr) && written == 1) {}
    CloseHandle(h);
}

} // namespace qvltest
