// The user file's path from arbitrary settings values and Windows directories.
#include <cstdint>

#include "common.h"
#include "userstore/userpath.h"

using namespace qvlfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // Lengths around the limit of 255 are where the interest lies.
    const std::string setting = in.ConsumeBool() ? std::string() : in.ConsumeRandomLengthString(300);
    const std::string dir = in.ConsumeRemainingBytesAsString();

    std::string expected;
    if (!setting.empty())
        expected = setting;
    else if (!dir.empty())
        expected = dir + (dir.back() == '\\' ? "" : "\\") + "QVL32.DAT";
    const bool fits = !expected.empty() && expected.size() <= qvl::kMaxUserFilePath;

    HeapBytes s(setting, false), d(dir, false);
    HeapArray<qvl::kMaxUserFilePath + 1> out;
    std::memset(out.get(), 'x', qvl::kMaxUserFilePath + 1);
    const bool composed = qvl::ComposeUserFilePath(std::string_view(s.chars(), s.size()),
                                                   std::string_view(d.chars(), d.size()), out.get());
    QVL_REQUIRE(composed == fits);
    if (composed) {
        // As written or composed, never cut: the whole of it and a terminator.
        QVL_REQUIRE(std::memcmp(out.get(), expected.data(), expected.size()) == 0);
        QVL_REQUIRE(out.get()[expected.size()] == '\0');
    } else {
        QVL_REQUIRE(out.get()[0] == '\0');
    }
    return 0;
}
