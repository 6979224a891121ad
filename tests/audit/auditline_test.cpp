/*
 * Checks the audit trail's text form in both directions. An entry is formatted into one JSON
 * object ending in a newline, and a line without that newline is parsed back into a record. Whole
 * logs are then split into records, damaged line numbers and an unfinished tail, once in a single
 * call and once through a reader fed in blocks. The last test covers event names and the groups
 * they can be asked for by. The tests work on strings in memory and share only a fixed time.
 */
#include "audit/auditline.h"

#include <gtest/gtest.h>

#include <string>

namespace qvl {
namespace {

constexpr std::int32_t kTime = 1719835200; // 2024-07-01T12:00:00Z

TEST(AuditLine, OneObjectOnOneLineFieldsInTheirOrderNullForNone) {
    // The entry is filled by position, so reordering its members would put texts under the wrong
    // keys. The expected string is compared whole, which pins key order and spacing too.
    const AuditEntry entry{kTime,   AuditEvent::KeyAdded, "ALICE", "ADMIN", "ok", "BACKUP", "PC-7",
                           "alice", "Pilotex.exe"};
    EXPECT_EQ(FormatAuditLine(entry),
              R"({"time":"2024-07-01T12:00:00Z","event":"key.added","user":"ALICE","operator":"ADMIN",)"
              R"("outcome":"ok","detail":"BACKUP","machine":"PC-7","account":"alice","program":"Pilotex.exe"})"
              "\n");
    // An empty text becomes null, but its key stays in the line.
    const AuditEntry bare{kTime, AuditEvent::SigninFailed, "BOB", "", "wrong_password", "", "", "", ""};
    EXPECT_EQ(FormatAuditLine(bare),
              R"({"time":"2024-07-01T12:00:00Z","event":"signin.failed","user":"BOB","operator":null,)"
              R"("outcome":"wrong_password","detail":null,"machine":null,"account":null,"program":null})"
              "\n");
}

TEST(AuditLine, WhateverTheTextsHoldTheLineStaysOneLineAndReadsBack) {
    // The NUL text needs its explicit length of 8, or the string would end after "nul". The last
    // two texts imitate the start of a new line and hold valid multi-byte UTF-8.
    const std::string hostile[] = {
        "A\nB",    "quote\"close}", "back\\slash",    std::string("nul\0byte", 8),
        "\x1b[2J", "\xe9t\xe9",     "\r\n{\"time\":", "\xc3\xa9\xe2\x82\xac",
    };
    // The cast below relies on the events being numbered from 0 without gaps. Adding i to the time
    // gives each event its own second.
    for (std::size_t i = 0; i < kAuditEventCount; ++i) {
        for (const std::string& text : hostile) {
            const auto event = static_cast<AuditEvent>(i);
            const AuditEntry entry{
                kTime + static_cast<std::int32_t>(i), event, text, text, "ok", text, text, text, text};
            const std::string line = FormatAuditLine(entry);
            // The first newline must also be the last character, so none of the texts got through
            // as a raw line break.
            ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
            AuditRecord r;
            ASSERT_TRUE(ParseAuditLine(std::string_view(line).substr(0, line.size() - 1), r)) << line;
            EXPECT_EQ(r.seconds, kTime + static_cast<std::int64_t>(i));
            EXPECT_EQ(r.event, AuditEventName(event));
            EXPECT_EQ(r.outcome, "ok");
            // Valid UTF-8 comes back as it went in; other bytes as U+FFFD.
            const bool utf8 = text != "\xe9t\xe9";
            // Each stray byte is replaced on its own: the two \xe9 become two U+FFFD, and the t
            // between them survives.
            for (const std::string* field : {&r.user, &r.operatorId, &r.detail, &r.machine, &r.account, &r.program})
                EXPECT_EQ(*field, utf8 ? text : std::string("\xef\xbf\xbdt\xef\xbf\xbd"));
        }
    }
}

TEST(AuditLine, ReadsFlatObjectsOnlyWithATimeInItsZoneAndAnEvent) {
    struct Case {
        const char* line;
        bool ok;
    } cases[] = {
        {R"({"time":"2024-07-01T12:00:00Z","event":"signin.granted"})", true},
        {R"( { "time" : "2024-07-01T14:00:00+02:00" , "event" : "x.y" , "user" : null } )", true},
        {R"({"time":"2024-07-01T12:00:00Z","event":"a","later":{"nested":1}})", false},
        {R"({"time":"2024-07-01T12:00:00Z","event":"a","later":[1]})", false},
        {R"({"time":"2024-07-01T12:00:00Z","event":"a","count":12,"flag":true})", true},
        {R"({"time":"2024-07-01T12:00:00","event":"a"})", false}, // no zone: whose time?
        {R"({"time":"yesterday","event":"a"})", false},
        {R"({"event":"a"})", false},
        {R"({"time":"2024-07-01T12:00:00Z"})", false},
        {R"({"time":"2024-07-01T12:00:00Z","event":null})", false},
        {R"({"time":"2024-07-01T12:00:00Z","event":"a","user":"X","user":"Y"})", false},
        {R"({"time":"2024-07-01T12:00:00Z","event":"a"} trailing)", false},
        {R"({"time":"2024-07-01T12:00:00Z","event":"a",})", false},
        {R"({"time":"2024-07-01T12:00:00Z","event":"a")", false},
        {"{}", false},
        {"", false},
        {"[]", false},
    };
    for (const Case& c : cases) {
        AuditRecord r;
        EXPECT_EQ(ParseAuditLine(c.line, r), c.ok) << c.line;
    }
    // Row 1 is picked by index, so a row inserted above it would change what is checked here.
    AuditRecord r;
    ASSERT_TRUE(ParseAuditLine(cases[1].line, r));
    EXPECT_EQ(r.seconds, kTime + 7200 - 7200); // 14:00 at +02:00 is 12:00 UTC
    // The null in that row reads back as an empty text, the reverse of what the formatter does.
    EXPECT_EQ(r.user, "");
}

TEST(AuditLog, SplitsLinesRecoversALineGluedToACutPieceAndLeavesAnUnfinishedOne) {
    const auto line = [](const char* user) {
        return FormatAuditLine({kTime, AuditEvent::SigninGranted, user, "", "ok", "", "PC", "u", "p.exe"});
    };
    // Forty bytes end just after the opening quote of the event's value, so BOB's piece breaks off
    // inside a string and has no newline.
    const std::string whole = line("ALICE"), cut = line("BOB").substr(0, 40), next = line("CAROL");
    const std::string bytes = whole + cut + next + "not json\n" + line("DAVE") + line("ERIN").substr(0, 30);
    const AuditLog log = ReadAuditLog(bytes);
    ASSERT_EQ(log.records.size(), 3u);
    EXPECT_EQ(log.records[0].user, "ALICE");
    EXPECT_EQ(log.records[1].user, "CAROL"); // from behind BOB's cut piece
    EXPECT_EQ(log.records[1].line + "\n", next);
    EXPECT_EQ(log.records[2].user, "DAVE");
    EXPECT_EQ(log.damaged, (std::vector<std::size_t>{2, 3}));
    EXPECT_TRUE(log.unfinished);

    // Fed in small blocks, as a reader of a large log reads it: the same.
    AuditLogReader reader;
    std::vector<std::string> users;
    // Seven bytes is shorter than any line here, so the reader must carry partial lines from one
    // call to the next. substr shortens the last block.
    for (std::size_t at = 0; at < bytes.size(); at += 7)
        reader.Feed(std::string_view(bytes).substr(at, 7), [&](AuditRecord&& r) { users.push_back(r.user); });
    EXPECT_EQ(users, (std::vector<std::string>{"ALICE", "CAROL", "DAVE"}));
    EXPECT_EQ(reader.Damaged(), log.damaged);
    EXPECT_TRUE(reader.Unfinished());

    EXPECT_FALSE(ReadAuditLog(whole).unfinished);
    EXPECT_TRUE(ReadAuditLog("").records.empty());
}

TEST(AuditEvents, NamesAndGroupsAReaderMayAskFor) {
    EXPECT_STREQ(AuditEventName(AuditEvent::SigninKeysMissing), "signin.keys_missing");
    EXPECT_STREQ(AuditEventName(AuditEvent::UserfileCreated), "userfile.created");
    // A group is the part before the dot; "failures" is accepted too, though it is no such prefix
    // here.
    for (const char* name : {"signin.granted", "signin", "password", "accounts.imported", "failures"})
        EXPECT_TRUE(IsAuditEventOrGroup(name)) << name;
    // Matching is on whole parts and case-sensitive: "sign" does not stand for "signin", and a
    // trailing dot is refused.
    for (const char* name : {"", "signin.", "signin.granted.x", "sign", "login", "Signin.granted"})
        EXPECT_FALSE(IsAuditEventOrGroup(name)) << name;
    EXPECT_TRUE(EventMatches("signin.failed", "signin"));
    EXPECT_TRUE(EventMatches("signin.failed", "signin.failed"));
    EXPECT_FALSE(EventMatches("signin.failed", "signin.granted"));
    EXPECT_FALSE(EventMatches("password.changed", "signin"));
}

} // namespace
} // namespace qvl
