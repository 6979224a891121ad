#include "userstore/jsontext.h"

#include <cstdint>
#include <cstdio>

namespace qvl {
namespace {

constexpr char kReplacement[] = "\\ufffd";

// The length of the valid UTF-8 sequence at text[at], or 0 when the bytes
// there are not one (overlong forms and surrogates are not valid).
std::size_t Utf8Length(std::string_view text, std::size_t at) noexcept {
    const auto b0 = static_cast<unsigned char>(text[at]);
    if (b0 < 0x80) return 1;
    std::size_t n;
    std::uint32_t cp, min;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(text[at + i]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

void PutUtf8(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool ReadHex4(std::string_view text, std::size_t& at, std::uint32_t& value) noexcept {
    if (text.size() - at < 4) return false;
    value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = text[at + i];
        std::uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return false;
        value = value * 16 + d;
    }
    at += 4;
    return true;
}

} // namespace

std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    for (std::size_t i = 0; i < utf8.size();) {
        const char c = utf8[i];
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
            ++i;
        } else if (u < 0x20 || u == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
            ++i;
        } else if (const std::size_t n = Utf8Length(utf8, i)) {
            out.append(utf8, i, n);
            i += n;
        } else {
            out += kReplacement;
            ++i;
        }
    }
    return out + "\"";
}

bool ReadJsonString(std::string_view text, std::size_t& at, std::string& out) {
    std::size_t i = at;
    if (i >= text.size() || text[i] != '"') return false;
    ++i;
    std::string value;
    while (i < text.size()) {
        const char c = text[i++];
        if (c == '"') {
            out = std::move(value);
            at = i;
            return true;
        }
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (c != '\\') {
            value += c;
            continue;
        }
        if (i >= text.size()) return false;
        switch (const char e = text[i++]) {
        case '"':
        case '\\':
        case '/': value += e; break;
        case 'b': value += '\b'; break;
        case 'f': value += '\f'; break;
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        case 'u': {
            std::uint32_t cp;
            if (!ReadHex4(text, i, cp)) return false;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                // A high surrogate takes the low one that must follow.
                std::size_t j = i;
                std::uint32_t low;
                if (text.size() - j >= 2 && text[j] == '\\' && text[j + 1] == 'u' && (j += 2, ReadHex4(text, j, low)) &&
                    low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i = j;
                } else {
                    cp = 0xFFFD;
                }
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                cp = 0xFFFD;
            }
            PutUtf8(cp, value);
            break;
        }
        default: return false;
        }
    }
    return false;
}

} // namespace qvl
