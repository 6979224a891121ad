#include "userstore/settings.h"

namespace qvl {

SwitchValue ParseSwitch(std::string_view value) noexcept {
    constexpr std::string_view kBlanks = " \t";
    const std::size_t first = value.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return SwitchValue::Off;
    value = value.substr(first, value.find_last_not_of(kBlanks) - first + 1);
    if (value == "0") return SwitchValue::Off;
    if (value == "1") return SwitchValue::On;
    return SwitchValue::Unknown;
}

} // namespace qvl
