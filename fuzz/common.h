// What every fuzz target shares: a property check that stops the run with the
// input saved, buffers of exactly their size, and simple models of the rules
// the library's code must agree with.
#pragma once
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "userstore/userrec.h"

// A broken property aborts: libFuzzer then keeps the input as a crash file.
#define QVL_REQUIRE(cond)                                                                                              \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #cond);                           \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

namespace qvlfuzz {

// Bytes in a heap block of exactly their size (plus the terminator when
// asked), so that AddressSanitizer stops any access one byte behind them.
class HeapBytes {
public:
    HeapBytes(std::string_view bytes, bool terminate)
        : size_(bytes.size()), data_(new char[bytes.size() + (terminate ? 1 : 0)]) {
        if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
        if (terminate) data_[size_] = '\0';
    }
    char* chars() noexcept { return data_.get(); }
    unsigned char* bytes() noexcept { return reinterpret_cast<unsigned char*>(data_.get()); }
    std::size_t size() const noexcept { return size_; }

private:
    std::size_t size_;
    std::unique_ptr<char[]> data_;
};

// The same, typed as a fixed-size array, for the functions that take one.
template <std::size_t N>
class HeapArray {
public:
    HeapArray() : data_(new char[N]()) {}
    char (&get() noexcept)[N] { return *reinterpret_cast<char(*)[N]>(data_.get()); }

private:
    std::unique_ptr<char[]> data_;
};

inline char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal ignoring the case of A to Z, and of nothing else.
inline bool FoldEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

// A fixed field's text: up to its first zero byte, or all of it.
inline std::string_view FieldModel(const char* field, std::size_t width) {
    const void* zero = std::memchr(field, 0, width);
    return {field, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - field) : width};
}

// A zero-terminated text as C sees it.
inline std::string UpToZero(std::string_view s) { return std::string(s.substr(0, s.find('\0'))); }

// A variant of the text that differs only in the case of A to Z.
inline std::string CaseVariant(std::string_view s, std::uint8_t flips) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        const bool flip = (flips >> (i % 8)) & 1;
        if (flip && c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 'a' + 'A');
        if (flip && c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A record from the next bytes of the input (at most maxBytes), zero-filled
// behind them.
inline qvl::UserRec ConsumeRecord(FuzzedDataProvider& in, std::size_t maxBytes = qvl::kUserRecSize) {
    std::string raw = in.ConsumeBytesAsString(maxBytes < qvl::kUserRecSize ? maxBytes : qvl::kUserRecSize);
    raw.resize(qvl::kUserRecSize, '\0');
    qvl::UserRec rec;
    std::memcpy(&rec, raw.data(), sizeof rec);
    return rec;
}

} // namespace qvlfuzz
