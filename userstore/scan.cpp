#include "userstore/scan.h"

#include <cstring>

#include "qvl_build_settings.h"
#include "userstore/keystream.h"

namespace qvl {
namespace {

// Only the bytes of the ID that are compared are unscrambled: the search never
// lays another user's password bare, and most records differ in their first
// byte or two.
bool IdMatches(const unsigned char* stored, std::string_view userId) noexcept {
    return qvl::StoredIdMatches(stored, userId, build::kScrambleConstant);
}

} // namespace

std::size_t FindStoredRec(const unsigned char* bytes, std::size_t count, std::string_view userId) noexcept {
    if (!CanBeUserId(userId)) return kNoRecord;
    for (std::size_t i = 0; i < count; ++i)
        if (IdMatches(bytes + i * kUserRecSize, userId)) return i;
    return kNoRecord;
}

void LoadStoredRec(const unsigned char* bytes, std::size_t i, UserRec& out) noexcept {
    std::memcpy(&out, bytes + i * kUserRecSize, kUserRecSize);
    ScrambleUserRec(out);
}

std::size_t CompactStoredRecs(unsigned char* bytes, std::size_t count, std::string_view userId) noexcept {
    const bool canMatch = CanBeUserId(userId);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char* rec = bytes + i * kUserRecSize;
        if (canMatch && IdMatches(rec, userId)) continue;
        // A record moves only ever down, to a slot of its own: never an overlap.
        if (kept != i) std::memcpy(bytes + kept * kUserRecSize, rec, kUserRecSize);
        ++kept;
    }
    return kept;
}

} // namespace qvl
