#include "userstore/keylist.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvl {
namespace {

// The bytes of a list alone on the heap, so that AddressSanitizer reports any
// read behind them. With terminated=false the last byte is the text's own.
class HeapList {
public:
    explicit HeapList(std::string_view text, bool terminated = true)
        : storage_(new char[text.size() + (terminated ? 1 : 0)]) {
        std::memcpy(storage_.get(), text.data(), text.size());
        if (terminated) storage_[text.size()] = '\0';
    }
    const char* get() const { return storage_.get(); }

private:
    std::unique_ptr<char[]> storage_;
};

// Every item the reader gives, in order.
std::vector<std::string> ItemsOf(const char* list) {
    std::vector<std::string> items;
    KeyListReader reader(list);
    char item[kKeySize];
    while (reader.Next(item)) items.emplace_back(FieldText(item));
    return items;
}

std::string KeyName(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "KEY %02d", n);
    return name;
}

// "KEY 00" to "KEY <n-1>", each followed by the separator.
std::string NumberedList(int n, std::string_view separator) {
    std::string list;
    for (int i = 0; i < n; ++i) {
        list += KeyName(i);
        list += separator;
    }
    return list;
}

UserRec UserHolding(std::initializer_list<std::string_view> keys) {
    UserRec rec{};
    std::size_t slot = 0;
    for (std::string_view key : keys) SetField(rec.keys[slot++], key);
    return rec;
}

UserRec UserHoldingSixteenKeys() {
    UserRec rec{};
    for (int i = 0; i < 16; ++i) SetField(rec.keys[i], KeyName(i));
    return rec;
}

const std::string k20 = "ABCDEFGHIJKLMNOPQRST";
const std::string k25 = k20 + "UVWXY";

// ---------------------------------------------------------------------------
// KeyListReader
// ---------------------------------------------------------------------------

