// The rules of the test builds' write fault switch.
#include "userstore/writefaults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvl {
namespace {

using Then = CallFate::Then;

// A call of the sequence the switch is asked about: bytes and whole records.
struct Call {
    std::uint64_t bytes;
    std::size_t records;
};

std::string Fates(WriteFaults& f, const std::vector<Call>& calls) {
    std::string out;
    for (const Call& c : calls) {
        const CallFate fate = f.OnWrite(c.bytes, c.records);
        const char* then = fate.then == Then::Go ? "go" : fate.then == Then::Fail ? "fail" : "cut";
        out += std::to_string(fate.keep) + then + " ";
    }
    return out;
}

TEST(WriteFaults, EachModeDecidesEveryCallOfASequence) {
    // A journal write, record writes of 1 and 3 records, a new length, another record.
    const std::vector<Call> calls = {{440, 0}, {400, 1}, {1200, 3}, {0, 0}, {400, 1}};
    struct Case {
        const char* rules;
        const char* fates;
    } cases[] = {
        // clang-format off
        {"off",        "440go 400go 1200go 0go 400go "},
        {"records:0",  "440go 0fail 0fail 0go 0fail "},
        {"records:2",  "440go 400go 400fail 0go 0fail "},
        {"records:4",  "440go 400go 1200go 0go 0fail "},
        {"cut:0:0",    "0cut 0fail 0fail 0fail 0fail "},
        {"cut:0:439",  "439cut 0fail 0fail 0fail 0fail "},
        {"cut:2:512",  "440go 400go 512cut 0fail 0fail "},
        {"cut:2:5000", "440go 400go 1200cut 0fail 0fail "},
        {"cut:3:0",    "440go 400go 1200go 0cut 0fail "},
        {"cut:9:0",    "440go 400go 1200go 0go 400go "},
        // clang-format on
    };
    for (const Case& c : cases) {
        WriteFaults f;
        ASSERT_TRUE(ParseWriteFaults(c.rules, f)) << c.rules;
        EXPECT_EQ(Fates(f, calls), c.fates) << c.rules;
        EXPECT_EQ(f.Calls(), calls.size()) << c.rules;
    }
}

TEST(WriteFaults, SettingTheSwitchStartsCountingAfresh) {
    WriteFaults f;
    f.CutPowerAt(1, 0);
    EXPECT_EQ(Fates(f, {{10, 0}}), "10go ");
    f.CutPowerAt(1, 0);
    EXPECT_EQ(Fates(f, {{10, 0}, {10, 0}}), "10go 0cut ");
    EXPECT_EQ(Fates(f, {{10, 0}}), "0fail ");
    f.FailRecordsAfter(-1);
    EXPECT_EQ(Fates(f, {{400, 1}}), "400go ");
    EXPECT_EQ(f.Calls(), 1u);
}

TEST(WriteFaults, OnlyTheThreeFormsAreTaken) {
    for (const char* bad : {"", "on", "records:", "records:-1", "records:2x", "records:99999999999", "cut:1",
                            "cut:1:", "cut::1", "cut:1:2:3", "cut:a:1", " cut:1:2"}) {
        WriteFaults f;
        EXPECT_FALSE(ParseWriteFaults(bad, f)) << '"' << bad << '"';
    }
}

TEST(WriteFaults, ATraceLineReadsBackAndNothingElseDoes) {
    const TracedCall call{"write", "journal", 4096, 65536};
    const std::string line = TraceLine(call);
    EXPECT_EQ(line, "write journal 4096 65536\n");
    for (const std::string& form : {line, line.substr(0, line.size() - 1), line.substr(0, line.size() - 1) + "\r\n"}) {
        TracedCall back;
        ASSERT_TRUE(ParseTraceLine(form, back)) << form;
        EXPECT_EQ(back.what + back.file, "writejournal");
        EXPECT_EQ(back.offset, 4096u);
        EXPECT_EQ(back.bytes, 65536u);
    }
    for (const char* bad : {"", "write journal 1", "write journal 1 2 3", "write  journal 1 2", "write journal -1 2",
                            "write journal 1 2x"}) {
        TracedCall back;
        EXPECT_FALSE(ParseTraceLine(bad, back)) << '"' << bad << '"';
    }
}

} // namespace
} // namespace qvl
