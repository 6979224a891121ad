#include "support/sweep.h"

#include <algorithm>
#include <random>

namespace qvltest {

std::vector<Cut> SweepCuts(const std::vector<qvl::TracedCall>& calls, const SweepSize& size) {
    std::vector<Cut> cuts, sectors;
    std::uint64_t written = 0;
    for (std::uint64_t i = 0; i < calls.size(); ++i) {
        const qvl::TracedCall& c = calls[i];
        cuts.push_back({i, c.bytes, Cut::Kind::Between});
        for (std::uint64_t b = (c.offset / kSectorSize + 1) * kSectorSize; b < c.offset + c.bytes; b += kSectorSize)
            sectors.push_back({i, b - c.offset, Cut::Kind::Sector});
        written += c.bytes;
    }
    if (!calls.empty() && calls[0].bytes > 0) cuts.push_back({0, 0, Cut::Kind::Between});

    if (size.sectors > 0 && sectors.size() > size.sectors) {
        std::vector<Cut> spread;
        for (std::size_t k = 0; k < size.sectors; ++k) spread.push_back(sectors[k * sectors.size() / size.sectors]);
        sectors.swap(spread);
    }
    cuts.insert(cuts.end(), sectors.begin(), sectors.end());

    // Single bytes anywhere in the bytes written, each call in proportion to
    // its size; a draw that falls on a boundary or an end is left out.
    std::mt19937_64 gen(size.seed);
    for (std::size_t n = 0; n < size.bytes && written > 0; ++n) {
        std::uint64_t at = std::uniform_int_distribution<std::uint64_t>(0, written - 1)(gen);
        std::uint64_t i = 0;
        while (at >= calls[i].bytes) at -= calls[i++].bytes;
        if (at > 0 && (calls[i].offset + at) % kSectorSize != 0) cuts.push_back({i, at, Cut::Kind::Byte});
    }

    std::sort(cuts.begin(), cuts.end(),
              [](const Cut& a, const Cut& b) { return a.call != b.call ? a.call < b.call : a.keep < b.keep; });
    cuts.erase(std::unique(cuts.begin(), cuts.end(),
                           [](const Cut& a, const Cut& b) { return a.call == b.call && a.keep == b.keep; }),
               cuts.end());
    return cuts;
}

} // namespace qvltest
