// The export table as a loaded application sees it.
#include <gtest/gtest.h>

#include "support/fixture.h"

using namespace qvltest;

TEST(Exports, EachNameAnswersAtItsOrdinal) {
    Library lib(kNoSettingsFile);
    ASSERT_NE(lib.module(), nullptr);
    struct Export {
        const char* name;
        WORD ordinal;
    } exports[] = {{"QvlChgPwd", 1}, {"QvlLogin", 2}, {"QvlTestKeys", 3}};
    for (const Export& e : exports) {
        SCOPED_TRACE(e.name);
        const FARPROC byName = GetProcAddress(lib.module(), e.name);
        ASSERT_NE(byName, nullptr);
        EXPECT_EQ(GetProcAddress(lib.module(), MAKEINTRESOURCEA(e.ordinal)), byName);
    }
    for (const char* decorated : {"_QvlTestKeys", "QvlTestKeys@12", "_QvlTestKeys@12"})
        EXPECT_EQ(GetProcAddress(lib.module(), decorated), nullptr) << decorated;
}
