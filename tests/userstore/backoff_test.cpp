#include "userstore/backoff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

namespace qvl {
namespace {

constexpr std::uint64_t kLocal = 40;  // us: a failed open on a disk of this machine
constexpr std::uint64_t kShare = 550; // us: a round trip to a file server
constexpr std::uint64_t kLots = 4000; // ms left of the window: far from its end

std::vector<std::uint32_t> Pauses(Backoff& b, std::uint64_t roundTrip, int n) {
    std::vector<std::uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(b.NextPause(roundTrip, kLots));
    return out;
}

TEST(Backoff, PausesStartNearTheHoldTimeAndDoubleWithinTheUpperHalfOfEachSpanUpToTheCap) {
    for (std::uint64_t seed : {0ull, 1ull, 77ull, 0xFFFFFFFFFFFFFFFFull}) {
        SCOPED_TRACE(seed);
        Backoff b(5000, seed); // an operation holds the file 5 ms
        const std::vector<std::uint32_t> spans = {5, 10, 20, 40, 80, 160, 320, 640, 1000, 1000};
        const std::vector<std::uint32_t> got = Pauses(b, kShare, static_cast<int>(spans.size()));
        for (std::size_t i = 0; i < spans.size(); ++i) {
            EXPECT_GE(got[i], spans[i] - spans[i] / 2) << "pause " << i;
            EXPECT_LE(got[i], spans[i]) << "pause " << i;
        }
    }
}

TEST(Backoff, WaitersWhoMetTheSameHolderDriftApart) {
    std::set<std::vector<std::uint32_t>> schedules;
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
        Backoff b(5000, seed);
        schedules.insert(Pauses(b, kShare, 8));
    }
    EXPECT_GE(schedules.size(), 18u) << "the pauses of different waiters should differ";
}

TEST(Backoff, TheCapFollowsWhatAnAttemptCosts) {
    struct Case {
        const char* what;
        std::uint64_t hold, roundTrip;
        std::uint32_t cap;
    } cases[] = {
        {"a local disk: a few ms at most", 300, kLocal, 1},
        {"a slow local disk", 300, 100, 8},
        {"a slower one", 300, 200, 64},
        {"a long operation on a local disk: its hold time", 30000, kLocal, 30},
        {"a file share", 5000, kShare, Backoff::kLongestPauseMilliseconds},
        {"a file share close by", 5000, 300, 216},
        {"a share far away: the longest pause", 5000, 5000, Backoff::kLongestPauseMilliseconds},
        {"an operation longer than any pause", 2'000'000, kShare, Backoff::kLongestPauseMilliseconds},
        {"hold time unknown", 0, kLocal, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Backoff b(c.hold, 3);
        EXPECT_EQ(b.Cap(c.roundTrip), c.cap);
        std::uint32_t longest = 0;
        for (std::uint32_t p : Pauses(b, c.roundTrip, 40)) longest = std::max(longest, p);
        EXPECT_LE(longest, c.cap);
        EXPECT_GE(longest, c.cap - c.cap / 2);
    }
}

TEST(Backoff, NoPauseRunsPastTheWindowAndTheLastAttemptsComeQuickly) {
    Backoff b(5000, 9);
    for (int i = 0; i < 12; ++i) b.NextPause(kShare, kLots); // grown to the cap
    struct Case {
        std::uint64_t left;
        std::uint32_t most;
    } cases[] = {{2000, 500}, {1000, 250}, {300, 75}, {40, 10}, {3, 1}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        const std::uint32_t p = b.NextPause(kShare, c.left);
        EXPECT_LE(p, c.most);
        EXPECT_GE(p, 1u) << "while time is left, a pause gives up the processor";
    }
    EXPECT_EQ(b.NextPause(kShare, 0), 0u) << "the window has ended: the caller asks now";
}

TEST(Backoff, AWaiterWhoseProcessWaitedLongBeginsWithLongerPausesWithinTheCap) {
    struct Case {
        const char* what;
        std::uint64_t recentWait, roundTrip;
        std::uint32_t firstSpan;
    } cases[] = {
        {"no wait of late: the hold time", 0, kShare, 5},
        {"waits shorter than eight holds: the hold time", 30'000, kShare, 5},
        {"waits of 2 s on a share: an eighth of them", 2'000'000, kShare, 250},
        {"waits past eight seconds: the longest pause", 20'000'000, kShare, Backoff::kLongestPauseMilliseconds},
        {"a share close by: its cap", 2'000'000, 300, 216},
        {"a local disk: the hold time, so a file let go is had at once", 2'000'000, kLocal, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::uint64_t seed : {0ull, 5ull, 123ull}) {
            Backoff b(5000, seed, c.recentWait);
            const std::uint32_t first = b.NextPause(c.roundTrip, kLots);
            EXPECT_GE(first, c.firstSpan - c.firstSpan / 2);
            EXPECT_LE(first, c.firstSpan);
            const std::uint32_t second = b.NextPause(c.roundTrip, kLots);
            const std::uint32_t secondSpan = std::min(2 * c.firstSpan, b.Cap(c.roundTrip));
            EXPECT_GE(second, secondSpan - secondSpan / 2) << "and grows from there as before";
            EXPECT_LE(second, secondSpan);
        }
    }
    Backoff late(5000, 1, 20'000'000);
    EXPECT_LE(late.NextPause(kShare, 40), 10u) << "the window's end still bounds the first pause";
}

TEST(Backoff, WaitEstimateFollowsTheLastWaitsAndFallsBackWhenTheFileIsHadAtOnce) {
    std::uint64_t e = UpdateWaitEstimate(0, 3'000'000);
    EXPECT_EQ(e, 1'500'000u);
    e = UpdateWaitEstimate(e, 3'000'000);
    EXPECT_EQ(e, 2'250'000u);
    for (int i = 0; i < 6; ++i) e = UpdateWaitEstimate(e, 0);
    EXPECT_LT(e, 40'000u) << "a few answers without a wait and the next waiter begins near the hold time again";
}

TEST(Backoff, HoldEstimateStartsWithTheFirstMeasurementAndFollowsAChange) {
    std::uint64_t e = UpdateHoldEstimate(0, 8000);
    EXPECT_EQ(e, 8000u);
    for (int i = 0; i < 8; ++i) e = UpdateHoldEstimate(e, 2000);
    EXPECT_LT(e, 2700u) << "after a few operations the estimate is near the new hold time";
    EXPECT_GT(e, 2000u);
}

} // namespace
} // namespace qvl
