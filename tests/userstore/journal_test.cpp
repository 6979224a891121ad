// The rollback journal on a simulated disk: its plan, its format read back
// and refused, and the whole sequence of a change cut by a power failure at
// every byte of every call, with the writes not yet flushed kept, lost or
// mixed sector by sector, then recovered by the next open.
#include "userstore/journal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "userstore/writefaults.h"

namespace qvl {
namespace {

constexpr std::size_t kSector = 512;

// One disk for the user file and its journal: every changing call of either
// passes the write fault switch, as in the test builds of the library. After
// the power goes nothing reaches a file and every call fails.
struct Disk {
    WriteFaults faults;
    bool powerGone = false;
};

class SimFile final : public JournalFile {
public:
    SimFile(Disk& disk, std::string bytes) : disk_(disk), now_(std::move(bytes)), flushed_(now_) {}

    bool ReadAt(std::uint64_t offset, unsigned char* bytes, std::size_t n) noexcept override {
        if (disk_.powerGone || offset > now_.size() || n > now_.size() - offset) return false;
        std::memcpy(bytes, now_.data() + offset, n);
        return true;
    }
    bool WriteAt(std::uint64_t offset, const unsigned char* bytes, std::size_t n) noexcept override {
        if (disk_.powerGone || failWrites_) return false;
        const CallFate fate = disk_.faults.OnWrite(n, 0);
        const std::size_t keep = static_cast<std::size_t>(fate.keep);
        if (now_.size() < offset + keep) now_.resize(offset + keep, '\0');
        std::memcpy(now_.data() + offset, bytes, keep);
        return Went(fate);
    }
    bool SetLength(std::uint64_t length) noexcept override {
        if (disk_.powerGone) return false;
        const CallFate fate = disk_.faults.OnChange();
        if (fate.then != CallFate::Then::Fail) now_.resize(length, '\0');
        return Went(fate);
    }
    bool Flush() noexcept override {
        if (disk_.powerGone) return false;
        flushed_ = now_;
        return true;
    }
    bool Length(std::uint64_t& length) noexcept override {
        if (disk_.powerGone) return false;
        length = now_.size();
        return true;
    }

    const std::string& bytes() const { return now_; }
    void FailWrites() { failWrites_ = true; }

    // What the disk holds after the power went. Each sector written since the
    // last flush holds what was written or what it held at that flush, and
    // the length is the one of either moment, chosen from the seed: 0 keeps
    // everything written.
    std::string AfterPowerCut(std::uint32_t seed, std::uint32_t fileId) const {
        if (seed == 0) return now_;
        auto survives = [&](std::uint64_t what) {
            std::uint64_t h = (seed * 0x9E3779B97F4A7C15ull) ^ (fileId * 0xC2B2AE3D27D4EB4Full) ^ (what + 1);
            h ^= h >> 29;
            h *= 0xBF58476D1CE4E5B9ull;
            h ^= h >> 32;
            return (h & 1) != 0;
        };
        std::string out(survives(~0ull) ? now_.size() : flushed_.size(), '\0');
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::string& from = survives(i / kSector) ? now_ : flushed_;
            if (i < from.size()) out[i] = from[i];
        }
        return out;
    }

private:
    bool Went(const CallFate& fate) {
        if (fate.then == CallFate::Then::PowerCut) disk_.powerGone = true;
        return fate.then == CallFate::Then::Go;
    }

