#include "userstore/jsontext.h"

#include <gtest/gtest.h>

#include <string>

namespace qvl {
namespace {

TEST(JsonString, EscapesWhatJsonMustAndReplacesBytesThatAreNotUtf8) {
    struct Case {
        std::string text, json;
    } cases[] = {
        {"tab\there\x7f \xc3\xa9", "\"tab\\u0009here\\u007f \xc3\xa9\""},
        {"a\"b\\c\n", "\"a\\\"b\\\\c\\u000a\""},
        {"\xe9t\xe9", "\"\\ufffdt\\ufffd\""},                 // code page bytes, not UTF-8
        {"\xc3", "\"\\ufffd\""},                              // cut short
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                   // overlong
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},        // a surrogate
        {"\xf0\x9f\x94\x91 key", "\"\xf0\x9f\x94\x91 key\""}, // four bytes, kept
        {std::string("a\0b", 3), "\"a\\u0000b\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonString(c.text), c.json);
        std::size_t at = 0;
        std::string back;
        ASSERT_TRUE(ReadJsonString(c.json, at, back)) << c.json;
        EXPECT_EQ(at, c.json.size());
        if (c.json.find("\\ufffd") == std::string::npos) {
            EXPECT_EQ(back, c.text);
        }
    }
}

TEST(JsonString, ReadsEveryEscapeAndRefusesWhatIsNotAString) {
    struct Case {
        const char* json;
        bool ok;
        const char* text;
    } cases[] = {
        {R"("\"\\\/\b\f\n\r\t")", true, "\"\\/\b\f\n\r\t"},
        {R"("\u00e9\u20AC")", true, "\xc3\xa9\xe2\x82\xac"},
        {R"("\ud83d\udd11")", true, "\xf0\x9f\x94\x91"}, // a surrogate pair
        {R"("\ud83d x")", true, "\xef\xbf\xbd x"},       // a lone high surrogate
        {R"("\udd11")", true, "\xef\xbf\xbd"},           // a lone low one
        {R"("no end)", false, nullptr},
        {R"("bad \x escape")", false, nullptr},
        {R"("\u12")", false, nullptr},
        {"\"raw\ncontrol\"", false, nullptr},
        {"unquoted", false, nullptr},
        {"", false, nullptr},
        {"\"\\", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        std::size_t at = 0;
        std::string out = "untouched";
        ASSERT_EQ(ReadJsonString(c.json, at, out), c.ok);
        if (c.ok)
            EXPECT_EQ(out, c.text);
        else
            EXPECT_EQ(out, "untouched");
    }
}

} // namespace
} // namespace qvl
