// The export table as a loaded application sees it.
#include <gtest/gtest.h>

#include <vector>

#include "support/fixture.h"

using namespace qvltest;

TEST(Exports, EachNameAnswersAtItsOrdinal) {
    Library lib(kNoSettingsFile);
    ASSERT_NE(lib.module(), nullptr);
    struct Export {
        const char* name;
        WORD ordinal;
    } exports[] = {{"QvlChgPwd", 1}, {"QvlLogin", 2}, {"QvlTestKeys", 3}, {"QvlUserMaint", 4}};
    for (const Export& e : exports) {
        SCOPED_TRACE(e.name);
        const FARPROC byName = GetProcAddress(lib.module(), e.name);
        ASSERT_NE(byName, nullptr);
        EXPECT_EQ(GetProcAddress(lib.module(), MAKEINTRESOURCEA(e.ordinal)), byName);
    }
    for (const char* decorated : {"_QvlTestKeys", "QvlTestKeys@12", "_QvlTestKeys@12"})
        EXPECT_EQ(GetProcAddress(lib.module(), decorated), nullptr) << decorated;
}

TEST(DialogClass, IsTheSystemDialogClassWithOnePointerSlotMore) {
    WNDCLASSA system{};
    ASSERT_TRUE(GetClassInfoA(nullptr, MAKEINTATOM(0x8002), &system));
    for (int load = 1; load <= 2; ++load) {
        SCOPED_TRACE(load == 1 ? "first load" : "after FreeLibrary and a fresh load");
        Library lib(kNoSettingsFile);
        WNDCLASSA mine{};
        ASSERT_TRUE(GetClassInfoA(lib.module(), "Quorvel", &mine)) << "the class is registered at load";
        EXPECT_EQ(mine.cbWndExtra, system.cbWndExtra + static_cast<int>(sizeof(LONG_PTR)));
        EXPECT_EQ(mine.lpfnWndProc, system.lpfnWndProc);
        EXPECT_EQ(mine.style, system.style);
        EXPECT_EQ(mine.cbClsExtra, system.cbClsExtra);
        EXPECT_EQ(mine.hCursor, system.hCursor);
        EXPECT_EQ(mine.hbrBackground, system.hbrBackground);
        EXPECT_EQ(mine.hInstance, lib.module());
    }
}

TEST(VersionInfo, NamesTheProductAndVersionOne) {
    char path[MAX_PATH];
    {
        Library lib(kNoSettingsFile);
        ASSERT_NE(lib.module(), nullptr);
        GetModuleFileNameA(lib.module(), path, sizeof path);
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    ASSERT_GT(size, 0u) << "no version resource in " << path;
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, data.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &len));
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 1));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    struct Entry {
        const char* name;
        const char* value;
    } entries[] = {{"ProductName", "Quorvel"}, {"FileVersion", "1.0"}, {"ProductVersion", "1.0"},
                   {"OriginalFilename", "Qvl32.dll"}};
    for (const Entry& e : entries) {
        char* value = nullptr;
        const std::string key = std::string("\\StringFileInfo\\080904E4\\") + e.name;
        ASSERT_TRUE(VerQueryValueA(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &len)) << e.name;
        EXPECT_STREQ(value, e.value) << e.name;
    }
}
