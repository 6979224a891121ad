#include "userstore/virtualpath.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qvl {
namespace {

struct InsideCase {
    const char* path;
    const char* folder;
    bool inside;
};

TEST(IsInsideFolder, ComparesAsWindowsNamesPaths) {
    const InsideCase cases[] = {
        {"C:\\Windows\\QVL32.DAT", "C:\\Windows", true},
        {"C:\\Windows\\QVL32.DAT", "C:\\Windows\\", true},
        {"c:\\WINDOWS\\qvl32.dat", "C:\\Windows", true},
        {"C:\\Windows\\Sub\\Deeper\\QVL32.DAT", "C:\\Windows", true},
        {"C:/Windows/QVL32.DAT", "C:\\Windows", true},
        {"C:\\\\Windows\\\\.\\QVL32.DAT", "C:\\Windows", true},
        {"\\\\?\\C:\\Windows\\QVL32.DAT", "C:\\Windows", true},
        {"C:\\Windows\\QVL32.DAT", "\\\\?\\C:\\Windows", true},
        {"\\\\.\\C:\\Windows\\QVL32.DAT", "C:\\Windows", true},
        {"C:\\Data\\..\\Windows\\QVL32.DAT", "C:\\Windows", true},
        {"C:\\..\\..\\Windows\\QVL32.DAT", "C:\\Windows", true}, // ".." stops at the drive
        {"\\\\?\\UNC\\server\\share\\Windows\\QVL32.DAT", "\\\\server\\share\\Windows", true},
        {"\\\\server\\share\\..\\..\\Windows\\QVL32.DAT", "\\\\server\\share\\Windows", true},
        // Not inside.
        {"C:\\Windows", "C:\\Windows", false}, // the folder itself
        {"C:\\Windows\\", "C:\\Windows", false},
        {"C:\\Windows2\\QVL32.DAT", "C:\\Windows", false},
        {"C:\\Win\\QVL32.DAT", "C:\\Windows", false},
        {"D:\\Windows\\QVL32.DAT", "C:\\Windows", false},
        {"C:\\Windows\\..\\QVL32.DAT", "C:\\Windows", false},
        {"C:\\Windows\\Sub\\..\\..\\Data\\QVL32.DAT", "C:\\Windows", false},
        {"\\\\server\\share\\QVL32.DAT", "C:\\Windows", false},
        {"\\\\server\\Windows\\QVL32.DAT", "C:\\Windows", false},
        {"C:\\Windows\\QVL32.DAT", "", false},
        {"", "C:\\Windows", false},
        // A-Z only is folded, as in every other comparison of the library.
        {"C:\\\xC4RGER\\QVL32.DAT", "C:\\\xE4rger", false},
    };
    for (const InsideCase& c : cases)
        EXPECT_EQ(IsInsideFolder(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

TEST(IsInsideFolder, TakesOnlyItsViews) {
    const std::string path = "C:\\Windows\\QVL32.DATjunk", folder = "C:\\Windowsjunk";
    EXPECT_TRUE(IsInsideFolder(std::string_view(path.data(), path.size() - 4),
                               std::string_view(folder.data(), folder.size() - 4)));
}

TEST(IsInsideFolder, APathOfTooManyStepsIsInsideNothing) {
    std::string deep = "C:";
    for (int i = 0; i < 200; ++i) deep += "\\a";
    EXPECT_FALSE(IsInsideFolder(deep, "C:\\a"));
    EXPECT_FALSE(IsInsideFolder("C:\\a\\b", deep));
}

TEST(WouldBeVirtualised, OnlyWithTheTokensYesAndAPathInAVirtualisedFolder) {
    const std::string_view folders[] = {"C:\\Windows", "C:\\Program Files (x86)", "C:\\ProgramData"};
    struct Case {
        bool token;
        const char* path;
        bool virtualised;
    } const cases[] = {
        {true, "C:\\Windows\\QVL32.DAT", true},
        {true, "C:\\Program Files (x86)\\App\\QVL32.DAT", true},
        {true, "C:\\ProgramData\\Quorvel\\QVL32.DAT", true},
        {true, "C:\\Program Files\\App\\QVL32.DAT", false}, // not in the list given
        {true, "D:\\Quorvel\\QVL32.DAT", false},
        {true, "\\\\server\\quorvel\\QVL32.DAT", false},
        {false, "C:\\Windows\\QVL32.DAT", false},
        {false, "C:\\ProgramData\\Quorvel\\QVL32.DAT", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WouldBeVirtualised(c.token, c.path, folders), c.virtualised)
            << c.path << (c.token ? " (token: virtualised)" : " (token: not virtualised)");
    EXPECT_FALSE(WouldBeVirtualised(true, "C:\\Windows\\QVL32.DAT", {}));
}

} // namespace
} // namespace qvl