    Disk& disk_;
    std::string now_;
    std::string flushed_;
    bool failWrites_ = false;
};

std::string Pattern(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// A change of the user file as the store makes one: the plan's writes and
// final length, and the calls that make them.
struct Change {
    const char* what;
    std::string before;
    std::vector<ByteRange> writes;
    std::uint64_t finalLength;
    std::function<void(JournalFile&)> apply; // the change's own calls, in order
    std::string after;
};

// The sequence the store runs under its exclusive open: journal, change,
// commit. It stops at the first step that fails, as the store does.
void RunChange(const Change& c, JournalFile& user, JournalFile& journal) {
    JournalPlan plan;
    ASSERT_TRUE(PlanJournal(c.before.size(), c.writes, c.finalLength, plan));
    if (!WriteJournal(user, journal, plan)) return;
    c.apply(user);
    CommitChange(user, journal);
}

// The next open after a power cut: the user file as the cut left it, and the
// journal rolled back when it is whole.
std::string Recovered(const std::string& user, const std::string& journal) {
    Disk disk;
    SimFile u(disk, user), j(disk, journal);
    if (!journal.empty()) {
        const Rollback r = RollBack(u, j);
        EXPECT_NE(r, Rollback::Failed);
        if (r == Rollback::Restored) {
            EXPECT_TRUE(j.bytes().empty());
        }
    }
    return u.bytes();
}

// Records of 400 bytes, so that the record writes straddle sectors as the
// user file's do.
std::vector<Change> Changes() {
    const std::string file = Pattern(4000, 1); // ten records
    const std::string rec = Pattern(400, 2);
    const std::string withTail = Pattern(2200, 3); // five records and a 200-byte piece
    const std::string fresh = Pattern(3 * 400, 4);

    std::vector<Change> changes;
    {
        std::string after = file;
        after.replace(1200, 400, rec);
        changes.push_back({"a record rewritten",
                           file,
                           {{1200, 400}},
                           4000,
                           [rec](JournalFile& f) { f.WriteAt(1200, U(rec), rec.size()); },
                           after});
    }
    {
        // Appended over the piece, in one call per record.
        std::string after = withTail.substr(0, 2000) + fresh;
        changes.push_back({"records appended over a trailing piece",
                           withTail,
                           {{2000, 1200}},
                           3200,
                           [fresh](JournalFile& f) {
                               for (std::size_t i = 0; i < 3; ++i) f.WriteAt(2000 + 400 * i, U(fresh) + 400 * i, 400);
                               f.SetLength(3200);
                           },
                           after});
    }
    {
        // The record at 400 deleted: the later ones move down in blocks of
        // three records, then the file is cut.
        const std::string after = file.substr(0, 400) + file.substr(800);
        changes.push_back({"a delete's compaction",
                           file,
                           {{400, 3600}},
                           3600,
                           [file](JournalFile& f) {
                               for (std::size_t from = 800; from < 4000; from += 1200) {
                                   const std::size_t n = std::min<std::size_t>(1200, 4000 - from);
                                   f.WriteAt(from - 400, U(file) + from, n);
                               }
                               f.SetLength(3600);
                           },
                           after});
    }
    return changes;
}

// The calls a change makes and how many bytes each writes, from a run
// without faults.
std::vector<std::uint64_t> CallSizes(const Change& c) {
    struct Tracer final : JournalFile {
        JournalFile& inner;
        std::vector<std::uint64_t>& sizes;
        Tracer(JournalFile& f, std::vector<std::uint64_t>& s) : inner(f), sizes(s) {}
        bool ReadAt(std::uint64_t o, unsigned char* b, std::size_t n) noexcept override {
            return inner.ReadAt(o, b, n);
        }
        bool WriteAt(std::uint64_t o, const unsigned char* b, std::size_t n) noexcept override {
            sizes.push_back(n);
            return inner.WriteAt(o, b, n);
        }
        bool SetLength(std::uint64_t l) noexcept override {
            sizes.push_back(0);
            return inner.SetLength(l);
        }
        bool Flush() noexcept override { return inner.Flush(); }
        bool Length(std::uint64_t& l) noexcept override { return inner.Length(l); }
    };
    Disk disk;
    SimFile user(disk, c.before), journal(disk, "");
    std::vector<std::uint64_t> sizes;
    Tracer u(user, sizes), j(journal, sizes);
    RunChange(c, u, j);
    EXPECT_EQ(user.bytes(), c.after) << c.what;
    EXPECT_TRUE(journal.bytes().empty()) << c.what << ": a committed change leaves an empty journal";
    return sizes;
}

// Where a call of `size` bytes is cut: every 7th byte, and its last two.
std::vector<std::uint64_t> Keeps(std::uint64_t size) {
    std::vector<std::uint64_t> keeps;
    for (std::uint64_t k = 0; k + 1 < size; k += 7) keeps.push_back(k);
    if (size > 0) keeps.push_back(size - 1);
    keeps.push_back(size);
    return keeps;
}

// ---------------------------------------------------------------------------
// The plan
// ---------------------------------------------------------------------------

TEST(JournalPlan, SavesTheBytesThatExistAndAreOverwrittenOrCutOff) {
    struct Case {
        const char* what;
        std::uint64_t length;
        std::vector<ByteRange> writes;
        std::uint64_t finalLength;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> saved;
    } cases[] = {
        {"a rewrite", 4000, {{1200, 400}}, 4000, {{1200, 400}}},
        {"an append to whole records", 4000, {{4000, 1200}}, 5200, {}},
        {"an append over a piece", 4100, {{4000, 1200}}, 5200, {{4000, 100}}},
        {"a delete", 4000, {{400, 3600}}, 3600, {{400, 3600}}},
        {"a cut alone", 4000, {}, 2000, {{2000, 2000}}},
        {"overlapping and touching writes in any order",
         9000,
         {{5000, 100}, {1000, 500}, {1400, 200}, {1600, 50}},
         9000,
         {{1000, 650}, {5000, 100}}},
        {"a write reaching past the end", 1000, {{900, 500}}, 1400, {{900, 100}}},
        {"nothing written, nothing cut", 1000, {{0, 0}}, 1000, {}},
        {"an empty file", 0, {{0, 400}}, 400, {}},
    };
    for (const Case& c : cases) {
        JournalPlan plan;
        ASSERT_TRUE(PlanJournal(c.length, c.writes, c.finalLength, plan)) << c.what;
        EXPECT_EQ(plan.length, c.length) << c.what;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> saved;
        for (std::size_t i = 0; i < plan.count; ++i) saved.emplace_back(plan.saved[i].offset, plan.saved[i].length);
        EXPECT_EQ(saved, c.saved) << c.what;
    }
}

TEST(JournalPlan, RefusesMoreSeparateRangesThanTheJournalHolds) {
    JournalPlan plan;
    const std::vector<ByteRange> apart = {{0, 1}, {10, 1}, {20, 1}, {30, 1}, {40, 1}, {50, 1}, {60, 1}, {70, 1}};
    ASSERT_EQ(apart.size(), kMaxSavedRanges);
    EXPECT_TRUE(PlanJournal(100000, apart, 100000, plan));
    EXPECT_EQ(plan.count, kMaxSavedRanges);
    EXPECT_FALSE(PlanJournal(100000, apart, 99000, plan)) << "the cut would be one range more";
}

// ---------------------------------------------------------------------------
// The format
// ---------------------------------------------------------------------------

TEST(JournalFormat, TheChecksumIsTheStandardCrc32) {
    Crc32 whole, pieces;
    const std::string text = "123456789";
    whole.Add(U(text), text.size());
    pieces.Add(U(text), 4);
    pieces.Add(U(text) + 4, 5);
    EXPECT_EQ(whole.Value(), 0xCBF43926u);
    EXPECT_EQ(pieces.Value(), 0xCBF43926u);
}

// A journal of two ranges of a 6000-byte file, as WriteJournal writes it.
std::string TwoRangeJournal(const std::string& user) {
    Disk disk;
    SimFile u(disk, user), j(disk, "");
    JournalPlan plan;
    const std::vector<ByteRange> writes = {{100, 300}, {5000, 2000}};
    EXPECT_TRUE(PlanJournal(user.size(), writes, 5800, plan));
    EXPECT_TRUE(WriteJournal(u, j, plan));
    EXPECT_EQ(u.bytes(), user) << "saving changes nothing of the user file";
    return j.bytes();
}

TEST(JournalFormat, AJournalReadsBackInPiecesOfAnySizeAndOnlyWhole) {
    const std::string user = Pattern(6000, 5);
    const std::string journal = TwoRangeJournal(user);
    ASSERT_EQ(journal.size(), kJournalHeadSize + 2 * kRangeHeadSize + 300 + 1000 + kJournalTailSize);
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{16}, journal.size()}) {
        JournalReader r;
        for (std::size_t at = 0; at < journal.size(); at += piece)
            r.Feed(U(journal) + at, std::min(piece, journal.size() - at));
        ASSERT_TRUE(r.Whole()) << "pieces of " << piece;
        EXPECT_EQ(r.Length(), 6000u);
        ASSERT_EQ(r.Count(), 2u);
        EXPECT_EQ(r.At(0).target.offset, 100u);
        EXPECT_EQ(r.At(0).target.length, 300u);
        EXPECT_EQ(r.At(1).target.offset, 5000u);
        EXPECT_EQ(r.At(1).target.length, 1000u);
        EXPECT_EQ(journal.substr(r.At(0).at, 300), user.substr(100, 300));
        EXPECT_EQ(journal.substr(r.At(1).at, 1000), user.substr(5000, 1000));
    }
    // Every prefix is a torn journal, every changed byte a wrong one, and a
    // byte after the checksum is not ours.
    for (std::size_t n = 0; n < journal.size(); ++n) {
        JournalReader prefix;
        prefix.Feed(U(journal), n);
        EXPECT_FALSE(prefix.Whole()) << "prefix of " << n;
        std::string flipped = journal;
        flipped[n] = static_cast<char>(flipped[n] ^ 0x10);
        JournalReader wrong;
        wrong.Feed(U(flipped), flipped.size());
        EXPECT_FALSE(wrong.Whole()) << "byte " << n << " changed";
    }
    JournalReader longer;
    longer.Feed(U(journal + '\0'), journal.size() + 1);
    EXPECT_TRUE(longer.Bad());
}

