// Runs of whole stored records, as they lie in the user file (scrambled, 400
// bytes each): finding an account, loading a record, and Delete's compaction.
// Pure code over the caller's bytes: the Win32 layer reads and writes them.
#pragma once
#include <cstddef>
#include <string_view>

#include "userstore/accounts.h"
#include "userstore/userrec.h"

namespace qvl {

// Index of the account userId among `count` whole stored (scrambled) records
// at `bytes` (count * 400 bytes, as in the file): the first whose user ID
// matches under SameText (an ID that no account may have, empty or over 10
// characters, matches nothing), or kNoRecord.
std::size_t FindStoredRec(const unsigned char* bytes, std::size_t count, std::string_view userId) noexcept;

// Record i of such a run, unscrambled.
void LoadStoredRec(const unsigned char* bytes, std::size_t i, UserRec& out) noexcept;

// Delete's compaction of a run of the records behind the deleted one: moves
// every record whose user ID does not match userId to the front of the run,
// in order, and returns how many there are (copies of the deleted account are
// dropped). The bytes behind them keep what they held.
std::size_t CompactStoredRecs(unsigned char* bytes, std::size_t count, std::string_view userId) noexcept;

} // namespace qvl
