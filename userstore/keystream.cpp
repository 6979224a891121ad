#include "userstore/keystream.h"

#include <cstring>

#include "userstore/text.h"

namespace qvl {

bool StoredIdMatches(const unsigned char* stored, std::string_view userId, std::uint16_t scrambleConstant) noexcept {
    std::uint32_t lastLogin;
    std::memcpy(&lastLogin, stored + offsetof(UserRec, lastLogin), sizeof lastLogin);
    const std::uint32_t seed = ScrambleSeed(lastLogin, scrambleConstant);
    // Byte by byte, stopping at the first that differs: most records of a
    // scan differ in their first byte or two.
    for (std::size_t i = 0; i < userId.size(); ++i) {
        // A field's text ends at its first zero byte, so it never holds one.
        if (userId[i] == '\0') return false;
        const auto plain = static_cast<char>(stored[i] ^ IdKeystreamByte(seed, i));
        if (FoldChar(plain) != FoldChar(userId[i])) return false;
    }
    // The field's text must end right there: its terminator is within the
    // field, since no ID is longer than 10 characters.
    return static_cast<unsigned char>(stored[userId.size()] ^ IdKeystreamByte(seed, userId.size())) == 0;
}

} // namespace qvl
