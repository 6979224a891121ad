#include "userstore/keylist.h"

#include "userstore/text.h"

namespace qvl {

bool KeyListReader::Next(char (&item)[kKeySize]) noexcept {
    while (*p_ != '\0') {
        while (*p_ == ' ') ++p_;

        std::size_t n = 0;
        while (*p_ != '\0' && *p_ != ',' && n < kMaxItemChars) item[n++] = *p_++;
        item[n] = '\0';

        while (*p_ != '\0' && *p_ != ',') ++p_; // the rest of an overlong item
        if (*p_ == ',') ++p_;

        TrimRight(item);
        if (item[0] != '\0') return true;
    }
    item[0] = '\0';
    return false;
}

bool NamesAKey(const char* list) noexcept {
    char item[kKeySize];
    return KeyListReader(list).Next(item);
}

int FindKeySlot(const UserRec& rec, std::string_view key) noexcept {
    if (key.empty()) return -1;
    for (std::size_t i = 0; i < kKeySlots; ++i)
        if (SameText(FieldText(rec.keys[i]), key)) return static_cast<int>(i);
    return -1;
}

int TestKeys(const UserRec& rec, const char* list, std::uint16_t* mask) noexcept {
    KeyListReader reader(list);
    char item[kKeySize];
    std::size_t count = 0;
    std::uint16_t bits = 0;
    bool allHeld = true;
    // Every item is required, however many there are: a caller that names a
    // 17th key must not be granted it unchecked. Only the first 16 have a bit.
    for (; reader.Next(item); ++count) {
        bool held = false;
        for (const auto& slot : rec.keys) {
            // An empty slot never matches: items are never empty.
            if (SameText(FieldText(slot), FieldText(item))) {
                held = true;
                break;
            }
        }
        if (!held)
            allHeld = false;
        else if (count < kMaskBits)
            bits = static_cast<std::uint16_t>(bits | (1u << count));
    }
    if (mask) *mask = bits;
    return count > 0 && allHeld ? 1 : 0;
}

} // namespace qvl