// A head and range heads of our choosing, with a right checksum: only the
// rules on the fields can refuse them.
std::string Forged(std::uint64_t length, std::uint32_t count,
                   std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges) {
    std::string j = "QVLJNL01";
    auto put = [&](std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) j += static_cast<char>(v >> (8 * i));
    };
    put(length, 8);
    put(count, 4);
    for (auto [offset, n] : ranges) {
        put(offset, 8);
        put(n, 8);
        j += std::string(static_cast<std::size_t>(std::min<std::uint64_t>(n, 64)), 'x');
    }
    Crc32 crc;
    crc.Add(U(j), j.size());
    put(crc.Value(), 4);
    return j;
}

TEST(JournalFormat, FieldsThatNoJournalOfOursHasAreRefused) {
    const std::uint64_t big = ~0ull - 10;
    struct Case {
        const char* what;
        std::string bytes;
        bool whole;
    } cases[] = {
        {"no ranges: an append to whole records", Forged(800, 0, {}), true},
        {"one range", Forged(800, 1, {{400, 64}}), true},
        {"a range ending at the old length", Forged(800, 1, {{736, 64}}), true},
        {"a range past the old length", Forged(800, 1, {{760, 64}}), false},
        {"a range starting past it", Forged(800, 1, {{801, 0}}), false},
        {"an empty range", Forged(800, 1, {{100, 0}}), false},
        {"ranges out of order", Forged(800, 2, {{400, 64}, {100, 64}}), false},
        {"overlapping ranges", Forged(800, 2, {{100, 64}, {150, 64}}), false},
        {"an offset that overflows", Forged(~0ull, 1, {{big, 64}}), false},
        {"more ranges than a journal holds", Forged(800, kMaxSavedRanges + 1, {}), false},
        {"fewer ranges than announced", Forged(800, 2, {{100, 64}}), false},
        {"another magic", "QVLJNL02" + Forged(800, 0, {}).substr(8), false},
        {"an empty journal", "", false},
    };
    for (const Case& c : cases) {
        JournalReader r;
        r.Feed(U(c.bytes), c.bytes.size());
        EXPECT_EQ(r.Whole(), c.whole) << c.what;
    }
}

