#include "userstore/recordblocks.h"

#include <windows.h>

#include <cstdlib>

#include "userstore/userrec.h"
#include "userstore/wipe.h"

namespace qvl {
namespace {
constexpr std::size_t kBlockBytes = RecordBlocks::kRecordsPerBlock * kUserRecSize;
}

RecordBlocks::RecordBlocks(UserFile& file, std::uint64_t offset) noexcept
    : file_(file), buffer_(static_cast<unsigned char*>(std::malloc(kBlockBytes))), offset_(offset), next_(offset) {
    if (!buffer_) result_ = FileErrorResult(ERROR_NOT_ENOUGH_MEMORY);
}

RecordBlocks::~RecordBlocks() {
    if (!buffer_) return;
    WipeBytes(buffer_, kBlockBytes);
    std::free(buffer_);
}

std::size_t RecordBlocks::Next() noexcept {
    // A block of the trailing piece alone holds no record: read on to the end.
    while (!result_.Failed() && next_ < file_.Length()) {
        offset_ = next_;
        const std::uint64_t rest = file_.Length() - offset_;
        const std::size_t size = rest < kBlockBytes ? static_cast<std::size_t>(rest) : kBlockBytes;
        result_ = file_.Read(offset_, buffer_, size);
        if (result_.Failed()) return 0;
        next_ = offset_ + size;
        if (const std::size_t count = size / kUserRecSize) return count;
    }
    return 0;
}

} // namespace qvl
