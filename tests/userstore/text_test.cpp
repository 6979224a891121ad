#include "userstore/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace qvl {
namespace {

// A copy of the text on the heap, exactly as long as the text and its
// terminator, so that AddressSanitizer reports a read on either side of it.
class HeapText {
public:
    explicit HeapText(std::string_view text) : size_(text.size() + 1), storage_(new char[size_]) {
        std::memcpy(storage_.get(), text.data(), text.size());
        storage_[text.size()] = '\0';
    }
    char* get() { return storage_.get(); }

private:
    std::size_t size_;
    std::unique_ptr<char[]> storage_;
};

TEST(SameText, FoldsOnlyTheLettersAToZ) {
    // Every pair of single bytes: equal when the same byte, or when one is an
    // upper-case letter A to Z and the other its lower-case letter. Bytes
    // around the letters ('@', '[', '`', '{') and every byte of 128 and above
    // (0xC9 against 0xE9 in particular) must not fold.
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const bool letterPair = (a >= 65 && a <= 90 && b == a + 32) || (b >= 65 && b <= 90 && a == b + 32);
            const bool want = a == b || letterPair;
            const char ca = static_cast<char>(a);
            const char cb = static_cast<char>(b);
            if (SameText(std::string_view(&ca, 1), std::string_view(&cb, 1)) != want) {
                ADD_FAILURE() << "bytes " << a << " and " << b << ": expected " << want;
                return;
            }
        }
    }
}

TEST(SameText, ComparesWholeTexts) {
    struct Case {
        std::string_view a, b;
        bool same;
    } cases[] = {
        {"", "", true},
        {"User Maintenance", "USER MAINTENANCE", true},
        {"supervisor", "SuperVisor", true},
        {"OPEN DATABASE", "OPEN DATABASES", false}, // a prefix is not the text
        {"OPEN DATABASES", "OPEN DATABASE", false},
        {"", "A", false},
        {std::string_view("AB\0", 3), "ab", false}, // a zero byte counts as a character
        {"OPEN  DATABASE", "OPEN DATABASE", false},
        {"Caf\xC9", "CAF\xC9", true},
        {"Caf\xE9", "CAF\xC9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(SameText(c.a, c.b), c.same);
        EXPECT_EQ(SameText(c.b, c.a), c.same);
    }
}

TEST(SameText, StaysInsideUnterminatedFields) {
    // Fields of a damaged record, 11 bytes with no terminator, alone on the heap.
    std::unique_ptr<char[]> a(new char[11]);
    std::unique_ptr<char[]> b(new char[11]);
    std::memcpy(a.get(), "ABCDEFGHIJK", 11);
    std::memcpy(b.get(), "abcdefghijk", 11);
    EXPECT_TRUE(SameText(std::string_view(a.get(), 11), std::string_view(b.get(), 11)));
    EXPECT_FALSE(SameText(std::string_view(a.get(), 11), "abcdefghij"));
}

TEST(Trim, RemovesOnlyBlanksInPlace) {
    struct Case {
        const char* text;
        const char* left;  // TrimLeft of text
        const char* right; // TrimRight of text
    } cases[] = {
        {"  AB ", "AB ", "  AB"},
        {"AB ", "AB ", "AB"},
        {"AB", "AB", "AB"},
        {"", "", ""},
        {" ", "", ""},
        {"     ", "", ""},
        {"  A  B  ", "A  B  ", "  A  B"},
        {"\tAB\t", "\tAB\t", "\tAB\t"}, // a tab is no blank
        {" \tA\t ", "\tA\t ", " \tA\t"},
        {"\xA0"
         "A\xA0",
         "\xA0"
         "A\xA0",
         "\xA0"
         "A\xA0"}, // nor is a no-break space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // Each on a heap copy of its own size: TrimRight of an all-blank text
        // must stop at the first byte, not look in front of it.
        HeapText left(c.text);
        TrimLeft(left.get());
        EXPECT_STREQ(left.get(), c.left);

        HeapText right(c.text);
        TrimRight(right.get());
        EXPECT_STREQ(right.get(), c.right);
    }
}

} // namespace
} // namespace qvl