TEST(KeyListReader, SplitsCutsAndTrimsItems) {
    struct Case {
        std::string list;
        std::vector<std::string> items;
    } cases[] = {
        {"Create Database,Open Database", {"Create Database", "Open Database"}},
        {"  open database  ,  EDIT RECORD  ", {"open database", "EDIT RECORD"}},
        {"A,,B", {"A", "B"}},
        {"A,", {"A"}},
        {",A", {"A"}},
        {"", {}},
        {" , ,,  ,", {}},
        {"X,X", {"X", "X"}},
        {"OPEN  DATABASE", {"OPEN  DATABASE"}}, // inner blanks stay
        {"\tA,B\t", {"\tA", "B\t"}},            // a tab is no blank
        {k25 + ",Z", {k20, "Z"}},               // the rest of an overlong item is dropped
        {"    " + k20 + "   ,Z", {k20, "Z"}},   // leading blanks do not count
        // Cut to 20 first, then trimmed: the blanks at 11-20 go, the text behind them with them.
        {"ABCDEFGHIJ          KLMNO", {"ABCDEFGHIJ"}},
        {"ABCDEFGHIJKLMNOPQRS TUVW", {"ABCDEFGHIJKLMNOPQRS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.list + "\"");
        const HeapList list(c.list);
        EXPECT_EQ(ItemsOf(list.get()), c.items);
    }
}

TEST(KeyListReader, ReadsEveryItemAndEmptyOnesDoNotCount) {
    std::vector<std::string> forty;
    for (int i = 0; i < 40; ++i) forty.push_back(KeyName(i));
    EXPECT_EQ(ItemsOf(NumberedList(40, ",").c_str()), forty);
    EXPECT_EQ(ItemsOf((",," + NumberedList(40, ",, ,")).c_str()), forty);
}

TEST(KeyListReader, AListNamesAKeyWhenItHasAnItem) {
    struct Case {
        const char* list;
        bool namesAKey;
    } cases[] = {{"", false}, {"   ", false}, {" , ,,", false}, {"A", true}, {" ,, B ,", true}, {"\t", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.list + "\"");
        const HeapList list(c.list);
        EXPECT_EQ(NamesAKey(list.get()), c.namesAKey);
    }
}

TEST(KeyListReader, HugeListsStayInsideTheirItems) {
    const std::size_t kHuge = 1'000'000;
    {
        SCOPED_TRACE("one item of a million characters");
        const HeapList list(std::string(kHuge, 'A'));
        EXPECT_EQ(ItemsOf(list.get()), std::vector<std::string>{std::string(20, 'A')});
    }
    {
        SCOPED_TRACE("a million commas");
        const HeapList list(std::string(kHuge, ','));
        EXPECT_TRUE(ItemsOf(list.get()).empty());
    }
    {
        SCOPED_TRACE("a million blanks");
        const HeapList list(std::string(kHuge, ' '));
        EXPECT_TRUE(ItemsOf(list.get()).empty());
    }
    {
        SCOPED_TRACE("twenty items spread over a million characters");
        std::string text;
        for (int i = 0; i < 20; ++i) {
            text += std::string(25'000, ' ') + KeyName(i) + std::string(25'000, 'Z') + ",";
            for (int j = 0; j < 12'500; ++j) text += ", ";
        }
        ASSERT_GT(text.size(), kHuge);
        const HeapList list(text);
        std::vector<std::string> want;
        for (int i = 0; i < 20; ++i) want.push_back(KeyName(i) + std::string(14, 'Z'));
        EXPECT_EQ(ItemsOf(list.get()), want);
    }
}

// ---------------------------------------------------------------------------
// TestKeys
// ---------------------------------------------------------------------------

// A user holding two keys in scattered slots. Every byte the file format
// leaves free holds junk, as records written by other programs may: the text
// of a slot ends at its zero byte, and a slot starting with zero is empty
// whatever follows.
class TestKeysOfUser : public testing::Test {
protected:
    TestKeysOfUser() {
        std::memset(rec_.keys, 'x', sizeof rec_.keys);
        for (auto& slot : rec_.keys) slot[0] = '\0';
        SetField(rec_.keys[3], "OPEN DATABASE");
        SetField(rec_.keys[9], "EDIT RECORD");
    }
    UserRec rec_{};
};

TEST_F(TestKeysOfUser, AnswersEveryItemOfTheList) {
    struct Case {
        const char* list;
        int result;
        std::uint16_t mask;
    } cases[] = {
        {"Create Database,Open Database,Close Database,Add Record,Edit Record,Delete Record", 0, 0x12},
        {"  open database  ,  EDIT RECORD  ", 1, 0x3},
        {"Edit Record", 1, 0x1},
        {"OPEN DATABASE,,EDIT RECORD,", 1, 0x3}, // empty items take no bit
        {",,  ,EDIT RECORD", 1, 0x1},
        {"OPEN DATABASE,OPEN DATABASE", 1, 0x3}, // duplicates each count
        {"OPEN DATABASE,DROP TABLE,OPEN DATABASE", 0, 0x5},
        {"DROP TABLE", 0, 0x0},
        {"", 0, 0x0}, // no item: nothing is held
        {" , ,,", 0, 0x0},
        {"\tOPEN DATABASE", 0, 0x0},
        {"OPEN DATABASE\t", 0, 0x0},
        {"OPEN DATABAS", 0, 0x0},
        {"OPEN DATABASEx", 0, 0x0}, // the junk behind a terminator is no text
        {"OPEN  DATABASE", 0, 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.list + "\"");
        std::uint16_t mask = 0xA5A5; // replaced, not merged
        EXPECT_EQ(TestKeys(rec_, c.list, &mask), c.result);
        EXPECT_EQ(mask, c.mask);
        EXPECT_EQ(TestKeys(rec_, c.list, nullptr), c.result);
    }
}

TEST(TestKeys, KeyOfTheBootstrapUser) {
    std::uint16_t mask = 0;
    EXPECT_EQ(TestKeys(MakeBootstrapRec(), "User Maintenance", &mask), 1);
    EXPECT_EQ(mask, 1);
}

TEST(TestKeys, KeysFillingTheirSlot) {
    const UserRec full = UserHolding({"OTHER", k20});
    std::uint16_t mask = 0;
    EXPECT_EQ(TestKeys(full, k20.c_str(), &mask), 1);
    EXPECT_EQ(mask, 1);
    // An item is cut to 20 characters before it is looked up.
    EXPECT_EQ(TestKeys(full, (k25 + ",OTHER").c_str(), &mask), 1);
    EXPECT_EQ(mask, 3);
    EXPECT_EQ(TestKeys(full, k20.substr(0, 19).c_str(), &mask), 0);

    // A damaged slot of 21 non-zero bytes (the last one, next to lastLogin)
    // holds a 21-character text, which no item of 20 characters matches.
    UserRec damaged{};
    std::memcpy(damaged.keys[15], (k20 + "U").data(), kKeySize);
    EXPECT_EQ(TestKeys(damaged, k20.c_str(), &mask), 0);
    EXPECT_EQ(mask, 0);
    EXPECT_EQ(TestKeys(damaged, k25.c_str(), &mask), 0);
}

TEST(TestKeys, ItemsAfterTheSixteenthAreRequiredButTakeNoBit) {
    const UserRec first16 = UserHoldingSixteenKeys(); // KEY 00 to KEY 15
    UserRec swapped = first16;                        // KEY 16 in place of KEY 15
    SetField(swapped.keys[15], KeyName(16));
    std::string manyHeld; // 39 items, each held, then KEY 16
    for (int i = 0; i < 39; ++i) manyHeld += KeyName(i % 15) + ",";
    struct Case {
        const char* what;
        const UserRec& rec;
        std::string list;
        int result;
        std::uint16_t mask;
    } cases[] = {
        {"16 items, all held", first16, NumberedList(16, ","), 1, 0xFFFF},
        {"17 items, the 17th not held", first16, NumberedList(17, ","), 0, 0xFFFF},
        {"16 held and a 17th not held", first16, NumberedList(16, ",") + "NOT HELD", 0, 0xFFFF},
        {"the 17th held, the 16th not", swapped, NumberedList(17, ","), 0, 0x7FFF},
        {"the 16th item is the one held instead", swapped, NumberedList(15, ",") + KeyName(16), 1, 0xFFFF},
        {"40 items, all held", swapped, manyHeld + KeyName(16), 1, 0xFFFF},
        {"40 items, the 40th not held", swapped, manyHeld + "NOT HELD", 0, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint16_t mask = 0;
        EXPECT_EQ(TestKeys(c.rec, c.list.c_str(), &mask), c.result);
        EXPECT_EQ(mask, c.mask);
    }
}

TEST(TestKeys, HugeLists) {
    const std::size_t kHuge = 1'000'000;
    std::uint16_t mask = 0xFFFF;
    {
        SCOPED_TRACE("one item of a million characters");
        const HeapList list(std::string(kHuge, 'A'));
        EXPECT_EQ(TestKeys(UserHolding({std::string(20, 'A')}), list.get(), &mask), 1);
        EXPECT_EQ(mask, 1);
    }
    {
        SCOPED_TRACE("a million commas");
        const HeapList list(std::string(kHuge, ','));
        EXPECT_EQ(TestKeys(UserHoldingSixteenKeys(), list.get(), &mask), 0);
        EXPECT_EQ(mask, 0);
    }
    {
        SCOPED_TRACE("seventeen items spread over a million characters");
        std::string text;
        for (int i = 0; i < 17; ++i) text += KeyName(i % 16) + std::string(60'000, ' ') + std::string(60'000, ',');
        const HeapList list(text);
        EXPECT_EQ(TestKeys(UserHoldingSixteenKeys(), list.get(), &mask), 1);
        EXPECT_EQ(mask, 0xFFFF);
        text += "NOT HELD";
        const HeapList longer(text);
        EXPECT_EQ(TestKeys(UserHoldingSixteenKeys(), longer.get(), &mask), 0);
        EXPECT_EQ(mask, 0xFFFF);
    }
}

} // namespace
} // namespace qvl
