// The rollback journal as a stranger may leave it beside the user file: any
// bytes, read in any pieces, rolled back onto a user file; and journals of
// our own, written for any plan and read back.
#include <cstdint>
#include <string>
#include <vector>

#include "common.h"
#include "userstore/journal.h"

using namespace qvlfuzz;

namespace {

// A file in memory; a read past its end fails, as ReadAt promises.
class MemFile final : public qvl::JournalFile {
public:
    explicit MemFile(std::string bytes) : bytes_(std::move(bytes)) {}
    bool ReadAt(std::uint64_t offset, unsigned char* out, std::size_t n) noexcept override {
        if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
        if (n > 0) std::memcpy(out, bytes_.data() + offset, n);
        return true;
    }
    bool WriteAt(std::uint64_t offset, const unsigned char* in, std::size_t n) noexcept override {
        QVL_REQUIRE(offset <= kMaxSize && n <= kMaxSize - offset); // never far past what the journal holds
        if (bytes_.size() < offset + n) bytes_.resize(offset + n, '\0');
        if (n > 0) std::memcpy(bytes_.data() + offset, in, n);
        return true;
    }
    bool SetLength(std::uint64_t length) noexcept override {
        QVL_REQUIRE(length <= kMaxSize);
        bytes_.resize(length, '\0');
        return true;
    }
    bool Flush() noexcept override { return true; }
    bool Length(std::uint64_t& length) noexcept override {
        length = bytes_.size();
        return true;
    }
    const std::string& bytes() const { return bytes_; }

    static constexpr std::uint64_t kMaxSize = 1 << 20;

private:
    std::string bytes_;
};

const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Any bytes as a journal: the same verdict in any pieces; a whole one
// describes only ranges inside the old length and inside itself, and a roll
// back puts exactly them and the length back. Half the time the last four
// bytes are made the right checksum, so that the rules on the fields alone
// decide.
void StrangeJournal(FuzzedDataProvider& in) {
    const std::string user = in.ConsumeRandomLengthString(4096);
    const std::size_t piece = in.ConsumeIntegralInRange<std::size_t>(1, 64);
    const bool rightChecksum = in.ConsumeBool();
    std::string journal = in.ConsumeRemainingBytesAsString();
    if (rightChecksum && journal.size() >= qvl::kJournalTailSize) {
        const std::size_t body = journal.size() - qvl::kJournalTailSize;
        qvl::Crc32 crc;
        crc.Add(U(journal), body);
        for (std::size_t i = 0; i < qvl::kJournalTailSize; ++i)
            journal[body + i] = static_cast<char>(crc.Value() >> (8 * i));
    }

    qvl::JournalReader whole, pieces;
    whole.Feed(U(journal), journal.size());
    for (std::size_t at = 0; at < journal.size(); at += piece)
        pieces.Feed(U(journal) + at, journal.size() - at < piece ? journal.size() - at : piece);
    QVL_REQUIRE(whole.Whole() == pieces.Whole());
    QVL_REQUIRE(!(whole.Whole() && whole.Bad()));

    // Ours only when it asks for no byte it lacks: past the file's end its
    // ranges follow on without a gap, up to the old length.
    bool fits = whole.Whole();
    std::uint64_t covered = user.size();
    for (std::size_t i = 0; fits && i < whole.Count(); ++i) {
        const qvl::ByteRange& r = whole.At(i).target;
        fits = r.offset <= covered;
        if (r.End() > covered) covered = r.End();
    }
    fits = fits && whole.Length() <= covered;

    MemFile u(user), j(journal);
    const qvl::Rollback result = qvl::RollBack(u, j);
    if (!fits) {
        QVL_REQUIRE(result == qvl::Rollback::Discarded);
        QVL_REQUIRE(u.bytes() == user);
        return;
    }
    QVL_REQUIRE(result == qvl::Rollback::Restored);
    QVL_REQUIRE(j.bytes().empty());
    QVL_REQUIRE(u.bytes().size() == whole.Length());
    std::uint64_t floor = 0;
    for (std::size_t i = 0; i < whole.Count(); ++i) {
        const qvl::JournalReader::Range& r = whole.At(i);
        QVL_REQUIRE(r.target.length > 0 && r.target.offset >= floor && r.target.End() <= whole.Length());
        QVL_REQUIRE(r.at <= journal.size() && r.target.length <= journal.size() - r.at);
        QVL_REQUIRE(u.bytes().compare(r.target.offset, r.target.length, journal, r.at, r.target.length) == 0);
        floor = r.target.End();
    }
}

// A journal of our own for a change of any shape: whole, and a roll back of
// anything the change may have left gives the file back as it was.
void OwnJournal(FuzzedDataProvider& in) {
    const std::string before = in.ConsumeRandomLengthString(8192);
    std::vector<qvl::ByteRange> writes(in.ConsumeIntegralInRange<std::size_t>(0, 10));
    for (qvl::ByteRange& w : writes)
        w = {in.ConsumeIntegralInRange<std::uint64_t>(0, 9000), in.ConsumeIntegralInRange<std::uint64_t>(0, 3000)};
    const std::uint64_t finalLength = in.ConsumeIntegralInRange<std::uint64_t>(0, 12000);
    qvl::JournalPlan plan;
    if (!qvl::PlanJournal(before.size(), writes, finalLength, plan)) {
        QVL_REQUIRE(writes.size() + 1 > qvl::kMaxSavedRanges);
        return;
    }
    MemFile u(before), j("");
    QVL_REQUIRE(qvl::WriteJournal(u, j, plan));
    QVL_REQUIRE(u.bytes() == before);
    qvl::JournalReader reader;
    reader.Feed(U(j.bytes()), j.bytes().size());
    QVL_REQUIRE(reader.Whole() && reader.Count() == plan.count);

    // The change: the planned writes with bytes of the input, then the length.
    const char fill = static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
    for (const qvl::ByteRange& w : writes) {
        const std::string bytes(static_cast<std::size_t>(w.length), fill);
        u.WriteAt(w.offset, U(bytes), bytes.size());
    }
    u.SetLength(finalLength);
    QVL_REQUIRE(qvl::RollBack(u, j) == qvl::Rollback::Restored);
    QVL_REQUIRE(u.bytes() == before);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool())
        StrangeJournal(in);
    else
        OwnJournal(in);
    return 0;
}
