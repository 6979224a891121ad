/*
 * Runs ComposeUserFilePath over tables of inputs and checks both its result and the text left in
 * the output buffer. Every row goes through Check, which passes the inputs as views with other
 * bytes behind them. One test covers a non-empty setting, the other an empty one, where the path
 * is built from the Windows directory.
 */
#include "userstore/userpath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

namespace qvl {
namespace {

struct PathCase {
    std::string what;
    std::string setting;
    std::string windowsDir;
    bool ok;
    std::string path; // empty when refused
};

void Check(const PathCase& c) {
    SCOPED_TRACE(c.what);
    // The inputs are views into larger buffers: only the view may be used,
    // never the bytes behind it up to some zero.
    const std::string settingBuf = c.setting + "JUNK";
    const std::string dirBuf = c.windowsDir + "JUNK";
    char out[kMaxUserFilePath + 1];
    // With no zero byte left in the buffer, the terminator that ends the comparison below must
    // come from the call, even on refusal, where out has to hold an empty string.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(ComposeUserFilePath(std::string_view(settingBuf.data(), c.setting.size()),
                                  std::string_view(dirBuf.data(), c.windowsDir.size()), out),
              c.ok);
    EXPECT_EQ(std::string(out), c.path);
}

TEST(ComposeUserFilePath, SettingIsUsedAsWritten) {
    // 3 characters of drive and root plus 252 make 255, the longest path accepted; one more must
    // be refused, not cut.
    const std::string p255 = "C:\\" + std::string(252, 'p');
    const PathCase cases[] = {
        {"absolute", "C:\\DATA\\USERS.DAT", "D:\\WINNT", true, "C:\\DATA\\USERS.DAT"},
        {"relative", "users.dat", "D:\\WINNT", true, "users.dat"},
        {"relative with parent", "..\\shared\\qvl.dat", "D:\\WINNT", true, "..\\shared\\qvl.dat"},
        {"network share", "\\\\server\\qvl\\QVL32.DAT", "D:\\WINNT", true, "\\\\server\\qvl\\QVL32.DAT"},
        {"no Windows directory needed", "users.dat", "", true, "users.dat"},
        {"255 characters", p255, "D:\\WINNT", true, p255},
        {"256 characters", p255 + "x", "D:\\WINNT", false, ""},
        {"far too long", std::string(4000, 'p'), "D:\\WINNT", false, ""},
    };
    for (const PathCase& c : cases) Check(c);
}

TEST(ComposeUserFilePath, DefaultFileInTheWindowsDirectory) {
    // QVL32.DAT is 9 characters: 245 of the directory, a backslash and the
    // name make exactly 255.
    const std::string dir245 = "D:\\" + std::string(242, 'w');
    const std::string dir246 = dir245 + "w";
    // The number counts the closing backslash: 246 + 9 = 255 fits because no second backslash is
    // added, while 247 + 9 = 256 is refused.
    const std::string dir246Slash = dir245 + "\\";
    const std::string dir247Slash = dir246 + "\\";
    const PathCase cases[] = {
        {"directory", "", "D:\\WINNT", true, "D:\\WINNT\\QVL32.DAT"},
        {"root with its backslash", "", "D:\\", true, "D:\\QVL32.DAT"},
        {"directory ending in a backslash", "", "C:\\WINDOWS\\", true, "C:\\WINDOWS\\QVL32.DAT"},
        {"255 characters", "", dir245, true, dir245 + "\\QVL32.DAT"},
        {"256 characters", "", dir246, false, ""},
        {"255 characters, own backslash", "", dir246Slash, true, dir246Slash + "QVL32.DAT"},
        {"256 characters, own backslash", "", dir247Slash, false, ""},
        {"unknown Windows directory", "", "", false, ""},
    };
    for (const PathCase& c : cases) Check(c);
}

} // namespace
} // namespace qvl
