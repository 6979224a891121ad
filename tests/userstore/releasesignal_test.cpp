// The release signal's name: the same for every spelling of a path that
// differs only in the case of A to Z or the kind of slash, another for
// another path, and only characters a kernel object's name may hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "userstore/releasesignal.h"

namespace qvl {
namespace {

std::string NameOf(const char* path) {
    char name[kReleaseSignalNameSize];
    ReleaseSignalName(path, name);
    return name;
}

TEST(ReleaseSignal, OneFileOneNameWhateverTheCaseOrSlashesAndAnotherForAnotherFile) {
    const std::string name = NameOf("\\\\server\\share\\QVL32.DAT");
    EXPECT_EQ(name.size(), kReleaseSignalNameSize - 1);
    EXPECT_EQ(name.find_first_not_of("QuorvelUserFileRadABCDEF0123456789"), std::string::npos) << name;
    EXPECT_EQ(name, NameOf("//SERVER/Share/qvl32.dat"));
    for (const char* other : {"\\\\server\\share\\QVL32.DA", "\\\\server\\share\\QVL32.DAT ",
                              "\\\\server2\\share\\QVL32.DAT", "C:\\QVL32.DAT", ""})
        EXPECT_NE(name, NameOf(other)) << other;
    // A letter outside A to Z keeps its case: another name, never a wrong wake-up.
    EXPECT_NE(NameOf("C:\\\xC4.DAT"), NameOf("C:\\\xE4.DAT"));
}

} // namespace
} // namespace qvl
