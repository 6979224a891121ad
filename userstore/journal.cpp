#include "userstore/journal.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "userstore/wipe.h"

namespace qvl {
namespace {

constexpr unsigned char kMagic[8] = {'Q', 'V', 'L', 'J', 'N', 'L', '0', '1'};

constexpr std::array<std::uint32_t, 256> MakeCrcTable() noexcept {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

std::uint64_t Load64(const unsigned char* p) noexcept {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
std::uint32_t Load32(const unsigned char* p) noexcept {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void Store64(unsigned char* p, std::uint64_t v) noexcept {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Store32(unsigned char* p, std::uint32_t v) noexcept {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Adds r to the sorted ranges, merged with every range it overlaps or
// touches; false when that would make more than kMaxSavedRanges.
bool AddRange(JournalPlan& plan, ByteRange r) noexcept {
    ByteRange out[kMaxSavedRanges + 1];
    std::size_t k = 0;
    bool placed = false;
    for (std::size_t i = 0; i < plan.count; ++i) {
        const ByteRange s = plan.saved[i];
        if (s.End() < r.offset) {
            out[k++] = s;
        } else if (r.End() < s.offset) {
            if (!placed) out[k++] = r;
            placed = true;
            out[k++] = s;
        } else { // overlapping or touching: one range
            const std::uint64_t start = s.offset < r.offset ? s.offset : r.offset;
            const std::uint64_t end = s.End() > r.End() ? s.End() : r.End();
            r = {start, end - start};
        }
        if (k > kMaxSavedRanges) return false;
    }
    if (!placed) out[k++] = r;
    if (k > kMaxSavedRanges) return false;
    std::memcpy(plan.saved, out, k * sizeof out[0]);
    plan.count = k;
    return true;
}

// The copy buffer of the steps, wiped when done: the saved bytes are records
// as stored, which are scrambled, not secret.
constexpr std::size_t kBlockSize = 64 * 1024;

class Block {
public:
    Block() noexcept : bytes_(static_cast<unsigned char*>(std::malloc(kBlockSize))) {}
    ~Block() {
        if (!bytes_) return;
        WipeBytes(bytes_, kBlockSize);
        std::free(bytes_);
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    explicit operator bool() const noexcept { return bytes_ != nullptr; }
    unsigned char* get() noexcept { return bytes_; }

private:
    unsigned char* bytes_;
};

// Gathers the journal's bytes in the block and writes them in whole blocks,
// one after another from offset 0, keeping their checksum.
class JournalOut {
public:
    JournalOut(JournalFile& file, Block& block) noexcept : file_(file), block_(block) {}

    void Put(const unsigned char* bytes, std::size_t n) noexcept {
        while (ok_ && n > 0) {
            const std::size_t take = n < Room() ? n : Room();
            std::memcpy(Space(), bytes, take);
            Took(take);
            bytes += take;
            n -= take;
        }
    }
    // Where the next bytes may be placed directly, and how many fit.
    unsigned char* Space() noexcept { return block_.get() + used_; }
    std::size_t Room() const noexcept { return kBlockSize - used_; }
    void Took(std::size_t n) noexcept {
        crc_.Add(Space(), n);
        used_ += n;
        if (used_ == kBlockSize) Drain();
    }
    void Fail() noexcept { ok_ = false; }
    // Writes what is gathered; true when everything so far was written.
    bool Drain() noexcept {
        if (ok_ && used_ > 0) ok_ = file_.WriteAt(written_, block_.get(), used_);
        written_ += used_;
        used_ = 0;
        return ok_;
    }
    std::uint32_t Checksum() const noexcept { return crc_.Value(); }
    bool ok() const noexcept { return ok_; }

private:
    JournalFile& file_;
    Block& block_;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;
    Crc32 crc_;
    bool ok_ = true;
};

// Copies n bytes from one file to another in blocks.
bool Copy(JournalFile& from, std::uint64_t at, JournalFile& to, std::uint64_t dest, std::uint64_t n,
          Block& block) noexcept {
    while (n > 0) {
        const std::size_t take = n < kBlockSize ? static_cast<std::size_t>(n) : kBlockSize;
        if (!from.ReadAt(at, block.get(), take) || !to.WriteAt(dest, block.get(), take)) return false;
        at += take;
        dest += take;
        n -= take;
    }
    return true;
}

bool Empty(JournalFile& journal) noexcept { return journal.SetLength(0) && journal.Flush(); }

// A journal of this very file asks only for bytes it holds: past the file's
// present end its ranges follow on without a gap up to the old length, as a
// change that cut the file saved what it cut. Any other journal would have
// the file made longer with bytes it never had (zeros, a hole, an end far
// away): it belongs to some other file.
bool FitsFile(const JournalReader& reader, std::uint64_t fileLength) noexcept {
    std::uint64_t covered = fileLength;
    for (std::size_t i = 0; i < reader.Count(); ++i) {
        const ByteRange& r = reader.At(i).target;
        if (r.offset > covered) return false;
        if (r.End() > covered) covered = r.End();
    }
    return reader.Length() <= covered;
}

} // namespace

bool PlanJournal(std::uint64_t length, std::span<const ByteRange> writes, std::uint64_t finalLength,
                 JournalPlan& plan) noexcept {
    plan = JournalPlan{};
    plan.length = length;
    for (const ByteRange& w : writes) {
        if (w.offset >= length || w.length == 0) continue; // only new bytes: nothing to save
        const std::uint64_t room = length - w.offset;
        if (!AddRange(plan, {w.offset, w.length < room ? w.length : room})) return false;
    }
    if (finalLength < length && !AddRange(plan, {finalLength, length - finalLength})) return false;
    return true;
}

void Crc32::Add(const unsigned char* bytes, std::size_t n) noexcept {
    std::uint32_t c = state_;
    for (std::size_t i = 0; i < n; ++i) c = kCrcTable[(c ^ bytes[i]) & 0xFFu] ^ (c >> 8);
    state_ = c;
}

std::size_t JournalReader::FieldSize() const noexcept {
    switch (state_) {
    case State::Head: return kJournalHeadSize;
    case State::RangeHead: return kRangeHeadSize;
    default: return kJournalTailSize;
    }
}

void JournalReader::Feed(const unsigned char* bytes, std::size_t n) noexcept {
    while (n > 0 && state_ != State::Bad) {
        if (state_ == State::Done) { // nothing may follow the checksum
            state_ = State::Bad;
            return;
        }
        std::size_t take;
        if (state_ == State::Bytes) {
            take = n < left_ ? n : static_cast<std::size_t>(left_);
            crc_.Add(bytes, take);
            left_ -= take;
            fed_ += take;
            if (left_ == 0) state_ = seen_ < count_ ? State::RangeHead : State::Tail;
        } else {
            const std::size_t need = FieldSize() - have_;
            take = n < need ? n : need;
            std::memcpy(field_ + have_, bytes, take);
            have_ += take;
            fed_ += take;
            if (have_ == FieldSize()) {
                Field();
                have_ = 0;
            }
        }
        bytes += take;
        n -= take;
    }
}

void JournalReader::Field() {
    switch (state_) {
    case State::Head:
        length_ = Load64(field_ + 8);
        count_ = Load32(field_ + 16);
        if (std::memcmp(field_, kMagic, sizeof kMagic) != 0 || count_ > kMaxSavedRanges) {
            state_ = State::Bad;
            return;
        }
        crc_.Add(field_, kJournalHeadSize);
        state_ = count_ > 0 ? State::RangeHead : State::Tail;
        return;
    case State::RangeHead: {
        const ByteRange r{Load64(field_), Load64(field_ + 8)};
        const std::uint64_t floor = seen_ > 0 ? ranges_[seen_ - 1].target.End() : 0;
        // Inside the old length and behind the range before it; checked
        // without ever adding two numbers that might overflow.
        if (r.length == 0 || r.offset < floor || r.offset > length_ || r.length > length_ - r.offset) {
            state_ = State::Bad;
            return;
        }
        crc_.Add(field_, kRangeHeadSize);
        ranges_[seen_++] = {r, fed_};
        left_ = r.length;
        state_ = State::Bytes;
        return;
    }
    case State::Tail: state_ = Load32(field_) == crc_.Value() ? State::Done : State::Bad; return;
    default: return;
    }
}

bool HeldBytesFile::ReadAt(std::uint64_t offset, unsigned char* bytes, std::size_t n) noexcept {
    if (held_.bytes && offset >= held_.offset && offset - held_.offset <= held_.n &&
        n <= held_.n - (offset - held_.offset)) {
        std::memcpy(bytes, held_.bytes + (offset - held_.offset), n);
        return true;
    }
    return file_.ReadAt(offset, bytes, n);
}

bool WriteJournal(JournalFile& user, JournalFile& journal, const JournalPlan& plan) noexcept {
    Block block;
    if (!block || plan.count > kMaxSavedRanges) return false;
    JournalOut out(journal, block);
    unsigned char head[kJournalHeadSize];
    std::memcpy(head, kMagic, sizeof kMagic);
    Store64(head + 8, plan.length);
    Store32(head + 16, static_cast<std::uint32_t>(plan.count));
    out.Put(head, sizeof head);
    for (std::size_t i = 0; i < plan.count && out.ok(); ++i) {
        const ByteRange& r = plan.saved[i];
        unsigned char rangeHead[kRangeHeadSize];
        Store64(rangeHead, r.offset);
        Store64(rangeHead + 8, r.length);
        out.Put(rangeHead, sizeof rangeHead);
        // The saved bytes are read straight into the gathering block.
        for (std::uint64_t at = r.offset; at < r.End() && out.ok();) {
            const std::uint64_t left = r.End() - at;
            const std::size_t take = left < out.Room() ? static_cast<std::size_t>(left) : out.Room();
            if (!user.ReadAt(at, out.Space(), take)) {
                out.Fail();
                break;
            }
            out.Took(take);
            at += take;
        }
    }
    unsigned char tail[kJournalTailSize];
    Store32(tail, out.Checksum());
    out.Put(tail, sizeof tail);
    return out.Drain() && journal.Flush();
}

bool CommitChange(JournalFile& user, JournalFile& journal) noexcept { return user.Flush() && Empty(journal); }

Rollback RollBack(JournalFile& user, JournalFile& journal) noexcept {
    Block block;
    std::uint64_t size = 0;
    if (!block || !journal.Length(size)) return Rollback::Failed;
    JournalReader reader;
    for (std::uint64_t at = 0; at < size && !reader.Bad();) {
        const std::size_t take = size - at < kBlockSize ? static_cast<std::size_t>(size - at) : kBlockSize;
        if (!journal.ReadAt(at, block.get(), take)) return Rollback::Failed;
        reader.Feed(block.get(), take);
        at += take;
    }
    std::uint64_t fileLength = 0;
    if (!reader.Whole()) return Rollback::Discarded;
    if (!user.Length(fileLength)) return Rollback::Failed;
    if (!FitsFile(reader, fileLength)) return Rollback::Discarded;
    for (std::size_t i = 0; i < reader.Count(); ++i) {
        const JournalReader::Range& r = reader.At(i);
        if (!Copy(journal, r.at, user, r.target.offset, r.target.length, block)) return Rollback::Failed;
    }
    if (!user.SetLength(reader.Length()) || !user.Flush()) return Rollback::Failed;
    return Empty(journal) ? Rollback::Restored : Rollback::Failed;
}

} // namespace qvl
