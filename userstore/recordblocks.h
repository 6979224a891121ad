// Reading an open user file in blocks of whole records: one ReadFile call
// carries 163 records (65,200 bytes, about the most one network read
// carries), where a read per record would be a round trip to a file server
// for each account.
#pragma once
#include <windows.h>

#include <cstddef>

namespace qvl {

class RecordBlocks {
public:
    static constexpr std::size_t kRecordsPerBlock = 163;

    // Reads from `offset` (a multiple of the record size) onwards.
    RecordBlocks(HANDLE file, LONGLONG offset) noexcept;
    ~RecordBlocks(); // the buffer is wiped: its records are only scrambled
    RecordBlocks(const RecordBlocks&) = delete;
    RecordBlocks& operator=(const RecordBlocks&) = delete;

    // Reads the next block: the number of whole records in it; 0 at the end
    // of the file (a trailing piece shorter than a record is no record) or
    // when a read fails.
    std::size_t Next() noexcept;

    unsigned char* Bytes() noexcept { return buffer_; }
    // The file offset of the first record of the block just read.
    LONGLONG Offset() const noexcept { return offset_; }
    // True once Next() has found the end of the file, rather than a failed
    // read: only then have all the records behind the start been seen.
    bool AtEnd() const noexcept { return atEnd_; }

private:
    HANDLE file_;
    unsigned char* buffer_;
    LONGLONG offset_;    // of the current block
    LONGLONG next_;      // of the block after it
    std::size_t count_ = 0;
    bool atEnd_ = false;
    bool failed_ = false;
};

} // namespace qvl
