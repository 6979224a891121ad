#include "userstore/recordblocks.h"

#include <cstdlib>

#include "userstore/userrec.h"
#include "userstore/wipe.h"

namespace qvl {
namespace {
constexpr std::size_t kBlockBytes = RecordBlocks::kRecordsPerBlock * kUserRecSize;
}

RecordBlocks::RecordBlocks(HANDLE file, LONGLONG offset) noexcept
    : file_(file), buffer_(static_cast<unsigned char*>(std::malloc(kBlockBytes))), offset_(offset), next_(offset) {
    failed_ = buffer_ == nullptr;
}

RecordBlocks::~RecordBlocks() {
    if (!buffer_) return;
    WipeBytes(buffer_, kBlockBytes);
    std::free(buffer_);
}

std::size_t RecordBlocks::Next() noexcept {
    if (failed_ || atEnd_) return 0;
    offset_ = next_;
    LARGE_INTEGER at;
    at.QuadPart = offset_;
    DWORD got = 0;
    if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) ||
        !ReadFile(file_, buffer_, static_cast<DWORD>(kBlockBytes), &got, nullptr)) {
        failed_ = true;
        return 0;
    }
    count_ = got / kUserRecSize;
    // A short block is the end of the file: a local file and a file share
    // alike fill a read as far as the file goes.
    if (got < kBlockBytes) atEnd_ = true;
    next_ = offset_ + static_cast<LONGLONG>(count_ * kUserRecSize);
    return count_;
}

} // namespace qvl
