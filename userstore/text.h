// Comparison and trimming of user IDs, passwords and keys. Pure code.
#pragma once
#include <string>
#include <string_view>

namespace qvl {

// A to Z mapped onto a to z. Nothing else is folded: bytes of 128 and above
// never are, whatever the machine's code page.
constexpr char FoldChar(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Equal when equal after FoldChar.
constexpr bool SameText(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldChar(a[i]) != FoldChar(b[i])) return false;
    return true;
}

// The text with A to Z mapped onto a to z: texts that are SameText fold to
// the same string, for sets and sorted lists of user IDs.
std::string FoldCase(std::string_view text);

// Remove leading or trailing blanks (code 32 only) of a zero-terminated text in place.
void TrimLeft(char* text) noexcept;
void TrimRight(char* text) noexcept;

} // namespace qvl
