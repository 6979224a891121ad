#include "userstore/virtualpath.h"

#include <cstddef>

namespace qvl {
namespace {

constexpr std::size_t kMaxSteps = 160; // more than a path of MAX_PATH characters can have

bool IsSeparator(char c) noexcept { return c == '\\' || c == '/'; }

bool SameStep(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// A path as its steps: the root (a drive "C:", or a share's server and name)
// first, then each folder and name. false when it has more steps than fit.
struct Steps {
    std::string_view step[kMaxSteps];
    std::size_t count = 0;
    std::size_t root = 0; // how many of the first steps are the root, which ".." cannot leave
};

// "\\?\" or "\\.\", with either kind of separator.
bool HasDevicePrefix(std::string_view s) noexcept {
    return s.size() >= 4 && IsSeparator(s[0]) && IsSeparator(s[1]) && (s[2] == '?' || s[2] == '.') && IsSeparator(s[3]);
}

bool Split(std::string_view path, Steps& out) noexcept {
    bool share = false;
    if (HasDevicePrefix(path)) {
        path.remove_prefix(4);
        if (path.size() >= 4 && SameStep(path.substr(0, 3), "UNC") && IsSeparator(path[3])) {
            path.remove_prefix(4);
            share = true;
        }
    } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        share = true;
    }
    std::size_t rootSteps = share ? 2 : (path.size() >= 2 && path[1] == ':' ? 1 : 0);
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && IsSeparator(path[i])) ++i;
        std::size_t end = i;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        const std::string_view step = path.substr(i, end - i);
        i = end;
        if (step.empty() || step == ".") continue;
        if (step == ".." && out.count > out.root) {
            --out.count;
            continue;
        }
        if (step == "..") continue; // at the root already
        if (out.count == kMaxSteps) return false;
        out.step[out.count++] = step;
        if (rootSteps > 0) {
            --rootSteps;
            ++out.root;
        }
    }
    return true;
}

} // namespace

bool IsInsideFolder(std::string_view path, std::string_view folder) noexcept {
    Steps p, f;
    if (!Split(path, p) || !Split(folder, f) || f.count == 0 || p.count <= f.count) return false;
    for (std::size_t i = 0; i < f.count; ++i)
        if (!SameStep(p.step[i], f.step[i])) return false;
    return true;
}

bool WouldBeVirtualised(bool tokenVirtualised, std::string_view path,
                        std::span<const std::string_view> virtualisedFolders) noexcept {
    if (!tokenVirtualised) return false;
    for (const std::string_view folder : virtualisedFolders)
        if (IsInsideFolder(path, folder)) return true;
    return false;
}

} // namespace qvl
