#include "userstore/disabled.h"

#include <cstring>

#include "userstore/derived.h"
#include "userstore/wipe.h"

namespace qvl {
namespace {

bool NoZeroByte(const char (&field)[kPasswordSize]) noexcept {
    return std::memchr(field, '\0', sizeof field) == nullptr;
}

unsigned char Byte(char c) noexcept { return static_cast<unsigned char>(c); }

} // namespace

bool IsDisabled(const char (&field)[kPasswordSize]) noexcept {
    const unsigned char mark = Byte(field[0]);
    return (mark == kDisabledDerivedMark || mark == kDisabledTextMark) && NoZeroByte(field);
}

Disabling DisablePassword(char (&field)[kPasswordSize]) noexcept {
    if (IsDisabled(field)) return Disabling::AlreadySo;
    if (IsDerived(field)) {
        field[0] = static_cast<char>(kDisabledDerivedMark);
        return Disabling::Done;
    }
    const std::string_view text = FieldText(field);
    if (text.size() >= kPasswordSize) return Disabling::CannotMark; // no terminator: damaged
    for (char c : text)
        if (Byte(c) < 0x20) return Disabling::CannotMark; // its end could not be found again
    char marked[kPasswordSize];
    const ScopedWipe wipe(marked);
    std::memset(marked, kDisabledTextMark, sizeof marked);
    std::memcpy(marked + 1, text.data(), text.size());
    std::memcpy(field, marked, sizeof field);
    return Disabling::Done;
}

Disabling EnablePassword(char (&field)[kPasswordSize]) noexcept {
    if (!IsDisabled(field)) return Disabling::AlreadySo;
    if (Byte(field[0]) == kDisabledDerivedMark) {
        field[0] = static_cast<char>(kDerivedMark);
        return Disabling::Done;
    }
    std::size_t n = 0;
    while (1 + n < kPasswordSize && Byte(field[1 + n]) != kDisabledTextMark) ++n;
    char text[kPasswordSize] = {};
    const ScopedWipe wipe(text);
    std::memcpy(text, field + 1, n);
    std::memcpy(field, text, sizeof field);
    return Disabling::Done;
}

} // namespace qvl
