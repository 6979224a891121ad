#include "userstore/recordblocks.h"

#include <windows.h>

#include <cstdlib>

#include "userstore/userrec.h"
#include "userstore/wipe.h"

namespace qvl {
namespace {
constexpr std::size_t kBlockBytes = RecordBlocks::kRecordsPerBlock * kUserRecSize;

// The buffer: a block, or what is left of a smaller file, so that a small
// file costs neither a large allocation nor the wiping of one.
std::size_t CapacityFor(const UserFile& file, std::uint64_t offset) noexcept {
    const std::uint64_t rest = file.Length() > offset ? file.Length() - offset : 0;
    if (rest == 0) return 1;
    return rest < kBlockBytes ? static_cast<std::size_t>(rest) : kBlockBytes;
}
} // namespace

RecordBlocks::RecordBlocks(UserFile& file, std::uint64_t offset) noexcept
    : file_(file), capacity_(CapacityFor(file, offset)), offset_(offset), next_(offset) {
    buffer_ = static_cast<unsigned char*>(std::malloc(capacity_));
    if (!buffer_) result_ = FileErrorResult(ERROR_NOT_ENOUGH_MEMORY);
}

RecordBlocks::~RecordBlocks() {
    if (!buffer_) return;
    WipeBytes(buffer_, capacity_);
    std::free(buffer_);
}

std::size_t RecordBlocks::Next() noexcept {
    // A block of the trailing piece alone holds no record: read on to the end.
    while (!result_.Failed() && next_ < file_.Length()) {
        offset_ = next_;
        const std::uint64_t rest = file_.Length() - offset_;
        const std::size_t size = rest < capacity_ ? static_cast<std::size_t>(rest) : capacity_;
        result_ = file_.Read(offset_, buffer_, size);
        if (result_.Failed()) return 0;
        next_ = offset_ + size;
        if (const std::size_t count = size / kUserRecSize) return count;
    }
    return 0;
}

} // namespace qvl
