// The audit trail's appender on real files: many processes at once, files
// that cannot be written, and what the policy makes of a line not written.
#include "audit/auditlog.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/processes.h"
#include "support/records.h"
#include "testpaths.h"

namespace qvl {
namespace {

using qvltest::Child;
using qvltest::ReadBytes;
using qvltest::ScratchDir;
using qvltest::StartGate;

Policy LogAt(const std::string& path, bool required = false) {
    Policy p;
    std::strcpy(p.auditLog, path.c_str());
    p.auditRequired = required;
    return p;
}

// The library writes each line while it holds the user file, which orders
// every writer of that user file on every machine; the handle that can only
// append keeps each line from landing anywhere but after the last one.
TEST(AuditAppend, FourProcessesAtOnceEveryLineWholeAndNoneLost) {
    constexpr int kWriters = 4, kLines = 250;
    const std::string dir = ScratchDir();
    const std::string users = dir + "users.dat", log = dir + "audit.log";
    qvltest::WriteUserFile(users, {qvltest::MakeRec("ALICE", "SECRET")});
    StartGate gate;
    std::vector<std::unique_ptr<Child>> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.push_back(std::make_unique<Child>(std::string(qvltest::kAuditWriterPath) + " " + gate.name() + " \"" +
                                                  users + "\" \"" + log + "\" W" + std::to_string(w) + " " +
                                                  std::to_string(kLines)));
    ASSERT_TRUE(gate.WaitReady(kWriters)) << "the writers did not all start";
    gate.Open();
    for (const auto& w : writers) EXPECT_EQ(w->Wait(), 0) << w->Output();

    const AuditLog read = ReadAuditLog(ReadBytes(log));
    EXPECT_TRUE(read.damaged.empty()) << read.damaged.size() << " lines are not whole, the first is line "
                                      << read.damaged.front();
    EXPECT_FALSE(read.unfinished);
    ASSERT_EQ(read.records.size(), static_cast<std::size_t>(kWriters * kLines));
    // Each writer's lines all there, once each, in the order it wrote them.
    std::map<std::string, int> next;
    for (const AuditRecord& r : read.records) {
        const std::string expected = r.user + ":" + std::to_string(next[r.user]) + ":" + std::string(560, 'x');
        ASSERT_EQ(r.detail, expected);
        ++next[r.user];
        EXPECT_EQ(r.event, "signin.failed");
        EXPECT_EQ(r.program, "auditwriter.exe");
        EXPECT_FALSE(r.machine.empty());
        EXPECT_FALSE(r.account.empty());
    }
    ASSERT_EQ(next.size(), static_cast<std::size_t>(kWriters));
    for (const auto& [writer, lines] : next) EXPECT_EQ(lines, kLines) << writer;
}

TEST(AuditAppend, LinesGoAfterWhateverTheFileHoldsAndAFileThatCannotBeWrittenSaysWhy) {
    const std::string dir = ScratchDir();
    const std::string log = dir + "audit.log";
    qvltest::WriteBytes(log, "earlier\n");
    ASSERT_TRUE(AppendAuditLine(log.c_str(), "one\n").written);
    ASSERT_TRUE(AppendAuditLine(log.c_str(), "two\n").written);
    EXPECT_EQ(ReadBytes(log), "earlier\none\ntwo\n");
    // Made when it is missing.
    const std::string fresh = dir + "fresh.log";
    ASSERT_TRUE(AppendAuditLine(fresh.c_str(), "first\n").written);
    EXPECT_EQ(ReadBytes(fresh), "first\n");

    struct Case {
        std::string path;
        unsigned long error;
    } cases[] = {
        {dir, ERROR_ACCESS_DENIED}, // a folder
        {dir + "no such folder\\audit.log", ERROR_PATH_NOT_FOUND},
        {"", ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        const AuditWrite r = AppendAuditLine(c.path.c_str(), "line\n");
        EXPECT_FALSE(r.written) << c.path;
        EXPECT_EQ(r.error, c.error) << c.path;
    }
}

TEST(AuditAppend, AFullDiskIsAMissedLine) {
    const std::string fs = qvltest::SmallFileSystem("audit");
    if (fs.empty()) GTEST_SKIP() << "needs root to mount a small file system that can be filled";
    const std::string log = fs + "audit.log";
    DeleteFileA(log.c_str());
    ASSERT_TRUE(AppendAuditLine(log.c_str(), "before\n").written);
    qvltest::FillDisk(fs);
    EXPECT_FALSE(AppendAuditLine(log.c_str(), std::string(8000, 'x') + "\n").written);
}

TEST(AuditTrail, ALineMissedIsNotedOnceAndRefusedWhenRequired) {
    const std::string dir = ScratchDir();
    // Not required: the first missed line is to be told of, later ones not.
    const Policy missing = LogAt(dir + "no such folder\\audit.log");
    AuditTrail trail(missing);
    AuditTrail::Result r = trail.Record(AuditEvent::SigninGranted, 1719835200, "ALICE", "", "ok");
    EXPECT_EQ(r.outcome, AuditTrail::Outcome::Missed);
    EXPECT_TRUE(r.noteNow);
    EXPECT_EQ(r.error, static_cast<unsigned long>(ERROR_PATH_NOT_FOUND));
    r = trail.Record(AuditEvent::SigninFailed, 1719835201, "ALICE", "", "wrong_password");
    EXPECT_EQ(r.outcome, AuditTrail::Outcome::Missed);
    EXPECT_FALSE(r.noteNow);

    // Required: every missed line refuses the operation.
    const Policy required = LogAt(dir + "no such folder\\audit.log", true);
    AuditTrail strict(required);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(strict.Record(AuditEvent::PasswordChanged, 1719835200, "ALICE", "", "ok").outcome,
                  AuditTrail::Outcome::Refused);
    // Required with no log at all: the same.
    Policy noLog;
    noLog.auditRequired = true;
    EXPECT_EQ(AuditTrail(noLog).Record(AuditEvent::SigninGranted, 0, "A", "", "ok").outcome,
              AuditTrail::Outcome::Refused);
    // No policy: nothing to write, and nothing is.
    const Policy none;
    EXPECT_EQ(AuditTrail(none).Record(AuditEvent::SigninGranted, 0, "A", "", "ok").outcome,
              AuditTrail::Outcome::NotKept);
}

TEST(AuditTrail, ALineTellsWhereItComesFromInUtf8) {
    const std::string log = ScratchDir() + "audit.log";
    const Policy p = LogAt(log);
    AuditTrail trail(p);
    // A user ID and a key as the code page holds them (Wine's is 1252 here).
    ASSERT_EQ(GetACP(), 1252u);
    ASSERT_EQ(trail.Record(AuditEvent::KeyAdded, 1719835200, "REN\xc9", "ADMIN", "ok", "CAF\xc9").outcome,
              AuditTrail::Outcome::Written);
    const AuditLog read = ReadAuditLog(ReadBytes(log));
    ASSERT_EQ(read.records.size(), 1u);
    const AuditRecord& r = read.records[0];
    EXPECT_EQ(r.time, "2024-07-01T12:00:00Z");
    EXPECT_EQ(r.event, "key.added");
    EXPECT_EQ(r.user, "REN\xc3\x89");
    EXPECT_EQ(r.operatorId, "ADMIN");
    EXPECT_EQ(r.detail, "CAF\xc3\x89");
    EXPECT_EQ(r.program, "audit_tests.exe");
    const AuditSource source = CurrentAuditSource();
    EXPECT_EQ(r.machine, source.machine);
    EXPECT_EQ(r.account, source.account);
    EXPECT_FALSE(source.machine.empty());
    EXPECT_FALSE(source.account.empty());
}

} // namespace
} // namespace qvl
