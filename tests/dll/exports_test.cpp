// The export table as a loaded application sees it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "qvl32.h"
#include "support/library.h"
#include "testpaths.h"

using namespace qvltest;

// Callers may bind by name or by ordinal, so both lookups must reach the same address; renumbering
// one export fails here even though its name still resolves.
TEST(Exports, EachNameAnswersAtItsOrdinal) {
    Library lib(kNoSettingsFile);
    ASSERT_NE(lib.module(), nullptr);
    struct Export {
        const char* name;
        WORD ordinal;
    } exports[] = {{"QvlChgPwd", 1},    {"QvlLogin", 2},     {"QvlTestKeys", 3},
                   {"QvlUserMaint", 4}, {"QvlQueryKeys", 5}, {"QvlVersion", 6}};
    for (const Export& e : exports) {
        SCOPED_TRACE(e.name);
        const FARPROC byName = GetProcAddress(lib.module(), e.name);
        ASSERT_NE(byName, nullptr);
        // MAKEINTRESOURCEA puts the number in the low word of a null-high pointer, which
        // GetProcAddress reads as an ordinal and not as a string.
        EXPECT_EQ(GetProcAddress(lib.module(), MAKEINTRESOURCEA(e.ordinal)), byName);
    }
    // On 32-bit x86 a stdcall function is decorated with a leading underscore and its argument
    // bytes: three 4-byte arguments give @12. Exporting any such form would mean the plain name is
    // no longer the only one.
    for (const char* decorated : {"_QvlTestKeys", "QvlTestKeys@12", "_QvlTestKeys@12"})
        EXPECT_EQ(GetProcAddress(lib.module(), decorated), nullptr) << decorated;
}

TEST(Exports, TheVersionIsTheHeaders) {
    Library lib(kNoSettingsFile);
    const auto version = lib.Export<PFN_QvlVersion>("QvlVersion");
    ASSERT_NE(version, nullptr);
    const std::string text = version();
    EXPECT_EQ(text, QVL32_VERSION_STRING);
    // Here the pointers are compared, where the line above compared characters.
    EXPECT_EQ(version(), version()) << "the library's own text, the same every time";
}

TEST(DialogClass, IsTheSystemDialogClassWithOnePointerSlotMore) {
    WNDCLASSA system{};
    // 0x8002 is 32770, the atom of the system dialog class, and a null module asks for the
    // system's own classes.
    ASSERT_TRUE(GetClassInfoA(nullptr, MAKEINTATOM(0x8002), &system));
    // Each pass ends by destroying lib, so the second finds the class only if a fresh load
    // registers it again.
    for (int load = 1; load <= 2; ++load) {
        SCOPED_TRACE(load == 1 ? "first load" : "after FreeLibrary and a fresh load");
        Library lib(kNoSettingsFile);
        WNDCLASSA mine{};
        ASSERT_TRUE(GetClassInfoA(lib.module(), "Quorvel", &mine)) << "the class is registered at load";
        // The dialog manager keeps its own data in the first extra bytes, so the added slot must
        // come after them: where LONG_PTR is 4 bytes, 30 becomes 34.
        EXPECT_EQ(mine.cbWndExtra, system.cbWndExtra + static_cast<int>(sizeof(LONG_PTR)));
        EXPECT_EQ(mine.lpfnWndProc, system.lpfnWndProc);
        EXPECT_EQ(mine.style, system.style);
        EXPECT_EQ(mine.cbClsExtra, system.cbClsExtra);
        EXPECT_EQ(mine.hCursor, system.hCursor);
        EXPECT_EQ(mine.hbrBackground, system.hbrBackground);
        EXPECT_EQ(mine.hInstance, lib.module());
    }
}

namespace {

// Points the module's import of user32's UnregisterClassA at `hook`; false
// when the module imports no such function.
bool RedirectUnregisterClass(HMODULE module, decltype(&UnregisterClassA) hook) {
    return RedirectImport(module, "user32.dll", "UnregisterClassA", reinterpret_cast<void*>(hook)) != nullptr;
}

int g_unregistered = 0;

// Only the library's import is redirected, so the call below reaches user32 and does not come back
// to this hook.
BOOL WINAPI CountUnregisterClass(LPCSTR name, HINSTANCE module) {
    ++g_unregistered;
    return UnregisterClassA(name, module);
}

// TerminateProcess ends the process at once with code 3, so the ExitProcess(0) under way cannot
// report success.
BOOL WINAPI EndOnUnregisterClass(LPCSTR, HINSTANCE) {
    TerminateProcess(GetCurrentProcess(), 3);
    return FALSE;
}

} // namespace

