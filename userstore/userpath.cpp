#include "userstore/userpath.h"

#include <cstring>

namespace qvl {

bool ComposeUserFilePath(std::string_view setting, std::string_view windowsDir,
                         char (&out)[kMaxUserFilePath + 1]) noexcept {
    out[0] = '\0';
    if (!setting.empty()) {
        if (setting.size() > kMaxUserFilePath) return false;
        std::memcpy(out, setting.data(), setting.size());
        out[setting.size()] = '\0';
        return true;
    }
    if (windowsDir.empty()) return false;
    const bool needsSeparator = windowsDir.back() != '\\';
    const std::size_t nameLen = sizeof kDefaultUserFileName - 1;
    const std::size_t total = windowsDir.size() + (needsSeparator ? 1 : 0) + nameLen;
    if (total > kMaxUserFilePath) return false;

    char* p = out;
    std::memcpy(p, windowsDir.data(), windowsDir.size());
    p += windowsDir.size();
    if (needsSeparator) *p++ = '\\';
    std::memcpy(p, kDefaultUserFileName, nameLen + 1);
    return true;
}

} // namespace qvl
