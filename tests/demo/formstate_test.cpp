// Pilotex's form rules on their own: the key mask, the menu rule, the
// user-ID buffer and the window's size in pixels.
#include <gtest/gtest.h>

#include <cstring>

#include "demo/formstate.h"

using namespace pilotex;

namespace {

using Flags = std::array<bool, kOperationCount>;

} // namespace

// Bit n of the mask stands for flag n in the order create, open, close, add, edit, delete. 0x0011
// has bits 0 and 4, so create and edit are set. 0xFFD2 is 0xFFC0 plus 0x12: the high bits drop
// out, and bits 1 and 4 leave open and edit.
TEST(PilotexRules, EachOfTheLowSixMaskBitsSetsItsOwnFlag) {
    struct Case {
        std::uint16_t mask;
        Flags flags; // create, open, close, add, edit, delete
    } cases[] = {
        {0x0000, {false, false, false, false, false, false}},
        {0x0001, {true, false, false, false, false, false}},
        {0x0002, {false, true, false, false, false, false}},
        {0x0004, {false, false, true, false, false, false}},
        {0x0008, {false, false, false, true, false, false}},
        {0x0010, {false, false, false, false, true, false}},
        {0x0020, {false, false, false, false, false, true}},
        {0x0011, {true, false, false, false, true, false}},
        {0x003F, {true, true, true, true, true, true}},
        {0xFFC0, {false, false, false, false, false, false}}, // bits 6 to 15 mean nothing
        {0xFFD2, {false, true, false, false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << c.mask);
        FormState state;
        state.can.fill(true); // every flag is set afresh, none kept
        SetFlagsFromMask(state, c.mask);
        EXPECT_EQ(state.can, c.flags);
    }
}

TEST(PilotexRules, TheKeyListNamesTheSixOperationsInMenuOrder) {
    // The names stand in the same order as the flags, so the position of a key in this list is
    // also its bit in the mask. Reordering one without the other would grant the wrong operation.
    EXPECT_STREQ(kOperationKeys, "Create Database,Open Database,Close Database,Add Record,Edit Record,Delete Record");
    EXPECT_EQ(kOperationCount, 6u);
}

TEST(PilotexRules, SignedOutClearsTheFlagsAndOffersOnlyLogin) {
    // A mixed pattern, so that flags which are swapped or all set alike would show.
    const Flags some{true, false, true, false, true, false};
    struct Case {
        const char* user;
        Flags flagsBefore;
        MenuStates menus;
        Flags flagsAfter;
    } cases[] = {
        {"", some, {true, false, {}}, {}},
        {"", {}, {true, false, {}}, {}},
        {"BOB", some, {false, true, some}, some},
        {"BOB", {}, {false, true, {}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "user \"" << c.user << "\"");
        FormState state{c.user, c.flagsBefore};
        // The call does two things: it returns the menu states and also clears the flags in
        // `state` when the user ID is empty. Both are compared below.
        const MenuStates menus = UpdateMenuStates(state);
        EXPECT_EQ(menus.login, c.menus.login);
        EXPECT_EQ(menus.logout, c.menus.logout);
        EXPECT_EQ(menus.operations, c.menus.operations);
        EXPECT_EQ(state.can, c.flagsAfter);
        EXPECT_EQ(state.currentUserId, c.user);
    }
}

TEST(PilotexRules, TheUserIdBufferHoldsElevenSpacesAndAZero) {
    UserIdBuffer buffer;
    // Filled with another character first, so that a byte left unwritten would show up as an x.
    std::memset(buffer, 'x', sizeof buffer);
    PrepareUserIdBuffer(buffer);
    EXPECT_EQ(sizeof buffer, 12u);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(11, ' ') + '\0');
    EXPECT_EQ(BufferText(buffer), std::string(11, ' '));
}

// The lengths given to the strings keep the zeros inside the literals, which would otherwise end
// them early. In the last case no zero stops the reading, so the size of the buffer has to.
TEST(PilotexRules, TheBufferTextEndsAtTheFirstZeroAndNeverPastTheBuffer) {
    struct Case {
        const char* what;
        std::string bytes; // all 12 of them
        std::string text;
    } cases[] = {
        {"a user ID", std::string("BOB\0       \0", 12), "BOB"},
        {"ten characters", std::string("ABCDEFGHIJ\0 ", 12), "ABCDEFGHIJ"},
        {"empty", std::string("\0          \0", 12), ""},
        {"no zero at all", std::string(12, 'Z'), std::string(12, 'Z')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The memcpy below takes a full buffer from the string, so a shorter case would be read
        // past its end.
        ASSERT_EQ(c.bytes.size(), kUserIdBufferSize);
        UserIdBuffer buffer;
        std::memcpy(buffer, c.bytes.data(), sizeof buffer);
        EXPECT_EQ(BufferText(buffer), c.text);
    }
}

// A pixel count is twips times dpi divided by 1440, rounded to the nearest with halves going up.
// For example 5370 * 120 / 1440 is 447.5, which becomes 448.
TEST(PilotexRules, TwipsBecomePixelsAtTheDisplaysResolution) {
    struct Case {
        int twips, dpi, pixels;
    } cases[] = {
        {7155, 96, 477},  {5370, 96, 358}, {7155, 120, 596}, // 596.25
        {5370, 120, 448},                                    // 447.5 rounds up
        {7155, 144, 716},                                    // 715.5 rounds up
        {5370, 144, 537}, {1440, 72, 72},  {0, 96, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TwipsToPixels(c.twips, c.dpi), c.pixels) << c.twips << " twips at " << c.dpi << " dpi";
}
