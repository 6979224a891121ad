#include "userstore/releasesignal.h"

#include <cstring>

namespace qvl {

std::uint64_t ReleaseSignalKey(std::string_view userFilePath) noexcept {
    // FNV-1a, 64 bits: every copy of the library must compute the same.
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (char c : userFilePath) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c == '/') c = '\\';
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ull;
    }
    return h;
}

void ReleaseSignalName(std::string_view userFilePath, char (&name)[kReleaseSignalNameSize]) noexcept {
    static constexpr char kPrefix[] = "QuorvelUserFileReleased";
    static_assert(sizeof kPrefix - 1 + 16 + 1 == kReleaseSignalNameSize);
    std::memcpy(name, kPrefix, sizeof kPrefix - 1);
    const std::uint64_t key = ReleaseSignalKey(userFilePath);
    for (int i = 0; i < 16; ++i) name[sizeof kPrefix - 1 + i] = "0123456789ABCDEF"[(key >> (60 - 4 * i)) & 0xF];
    name[kReleaseSignalNameSize - 1] = '\0';
}

} // namespace qvl
