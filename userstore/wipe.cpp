#include "userstore/wipe.h"

namespace qvl {

void WipeBytes(void* p, std::size_t n) noexcept {
    // Stores through a volatile pointer are never optimised away.
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(p);
    while (n--) *bytes++ = 0;
}

} // namespace qvl
