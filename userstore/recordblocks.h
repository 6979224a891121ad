// Reading an open user file in blocks of whole records: one read carries 163
// records (65,200 bytes, about the most one network read carries), where a
// read per record would be a round trip to a file server for each account.
#pragma once
#include <cstddef>
#include <cstdint>

#include "userstore/storeresult.h"
#include "userstore/userfile.h"

namespace qvl {

class RecordBlocks {
public:
    static constexpr std::size_t kRecordsPerBlock = 163;

    // Reads the open file from `offset` (a multiple of the record size) up to
    // its length.
    RecordBlocks(UserFile& file, std::uint64_t offset) noexcept;
    ~RecordBlocks(); // the buffer is wiped: its records are only scrambled
    RecordBlocks(const RecordBlocks&) = delete;
    RecordBlocks& operator=(const RecordBlocks&) = delete;

    // Reads the next block: the number of whole records in it; 0 once the
    // file has been read to its length (a trailing piece shorter than a
    // record is read, but is no record) or when a read failed.
    std::size_t Next() noexcept;

    unsigned char* Bytes() noexcept { return buffer_; }
    // The file offset of the first record of the block just read.
    std::uint64_t Offset() const noexcept { return offset_; }
    // True once every byte up to the length has been read: only then have
    // all the records behind the start been seen.
    bool AtEnd() const noexcept { return !result_.Failed() && next_ >= file_.Length(); }
    // Found, or the FileError of the read that failed.
    StoreResult Result() const noexcept { return result_; }

private:
    UserFile& file_;
    unsigned char* buffer_;
    std::uint64_t offset_; // of the current block
    std::uint64_t next_;   // of the block after it
    StoreResult result_;
};

} // namespace qvl
