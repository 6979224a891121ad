// The rollback journal that makes every change of the user file whole or not
// at all. Before a change touches the user file, the bytes it will overwrite
// or cut off, and the file's length, are copied into a journal beside it
// (the user file's name and ".jnl") and flushed; then the change is written
// and flushed; then the journal is emptied and flushed, and removed. An open
// that finds a whole journal puts its bytes and the length back before
// anything reads the file; a journal that is not whole was never flushed, so
// the user file was never touched, and it is thrown away. All of this happens
// under the user file's exclusive open.
//
// The journal (little-endian):
//   0   8  "QVLJNL01"
//   8   8  the user file's length before the change
//   16  4  the number of saved ranges that follow (at most kMaxSavedRanges)
//   then each range: 8 its offset in the user file, 8 its length, its bytes
//   then 4  CRC-32 of every byte before it
// Ranges lie in order, apart, each inside the old length; nothing follows the
// checksum. A journal that a power cut left short, or whose bytes are not the
// ones written, fails these tests.
//
// Pure code: the steps work on two files through JournalFile, which the
// Win32 layer provides (and the tests, a simulated disk).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace qvl {

inline constexpr char kJournalSuffix[] = ".jnl";

struct ByteRange {
    std::uint64_t offset;
    std::uint64_t length;
    std::uint64_t End() const noexcept { return offset + length; }
};

inline constexpr std::size_t kMaxSavedRanges = 8;

// What a change must save before it starts: sorted, apart (not touching), each
// inside the old length.
struct JournalPlan {
    std::uint64_t length = 0; // of the user file before the change
    std::size_t count = 0;
    ByteRange saved[kMaxSavedRanges];
};

// The plan of a change of a file `length` bytes long that writes the given
// ranges (in any order; they may overlap or reach past the end) and leaves
// the file `finalLength` bytes long: the written bytes that exist now, and
// the ones a shorter final length cuts off. false when they make more than
// kMaxSavedRanges separate ranges.
bool PlanJournal(std::uint64_t length, std::span<const ByteRange> writes, std::uint64_t finalLength,
                 JournalPlan& plan) noexcept;

// The CRC-32 of IEEE 802.3 (reflected, polynomial 0xEDB88320), fed in pieces.
class Crc32 {
public:
    void Add(const unsigned char* bytes, std::size_t n) noexcept;
    std::uint32_t Value() const noexcept { return ~state_; }

private:
    std::uint32_t state_ = 0xFFFFFFFFu;
};

inline constexpr std::size_t kJournalHeadSize = 20;
inline constexpr std::size_t kRangeHeadSize = 16;
inline constexpr std::size_t kJournalTailSize = 4;

// The journal's bytes as a stream, fed in pieces of any size: tells whether
// they are a whole journal and where its saved ranges lie. Every field is
// checked before it is trusted; the bytes may be anything.
class JournalReader {
public:
    struct Range {
        ByteRange target; // where the bytes go back in the user file
        std::uint64_t at; // where they lie in the journal
    };

    void Feed(const unsigned char* bytes, std::size_t n) noexcept;
    // The bytes fed so far end a whole journal with the right checksum.
    bool Whole() const noexcept { return state_ == State::Done; }
    // The bytes fed so far can no longer be the start of one.
    bool Bad() const noexcept { return state_ == State::Bad; }

    // Valid once Whole().
    std::uint64_t Length() const noexcept { return length_; }
    std::size_t Count() const noexcept { return count_; }
    const Range& At(std::size_t i) const noexcept { return ranges_[i]; }

private:
    enum class State { Head, RangeHead, Bytes, Tail, Done, Bad };
    void Field(); // the fixed-size field just gathered
    std::size_t FieldSize() const noexcept;

    State state_ = State::Head;
    unsigned char field_[kJournalHeadSize]; // the largest fixed-size part
    std::size_t have_ = 0;                  // bytes of it gathered
    std::uint64_t fed_ = 0;
    Crc32 crc_;
    std::uint64_t length_ = 0;
    std::size_t count_ = 0;  // ranges announced by the head
    std::size_t seen_ = 0;   // range heads read
    std::uint64_t left_ = 0; // bytes of the current range still to come
    Range ranges_[kMaxSavedRanges];
};

// A file as the journal's steps see it. Every call says whether it did all
// it was asked; the implementation keeps the cause for its caller.
class JournalFile {
public:
    virtual bool ReadAt(std::uint64_t offset, unsigned char* bytes, std::size_t n) noexcept = 0; // all n
    virtual bool WriteAt(std::uint64_t offset, const unsigned char* bytes, std::size_t n) noexcept = 0;
    virtual bool SetLength(std::uint64_t length) noexcept = 0;
    // Returns once everything written so far is on the disk.
    virtual bool Flush() noexcept = 0;
    virtual bool Length(std::uint64_t& length) noexcept = 0;

protected:
    ~JournalFile() = default;
};

// Bytes of the user file that the change has already read under its open,
// `n` of them from `offset`: the journal saves them from here, not from a
// second read of the file (on a share, each read is a round trip).
struct HeldBytes {
    std::uint64_t offset = 0;
    const unsigned char* bytes = nullptr;
    std::size_t n = 0;
};

// The user file as WriteJournal reads it when some of its bytes are held:
// a read inside them is a copy, any other call goes to the file.
class HeldBytesFile final : public JournalFile {
public:
    HeldBytesFile(JournalFile& file, HeldBytes held) noexcept : file_(file), held_(held) {}
    bool ReadAt(std::uint64_t offset, unsigned char* bytes, std::size_t n) noexcept override;
    bool WriteAt(std::uint64_t offset, const unsigned char* bytes, std::size_t n) noexcept override {
        return file_.WriteAt(offset, bytes, n);
    }
    bool SetLength(std::uint64_t length) noexcept override { return file_.SetLength(length); }
    bool Flush() noexcept override { return file_.Flush(); }
    bool Length(std::uint64_t& length) noexcept override { return file_.Length(length); }

private:
    JournalFile& file_;
    HeldBytes held_;
};

// Before the change, with an empty journal: saves the plan's ranges of the
// user file into it and flushes it. The user file is only read. false: the
// journal is not whole (and the change must not start).
bool WriteJournal(JournalFile& user, JournalFile& journal, const JournalPlan& plan) noexcept;

// After the change was written: flushes the user file, then empties the
// journal and flushes it. false when a step failed; a journal that could not
// be emptied still rolls the change back at the next open.
bool CommitChange(JournalFile& user, JournalFile& journal) noexcept;

enum class Rollback {
    Restored,  // the journal was whole: the user file is as before the change, the journal empty
    Discarded, // the journal was not whole (the user file was never touched), or is another file's: to be removed
    Failed,    // a read or write failed: the journal may still be needed, nothing may read the user file
};

// At an open that finds a journal, and when a change fails part-way: puts
// the saved bytes and the length back, flushes the user file, then empties
// the journal and flushes it. Running it again after a stop is harmless. A
// whole journal that would make the file longer than its present end and its
// saved bytes reach (bytes it never had) is another file's.
Rollback RollBack(JournalFile& user, JournalFile& journal) noexcept;

} // namespace qvl
