// SameText, TrimLeft and TrimRight over arbitrary bytes.
#include "common.h"
#include "userstore/text.h"

using namespace qvlfuzz;

namespace {

std::string TrimModel(std::string s, bool left) {
    if (left) {
        const std::size_t first = s.find_first_not_of(' ');
        return first == std::string::npos ? std::string() : s.substr(first);
    }
    const std::size_t last = s.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : s.substr(0, last + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::uint8_t flips = in.ConsumeIntegral<std::uint8_t>();
    const std::string a = in.ConsumeRandomLengthString(64);
    const std::string b = in.ConsumeRemainingBytesAsString();

    // Comparison: the model, and the laws of an equivalence.
    HeapBytes ha(a, false), hb(b, false);
    const std::string_view va(ha.chars(), ha.size()), vb(hb.chars(), hb.size());
    QVL_REQUIRE(qvl::SameText(va, vb) == FoldEqual(a, b));
    QVL_REQUIRE(qvl::SameText(va, vb) == qvl::SameText(vb, va));
    QVL_REQUIRE(qvl::SameText(va, va));
    const std::string variant = CaseVariant(a, flips);
    QVL_REQUIRE(qvl::SameText(va, variant));
    // Bytes of 128 and above are never folded, whatever the code page.
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (static_cast<unsigned char>(a[i]) < 0x80) continue;
        std::string other = a;
        other[i] = static_cast<char>(a[i] ^ 0x20);
        QVL_REQUIRE(!qvl::SameText(va, other));
        break;
    }

    // Trimming: only blanks (code 32) go, in place, within the text.
    for (const bool left : {true, false}) {
        HeapBytes text(b, true);
        const std::string before = UpToZero(b);
        if (left)
            qvl::TrimLeft(text.chars());
        else
            qvl::TrimRight(text.chars());
        QVL_REQUIRE(std::string(text.chars()) == TrimModel(before, left));
    }
    return 0;
}