// FreeLibrary unregisters the class, so that a later load registers it anew;
// a process that ends calls no user32 function from the library's detach,
// where its other threads may have died holding user32's locks.
TEST(DialogClass, IsUnregisteredWhenFreedAndLeftAloneWhenTheProcessEnds) {
    {
        // The inner scope frees the library before the count is read.
        Library lib(kNoSettingsFile);
        ASSERT_TRUE(RedirectUnregisterClass(lib.module(), CountUnregisterClass));
    }
    EXPECT_EQ(g_unregistered, 1);
    // The block runs in a child process. ExitProcess runs no C++ destructors, so lib is still
    // loaded and its detach comes from the process ending, not from FreeLibrary. Code 2 means that
    // the import was not found, so a hook that was never installed cannot pass as 0.
    EXPECT_EXIT(
        {
            Library lib(kNoSettingsFile);
            if (!RedirectUnregisterClass(lib.module(), EndOnUnregisterClass)) ExitProcess(2);
            ExitProcess(0);
        },
        ::testing::ExitedWithCode(0), "")
        << "exit code 3: the class was unregistered as the process ended";
}

// Every deliverable's version resource follows the version in the public header
// and name the authors and the license.
struct VersionedFile {
    // Both the file looked for beside Qvl32.dll and the OriginalFilename its resource must give.
    const char* name;
    DWORD type;
    const char* description;
};

// googletest finds this by argument-dependent lookup; without it a failure would print the
// struct's raw bytes.
void PrintTo(const VersionedFile& f, std::ostream* os) { *os << f.name; }

class VersionInfo : public ::testing::TestWithParam<VersionedFile> {};

TEST_P(VersionInfo, FollowsTheHeaderAndNamesTheLicense) {
    const VersionedFile& want = GetParam();
    const std::string dll = kQvlDllPath;
    // Keeps the directory with its backslash: C:\out\Qvl32.dll gives C:\out\qvladm.exe for
    // qvladm.exe.
    const std::string path = dll.substr(0, dll.find_last_of('\\') + 1) + want.name;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    // The size is also 0 when the file itself is missing.
    ASSERT_GT(size, 0u) << "no version resource in " << path;
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, data.data()));

    // VerQueryValueA returns pointers into data, so they are not freed and data must outlive them.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &len));
    // MAKELONG takes the low word first: version 1.2.3 gives ms 0x00010002 and ls 0x00030000, the
    // fourth number being 0.
    const DWORD ms = MAKELONG(QVL32_VERSION_MINOR, QVL32_VERSION_MAJOR), ls = MAKELONG(0, QVL32_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, ms);
    EXPECT_EQ(fixed->dwFileVersionLS, ls);
    EXPECT_EQ(fixed->dwProductVersionMS, ms);
    EXPECT_EQ(fixed->dwProductVersionLS, ls);
    EXPECT_EQ(fixed->dwFileType, want.type);

    const auto text = [&](const char* name) -> std::string {
        char* value = nullptr;
        // The block is named by language 0809 and code page 04E4 (1252) in hex; strings stored
        // under another pair come back as "(none)" and fail the comparisons.
        const std::string key = std::string("\\StringFileInfo\\080904E4\\") + name;
        if (!VerQueryValueA(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &len) || !value)
            return "(none)";
        return value;
    };
    EXPECT_EQ(text("ProductName"), "Quorvel");
    EXPECT_EQ(text("FileVersion"), QVL32_VERSION_STRING);
    EXPECT_EQ(text("ProductVersion"), QVL32_VERSION_STRING);
    EXPECT_EQ(text("OriginalFilename"), want.name);
    EXPECT_EQ(text("FileDescription"), want.description);
    EXPECT_EQ(text("CompanyName"), "The Quorvel authors");
    const std::string copyright = text("LegalCopyright");
    EXPECT_NE(copyright.find("The Quorvel authors"), std::string::npos) << copyright;
    EXPECT_NE(copyright.find("MIT License"), std::string::npos) << copyright;
}

const VersionedFile kVersionedFiles[] = {
    {"Qvl32.dll", VFT_DLL, "Quorvel user sign-in and access rights"},
    {"Pilotex.exe", VFT_APP, "Quorvel demonstration host"},
    {"qvladm.exe", VFT_APP, "Quorvel command line for administrators"},
};
INSTANTIATE_TEST_SUITE_P(Dist, VersionInfo, ::testing::ValuesIn(kVersionedFiles),
                         [](const ::testing::TestParamInfo<VersionedFile>& p) {
                             // Test names may hold only letters, digits and underscores, so the
                             // extension is cut: Qvl32.dll becomes Qvl32. The stems must stay
                             // distinct.
                             std::string n = p.param.name;
                             return n.substr(0, n.find('.'));
                         });
