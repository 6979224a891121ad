// Where the sweeps of cut writes cut.
#include "support/sweep.h"

#include <gtest/gtest.h>

#include <string>

namespace qvltest {
namespace {

std::string Shown(const std::vector<Cut>& cuts) {
    std::string out;
    for (const Cut& c : cuts) {
        const char kind = c.kind == Cut::Kind::Between ? 'b' : c.kind == Cut::Kind::Sector ? 's' : 'x';
        out += std::to_string(c.call) + ':' + std::to_string(c.keep) + kind + ' ';
    }
    return out;
}

TEST(SweepCuts, EveryCallIsCutBeforeAndAfterAndAtTheSectorBoundariesOfTheFileItWrites) {
    // A journal, a record written across the boundary at 1536, the journal emptied.
    const std::vector<qvl::TracedCall> calls = {
        {"write", "journal", 0, 440}, {"write", "user", 1200, 400}, {"length", "journal", 0, 0}};
    EXPECT_EQ(Shown(SweepCuts(calls, {})), "0:0b 0:440b 1:336s 1:400b 2:0b ");
    // A call starting on a boundary is not cut at its first byte twice.
    EXPECT_EQ(Shown(SweepCuts({{"write", "user", 1024, 1024}}, {})), "0:0b 0:512s 0:1024b ");
    EXPECT_EQ(Shown(SweepCuts({}, {})), "");
}

TEST(SweepCuts, ASmallSweepSpreadsItsSectorCutsAndKeepsEveryCutBetweenCalls) {
    const std::vector<qvl::TracedCall> calls = {{"write", "user", 100, 5000}, {"length", "user", 0, 0}};
    // Nine boundaries, at 512 to 4608 of the file: three of them, evenly.
    EXPECT_EQ(Shown(SweepCuts(calls, {3, 0, 1})), "0:0b 0:412s 0:1948s 0:3484s 0:5000b 1:0b ");
}

TEST(SweepCuts, SingleByteCutsFallInsideTheWritesOffTheBoundariesAndRepeatWithTheirSeed) {
    const std::vector<qvl::TracedCall> calls = {
        {"write", "journal", 0, 440}, {"write", "user", 1200, 400}, {"length", "journal", 0, 0}};
    const std::vector<Cut> cuts = SweepCuts(calls, {0, 200, 7});
    std::size_t singles = 0;
    for (const Cut& c : cuts) {
        if (c.kind != Cut::Kind::Byte) continue;
        ++singles;
        ASSERT_LT(c.call, 2u);
        EXPECT_GT(c.keep, 0u);
        EXPECT_LT(c.keep, calls[c.call].bytes);
        EXPECT_NE((calls[c.call].offset + c.keep) % kSectorSize, 0u);
    }
    EXPECT_GT(singles, 100u) << "most of 200 draws among 840 bytes are new";
    EXPECT_EQ(Shown(SweepCuts(calls, {0, 200, 7})), Shown(cuts));
    EXPECT_NE(Shown(SweepCuts(calls, {0, 200, 8})), Shown(cuts));
}

} // namespace
} // namespace qvltest
