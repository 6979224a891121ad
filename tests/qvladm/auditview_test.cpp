/*
 * Checks which audit records a filter lets through and how a record is laid out as a line of the
 * table. Both tests make their records in memory with one helper, so no trail is read. The layout
 * test compares whole lines, since padding and line ends are part of what it checks.
 */
#include "qvladm/auditview.h"

#include <gtest/gtest.h>

#include <string>

namespace qvladm {
namespace {

// The time text is made from the seconds, 0 giving "T0", so the expected lines depend on no time
// zone. An empty op stands for an event without an operator.
qvl::AuditRecord Record(std::int64_t seconds, const char* event, const char* user, const char* op = "") {
    qvl::AuditRecord r;
    r.seconds = seconds;
    r.time = "T" + std::to_string(seconds);
    r.event = event;
    r.user = user;
    r.operatorId = op;
    r.outcome = "ok";
    return r;
}

TEST(AuditFilter, EveryFilterGivenMustHold) {
    const qvl::AuditRecord granted = Record(1000, "signin.granted", "ALICE");
    const qvl::AuditRecord added = Record(2000, "key.added", "BOB", "ALICE");
    // The filter's values are the earliest second, the user and the event; {} leaves one out. The
    // bound is inclusive: 1000 takes the record at 1000, 1001 does not. Case does not matter in a
    // user ID, and "signin" takes "signin.granted".
    struct Case {
        AuditFilter filter;
        bool granted, added;
    } cases[] = {
        {{}, true, true},
        {{1000, {}, {}}, true, true},
        {{1001, {}, {}}, false, true},
        {{{}, "alice", {}}, true, true}, // about her, or by her
        {{{}, "BOB", {}}, false, true},
        {{{}, "CAROL", {}}, false, false},
        {{{}, {}, "signin"}, true, false},
        {{{}, {}, "key.added"}, false, true},
        {{{}, {}, "key.removed"}, false, false},
        {{1500, "ALICE", "key"}, false, true},
        {{1500, "ALICE", "signin"}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.filter.Matches(granted), c.granted);
        EXPECT_EQ(c.filter.Matches(added), c.added);
    }
}

TEST(AuditTable, OneLineAnEventInColumnsAndNoTrailingBlanks) {
    qvl::AuditRecord r = Record(0, "key.added", "BOB", "ALICE");
    r.detail = "BACKUP";
    r.program = "qvladm.exe";
    r.machine = "PC-7";
    r.account = "alice";
    const auto time = [](const qvl::AuditRecord& rec) { return rec.time; };
    const auto same = [](std::string_view t) { return std::string(t); };
    EXPECT_EQ(AuditTableHeader(),
              "TIME                      EVENT                USER        OPERATOR    OUTCOME    "
              "     DETAIL                FROM\n");
    // Each value is padded to its column: "ok" takes 16 places, so BACKUP starts under DETAIL.
    EXPECT_EQ(AuditTableLine(r, time, same),
              "T0                        key.added            BOB         ALICE       ok "
              "             BACKUP                qvladm.exe on PC-7 as alice\n");
    // Nothing known of its origin, no detail: the line ends after the outcome.
    const std::string bare = AuditTableLine(Record(0, "signin.failed", "BOB"), time, same);
    EXPECT_EQ(bare, "T0                        signin.failed        BOB                     ok\n");
    // What the console shows of each field is the caller's.
    const auto marked = [](std::string_view t) { return "<" + std::string(t) + ">"; };
    EXPECT_NE(AuditTableLine(r, time, marked).find("<BOB>"), std::string::npos);
}

} // namespace
} // namespace qvladm
