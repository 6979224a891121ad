#include "userstore/codepage.h"

#include <windows.h>

#include "userstore/text.h"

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

namespace {

// The wide text in the ANSI code page, character for character; false when
// one has no byte of its own there (no default char, no best fit).
bool ToAnsiExactly(std::wstring_view wide, std::string& out) {
    out.clear();
    if (wide.empty()) return true;
    if (wide.size() > 0x7FFFFFFF) return false;
    const int w = static_cast<int>(wide.size());
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), w, nullptr, 0, nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return false;
    out.assign(static_cast<std::size_t>(n), '\0');
    return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), w, out.data(), n, nullptr, &usedDefault) ==
               n &&
           !usedDefault;
}

bool ToWideExactly(UINT codePage, std::string_view text, std::wstring& wide) {
    wide.clear();
    if (text.empty()) return true;
    if (text.size() > 0x7FFFFFFF) return false;
    const int n = static_cast<int>(text.size());
    wide.assign(text.size(), L'\0');
    const int w = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), n, wide.data(), n);
    if (w <= 0) return false;
    wide.resize(static_cast<std::size_t>(w));
    return true;
}

} // namespace

bool DialogCase(std::string_view ansi, std::string& out) {
    std::wstring wide;
    if (!ToWideExactly(CP_ACP, ansi, wide)) return false;
    // The code page's bytes for control characters (1252 gives its five
    // unused bytes such characters) are nothing a field takes in.
    for (wchar_t c : wide)
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    // The casing table an edit's ES_UPPERCASE applies (CharUpperBuffW's, the
    // system's default one, with no language's rules), from kernel32: the
    // store and qvladm show nothing and load no user32.
    if (!wide.empty()) {
        std::wstring upper(wide.size(), L'\0');
        const int n = static_cast<int>(wide.size());
        if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide.data(), n, upper.data(), n) != n) return false;
        wide.swap(upper);
    }
    // A single-byte code page gives a byte per character both ways; one byte
    // more or less would be no text of the same field any more.
    return ToAnsiExactly(wide, out) && out.size() == ansi.size();
}

bool DialogCanType(std::string_view ansi) {
    std::string capitals;
    if (!DialogCase(ansi, capitals)) return false;
    for (std::size_t i = 0; i < ansi.size(); ++i)
        if (FoldChar(ansi[i]) != FoldChar(capitals[i])) return false;
    return true;
}

bool Utf8ToAnsiExactly(std::string_view utf8, std::string& ansi) {
    std::wstring wide;
    return ToWideExactly(CP_UTF8, utf8, wide) && ToAnsiExactly(wide, ansi);
}

} // namespace qvl
