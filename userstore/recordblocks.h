// Reading an open user file in blocks of whole records, where a read per
// record would be a round trip to a file server for each account. The first
// block is 163 records (65,200 bytes), and each one after it twice the one
// before, up to 2,608 records (1,043,200 bytes): a search that ends early in
// the file reads little more than it needs, which on a local disk is what it
// costs, while a whole scan of a large file takes few reads, which on a share
// is what it costs, each read one round trip (10,000 accounts: 7 reads in
// place of the 62 of 64 KiB blocks). A file smaller than the first block is
// read in one read of its length.
#pragma once
#include <cstddef>
#include <cstdint>

#include "userstore/storeresult.h"
#include "userstore/userfile.h"

namespace qvl {

class RecordBlocks {
public:
    static constexpr std::size_t kFirstBlockRecords = 163;
    static constexpr std::size_t kRecordsPerBlock = 16 * kFirstBlockRecords; // the largest block

    // Reads the open file from `offset` (a multiple of the record size) up to
    // its length.
    RecordBlocks(UserFile& file, std::uint64_t offset) noexcept;
    ~RecordBlocks(); // the bytes read are wiped: its records are only scrambled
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
    std::size_t used_ = 0; // bytes of the buffer that reads have filled
    std::size_t block_;    // bytes of the next read, before the file's end cuts it
    std::uint64_t offset_; // of the current block
    std::uint64_t next_;   // of the block after it
    StoreResult result_;
};

} // namespace qvl
