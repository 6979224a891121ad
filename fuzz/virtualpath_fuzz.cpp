// Whether a user file's path lies in a folder Windows virtualises, for
// arbitrary paths and folders: the input is the path, a zero byte, the
// folder, then one byte that picks the case of its letters.
#include <algorithm>
#include <cstdint>

#include "common.h"
#include "userstore/virtualpath.h"

using namespace qvlfuzz;

namespace {

bool Inside(std::string_view path, std::string_view folder) {
    HeapBytes p(path, false), f(folder, false);
    return qvl::IsInsideFolder(std::string_view(p.chars(), p.size()), std::string_view(f.chars(), f.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    if (zero == std::string_view::npos || size < zero + 2) return 0;
    const std::string_view path = input.substr(0, zero), folder = input.substr(zero + 1, size - zero - 2);
    const std::uint8_t flips = static_cast<std::uint8_t>(input.back());
    if (path.size() > 300 || folder.size() > 300) return 0;

    const bool inside = Inside(path, folder);
    // Nothing is inside itself, and the case of A to Z and the kind of
    // separator change nothing.
    QVL_REQUIRE(!Inside(folder, folder));
    QVL_REQUIRE(Inside(CaseVariant(path, flips), folder) == inside);
    std::string slashes(path);
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    QVL_REQUIRE(Inside(slashes, folder) == inside);
    // One more plain step keeps a path inside (while the steps fit).
    if (inside && path.size() < 200) QVL_REQUIRE(Inside(std::string(path) + "\\QVL32.DAT", folder));
    // Within a drive's folder is within it under the long-path prefix as well.
    if (folder.size() >= 2 && folder[1] == ':' && path.size() >= 2 && path[1] == ':')
        QVL_REQUIRE(Inside("\\\\?\\" + std::string(path), folder) == inside);
    return 0;
}
