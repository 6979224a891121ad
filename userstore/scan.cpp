#include "userstore/scan.h"

#include <cstring>

#include "userstore/text.h"

namespace qvl {
namespace {

// Only the ID is unscrambled: the search never lays another user's password bare.
bool StoredIdMatches(const unsigned char* stored, std::string_view userId) noexcept {
    char id[kUserIdSize];
    StoredUserId(stored, id);
    return SameText(FieldText(id), userId);
}

} // namespace

std::size_t FindStoredRec(const unsigned char* bytes, std::size_t count, std::string_view userId) noexcept {
    if (!CanBeUserId(userId)) return kNoRecord;
    for (std::size_t i = 0; i < count; ++i)
        if (StoredIdMatches(bytes + i * kUserRecSize, userId)) return i;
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
        if (canMatch && StoredIdMatches(rec, userId)) continue;
        // A record moves only ever down, to a slot of its own: never an overlap.
        if (kept != i) std::memcpy(bytes + kept * kUserRecSize, rec, kUserRecSize);
        ++kept;
    }
    return kept;
}

} // namespace qvl