// ---------------------------------------------------------------------------
// The steps
// ---------------------------------------------------------------------------

TEST(JournalSteps, ARollBackPutsTheBytesAndTheLengthBackAndEmptiesTheJournal) {
    const std::string before = Pattern(6000, 5);
    const std::string journal = TwoRangeJournal(before);
    // The change as far as it got: the ranges overwritten, the file cut.
    std::string changed = before.substr(0, 5800);
    changed.replace(100, 300, std::string(300, 'n'));
    changed.replace(5000, 800, std::string(800, 'n'));
    Disk disk;
    SimFile u(disk, changed), j(disk, journal);
    EXPECT_EQ(RollBack(u, j), Rollback::Restored);
    EXPECT_EQ(u.bytes(), before);
    EXPECT_TRUE(j.bytes().empty());
    // Again, as after a power cut during the first: nothing more to do.
    EXPECT_EQ(RollBack(u, j), Rollback::Discarded);
    EXPECT_EQ(u.bytes(), before);
}

TEST(JournalSteps, ATornJournalIsDiscardedAndTheUserFileLeftAlone) {
    const std::string user = Pattern(6000, 5);
    const std::string journal = TwoRangeJournal(user);
    Disk disk;
    SimFile u(disk, "what the file holds"), j(disk, journal.substr(0, journal.size() - 1));
    EXPECT_EQ(RollBack(u, j), Rollback::Discarded);
    EXPECT_EQ(u.bytes(), "what the file holds");
}

