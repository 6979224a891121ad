#include "userstore/text.h"

#include <cstring>

namespace qvl {

std::string FoldCase(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) c = FoldChar(c);
    return folded;
}

void TrimLeft(char* text) noexcept {
    if (text[0] != ' ') return;
    const char* first = text;
    while (*first == ' ') ++first;
    std::memmove(text, first, std::strlen(first) + 1);
}

void TrimRight(char* text) noexcept {
    std::size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') --n;
    text[n] = '\0';
}

} // namespace qvl
