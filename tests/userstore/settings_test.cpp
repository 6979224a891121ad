#include "userstore/settings.h"

#include <gtest/gtest.h>

namespace qvl {
namespace {

TEST(SettingsSwitch, OnlyOneTurnsItOn) {
    struct Case {
        const char* value;
        SwitchValue expected;
    } cases[] = {
        {"", SwitchValue::Off},      {"0", SwitchValue::Off},       {"  ", SwitchValue::Off},
        {"1", SwitchValue::On},      {" 1 ", SwitchValue::On},      {"\t1", SwitchValue::On},
        {"01", SwitchValue::Unknown}, {"2", SwitchValue::Unknown},   {"yes", SwitchValue::Unknown},
        {"1 0", SwitchValue::Unknown}, {"-1", SwitchValue::Unknown}, {"1;", SwitchValue::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseSwitch(c.value), c.expected) << '"' << c.value << '"';
}

} // namespace
} // namespace qvl
