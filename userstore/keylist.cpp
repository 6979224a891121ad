#include "userstore/keylist.h"

#include "userstore/text.h"

namespace qvl {

KeyList ParseKeyList(const char* list) noexcept {
    KeyList out;
    const char* p = list;
    // The count is tested first: nothing behind the 16th item is ever read.
    while (out.count < kMaxListItems && *p != '\0') {
        while (*p == ' ') ++p;

        char item[kKeySize];
        std::size_t n = 0;
        while (*p != '\0' && *p != ',' && n < kMaxItemChars) item[n++] = *p++;
        item[n] = '\0';

        while (*p != '\0' && *p != ',') ++p; // the rest of an overlong item
        if (*p == ',') ++p;

        TrimRight(item);
        if (item[0] != '\0') {
            SetField(out.items[out.count], item);
            ++out.count;
        }
    }
    return out;
}

int TestKeys(const UserRec& rec, const char* list, std::uint16_t* mask) noexcept {
    const KeyList keys = ParseKeyList(list);
    std::uint16_t bits = 0;
    bool allHeld = true;
    for (std::size_t k = 0; k < keys.count; ++k) {
        const std::string_view item = FieldText(keys.items[k]);
        bool held = false;
        for (const auto& slot : rec.keys) {
            // An empty slot never matches: items are never empty.
            if (SameText(FieldText(slot), item)) {
                held = true;
                break;
            }
        }
        if (held)
            bits = static_cast<std::uint16_t>(bits | (1u << k));
        else
            allHeld = false;
    }
    if (mask) *mask = bits;
    return keys.count > 0 && allHeld ? 1 : 0;
}

} // namespace qvl
