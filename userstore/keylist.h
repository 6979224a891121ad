// Key lists ("Create Database,Open Database") and the test of a record's keys
// against them. Pure code.
#pragma once
#include <cstddef>
#include <cstdint>

#include "userstore/userrec.h"

namespace qvl {

inline constexpr std::size_t kMaxListItems = 16;     // the mask has 16 bits
inline constexpr std::size_t kMaxItemChars = kKeySize - 1;

struct KeyList {
    char items[kMaxListItems][kKeySize] = {};
    std::size_t count = 0;
};

// Splits a zero-terminated list at its commas. Each item loses its leading
// blanks, is cut to 20 characters and loses its trailing blanks; empty items
// are dropped. Reading stops after the 16th item, so what lies behind it is
// never looked at, however long the list is.
KeyList ParseKeyList(const char* list) noexcept;

// 1 when the list has at least one item and the record holds every one of
// them; otherwise 0. Bit k of *mask (when given) is set when item k is held.
int TestKeys(const UserRec& rec, const char* list, std::uint16_t* mask) noexcept;

} // namespace qvl