TEST(JournalSteps, AJournalAskingForBytesItLacksIsAnotherFilesAndLeftAlone) {
    // Its old length lies 200 bytes past the file's end, with no saved
    // bytes for them: rolling back would make up zeros.
    const std::string journal = Forged(6000, 1, {{100, 64}});
    Disk disk;
    SimFile u(disk, std::string(5800, 'n')), j(disk, journal);
    EXPECT_EQ(RollBack(u, j), Rollback::Discarded);
    EXPECT_EQ(u.bytes(), std::string(5800, 'n'));
}

TEST(JournalSteps, AFailedWriteDuringARollBackKeepsTheJournal) {
    const std::string before = Pattern(6000, 5);
    const std::string journal = TwoRangeJournal(before);
    Disk disk;
    SimFile u(disk, std::string(5800, 'n')), j(disk, journal);
    u.FailWrites();
    EXPECT_EQ(RollBack(u, j), Rollback::Failed);
    EXPECT_EQ(j.bytes(), journal);
}

TEST(JournalSteps, AJournalThatCannotBeWrittenStopsTheChangeBeforeItStarts) {
    const std::string before = Pattern(4000, 1);
    Disk disk;
    SimFile u(disk, before), j(disk, "");
    j.FailWrites();
    JournalPlan plan;
    const ByteRange write{400, 400};
    ASSERT_TRUE(PlanJournal(before.size(), {&write, 1}, 4000, plan));
    EXPECT_FALSE(WriteJournal(u, j, plan));
    // A plan reaching past the file (it changed since it was measured) too.
    SimFile shorter(disk, before.substr(0, 600)), j2(disk, "");
    EXPECT_FALSE(WriteJournal(shorter, j2, plan));
}

