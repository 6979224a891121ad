// Key lists ("Create Database,Open Database") and the test of a record's keys
// against them. Pure code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "userstore/userrec.h"

namespace qvl {

// The one key that means something to the library: its holders administer
// the accounts, and some account must always hold it.
inline constexpr char kMaintenanceKey[] = "USER MAINTENANCE";

inline constexpr std::size_t kMaskBits = 16; // items 0 to 15 have a bit of the mask
inline constexpr std::size_t kMaxItemChars = kKeySize - 1;

// Reads a zero-terminated list item by item, splitting at its commas. Each
// item loses its leading blanks, is cut to 20 characters (the rest up to the
// next comma is dropped) and loses its trailing blanks; empty items are
// skipped. Nothing behind the terminator is read, however long the list is.
class KeyListReader {
public:
    explicit KeyListReader(const char* list) noexcept : p_(list) {}

    // The next non-empty item; false at the end of the list.
    bool Next(char (&item)[kKeySize]) noexcept;

private:
    const char* p_;
};

// Whether the list has at least one item: a list without one grants nothing.
bool NamesAKey(const char* list) noexcept;

// 1 when the list has at least one item and the record holds every one of
// them, the 17th and later included; otherwise 0. Bit k of *mask (when given)
// is set when item k (k below 16) is held; later items take no bit.
int TestKeys(const UserRec& rec, const char* list, std::uint16_t* mask) noexcept;

// The first slot of rec holding key (ignoring the case of A to Z), or -1. An
// empty key is held by no slot.
int FindKeySlot(const UserRec& rec, std::string_view key) noexcept;

} // namespace qvl
