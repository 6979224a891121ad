#include "userstore/recordblocks.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "userstore/userrec.h"
#include "userstore/wipe.h"

namespace qvl {
namespace {
constexpr std::size_t kBlockBytes = RecordBlocks::kRecordsPerBlock * kUserRecSize;

// A few block buffers kept for the next operations of this process, wiped
// when put back: a query that allocated and paged in a fresh block of its own
// each time would spend more on that than on its reads of a local file. Taking
// and putting back is one exchange; an operation that finds every slot empty
// allocates, one that finds every slot full frees.
class BlockPool {
public:
    ~BlockPool() {
        for (auto& slot : slots_) std::free(slot.exchange(nullptr));
    }
    unsigned char* Take() noexcept {
        for (auto& slot : slots_)
            if (unsigned char* b = slot.exchange(nullptr, std::memory_order_acquire)) return b;
        return static_cast<unsigned char*>(std::malloc(kBlockBytes));
    }
    void Give(unsigned char* b) noexcept {
        for (auto& slot : slots_) {
            unsigned char* expected = nullptr;
            if (slot.compare_exchange_strong(expected, b, std::memory_order_release)) return;
        }
        std::free(b);
    }

private:
    std::atomic<unsigned char*> slots_[4] = {};
};

BlockPool g_blocks;
} // namespace

RecordBlocks::RecordBlocks(UserFile& file, std::uint64_t offset) noexcept
    : file_(file), buffer_(g_blocks.Take()), block_(RecordBlocks::kFirstBlockRecords * kUserRecSize), offset_(offset),
      next_(offset) {
    if (!buffer_) result_ = FileErrorResult(ERROR_NOT_ENOUGH_MEMORY);
}

RecordBlocks::~RecordBlocks() {
    if (!buffer_) return;
    WipeBytes(buffer_, used_); // the records it held are only scrambled
    g_blocks.Give(buffer_);
}

std::size_t RecordBlocks::Next() noexcept {
    // A block of the trailing piece alone holds no record: read on to the end.
    while (!result_.Failed() && next_ < file_.Length()) {
        offset_ = next_;
        const std::uint64_t rest = file_.Length() - offset_;
        const std::size_t size = rest < block_ ? static_cast<std::size_t>(rest) : block_;
        block_ = block_ * 2 < kBlockBytes ? block_ * 2 : kBlockBytes;
        if (size > used_) used_ = size; // before the read: a failed one may have filled part of it
        result_ = file_.Read(offset_, buffer_, size);
        if (result_.Failed()) return 0;
        next_ = offset_ + size;
        if (const std::size_t count = size / kUserRecSize) return count;
    }
    return 0;
}

} // namespace qvl