// A change that read bytes under its open hands them over: the journal saves
// those from memory and only the others from the file. The file here holds
// other bytes where the held ones lie, so a read of them would show.
TEST(JournalSteps, HeldBytesAreSavedFromMemoryAndTheRestFromTheFile) {
    const std::string before = Pattern(6000, 3);
    std::string onDisk = before;
    onDisk.replace(2000, 4000, std::string(4000, 'x'));
    const ByteRange writes[] = {{100, 300}, {2400, 3600}};
    JournalPlan plan;
    ASSERT_TRUE(PlanJournal(before.size(), writes, 2400, plan));
    Disk disk;
    SimFile straight(disk, before), expected(disk, "");
    ASSERT_TRUE(WriteJournal(straight, expected, plan));

    SimFile u(disk, onDisk), j(disk, "");
    HeldBytesFile held(u, {2000, U(before) + 2000, 4000});
    ASSERT_TRUE(WriteJournal(held, j, plan));
    EXPECT_EQ(j.bytes(), expected.bytes());

    // A read only partly inside the held bytes goes to the file whole.
    unsigned char got[8];
    ASSERT_TRUE(held.ReadAt(1996, got, sizeof got));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), sizeof got), onDisk.substr(1996, 8));
    ASSERT_TRUE(held.ReadAt(5992, got, sizeof got));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), sizeof got), before.substr(5992, 8));
    // Nothing held: every read is the file's.
    HeldBytesFile none(u, {});
    ASSERT_TRUE(none.ReadAt(0, got, sizeof got));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), sizeof got), onDisk.substr(0, 8));
}

// Every changing call of the change cut every 7th byte and at its last two,
// the writes not yet flushed each time kept (seed 0) or kept, lost and mixed
// by sector in several ways. The next open must find the file as it was or
// as the change leaves it, never anything else.
TEST(JournalSteps, AChangeCutByThePowerAnywhereIsWholeOrNotAtAllAfterTheNextOpen) {
    for (const Change& c : Changes()) {
        const std::vector<std::uint64_t> sizes = CallSizes(c);
        int before = 0, after = 0;
        for (std::size_t call = 0; call < sizes.size(); ++call) {
            for (const std::uint64_t keep : Keeps(sizes[call])) {
                for (std::uint32_t seed = 0; seed < 6; ++seed) {
                    Disk disk;
                    disk.faults.CutPowerAt(call, keep);
                    SimFile user(disk, c.before), journal(disk, "");
                    RunChange(c, user, journal);
                    ASSERT_TRUE(disk.powerGone) << c.what << ": call " << call;
                    const std::string found = Recovered(user.AfterPowerCut(seed, 1), journal.AfterPowerCut(seed, 2));
                    if (found == c.before)
                        ++before;
                    else if (found == c.after)
                        ++after;
                    else
                        FAIL() << c.what << ": cut in call " << call << " after " << keep << " bytes, seed " << seed
                               << ": the file is neither as before nor as after";
                }
            }
        }
        // Both ends are met: the sweep reaches past the commit.
        EXPECT_GT(before, 0) << c.what;
        EXPECT_GT(after, 0) << c.what;
    }
}

TEST(JournalSteps, ARollBackCutByThePowerAnywhereIsFinishedByTheNextOpen) {
    const Change c = Changes()[2]; // the delete: the most bytes to put back
    // A power cut in the middle of the compaction: the journal whole, the
    // user file half moved.
    Disk first;
    first.faults.CutPowerAt(2, 700);
    SimFile user(first, c.before), journal(first, "");
    RunChange(c, user, journal);
    ASSERT_TRUE(first.powerGone);
    ASSERT_NE(user.bytes(), c.before);
    for (std::uint64_t call = 0;; ++call) {
        Disk disk;
        disk.faults.CutPowerAt(call, 300);
        SimFile u(disk, user.bytes()), j(disk, journal.bytes());
        RollBack(u, j);
        if (!disk.powerGone) break; // the roll-back made fewer calls
        for (std::uint32_t seed = 0; seed < 6; ++seed)
            EXPECT_EQ(Recovered(u.AfterPowerCut(seed, 1), j.AfterPowerCut(seed, 2)), c.before)
                << "roll-back cut in call " << call << ", seed " << seed;
    }
}

} // namespace
} // namespace qvl
