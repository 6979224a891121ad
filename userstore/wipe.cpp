#include "userstore/wipe.h"

#include <cstring>

namespace qvl {

void WipeBytes(void* p, std::size_t n) noexcept {
    std::memset(p, 0, n);
    // The compiler must assume the bytes are read after this, so it cannot
    // drop the stores as dead ones (GCC and Clang both honour this barrier).
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

} // namespace qvl
