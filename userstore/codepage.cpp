#include "userstore/codepage.h"

#include <windows.h>

namespace qvl {
namespace {

std::wstring ToWide(UINT codePage, std::string_view text) {
    if (text.empty() || text.size() > 0x7FFFFFFF) return {};
    const int n = static_cast<int>(text.size());
    std::wstring wide(text.size(), L'\0'); // never more UTF-16 units than bytes
    const int w = MultiByteToWideChar(codePage, 0, text.data(), n, wide.data(), n);
    wide.resize(w > 0 ? static_cast<std::size_t>(w) : 0);
    return wide;
}

std::string FromWide(UINT codePage, std::wstring_view wide) {
    if (wide.empty() || wide.size() > 0x7FFFFFFF) return {};
    const int w = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(codePage, 0, wide.data(), w, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), w, out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace

std::string AnsiToUtf8(std::string_view ansi) {
    const std::wstring wide = ToWide(CP_ACP, ansi);
    // Every byte has a character in the code pages Windows offers; should one
    // not, the bytes go on as they are, and JSON's writer marks them.
    return wide.empty() && !ansi.empty() ? std::string(ansi) : FromWide(CP_UTF8, wide);
}

std::string Utf8ToAnsi(std::string_view utf8) { return FromWide(CP_ACP, ToWide(CP_UTF8, utf8)); }

std::string WideToUtf8(std::wstring_view wide) { return FromWide(CP_UTF8, wide); }

} // namespace qvl
