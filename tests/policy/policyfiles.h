// What the tests of the policies share: a folder with a user file of three
// accounts, the settings that name it with policy lines, the audit trail
// read back, and the time.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "audit/auditline.h"
#include "support/files.h"
#include "support/records.h"

namespace qvltest {

inline std::int32_t Now() { return static_cast<std::int32_t>(std::time(nullptr)); }

// ADMIN (USER MAINTENANCE, password ADMINPW), ALICE (ALICEPW, keys EDIT
// RECORD and BACKUP) and BOB (BOBPW): passwords changed an hour ago, none
// due, no failures.
struct PolicyFiles {
    PolicyFiles() : dir(ScratchDir()), users(dir + "users.dat"), log(dir + "audit.log") {
        const std::int32_t changed = Now() - 3600;
        admin = MakeRec("ADMIN", "ADMINPW", {"USER MAINTENANCE"});
        alice = MakeRec("ALICE", "ALICEPW", {"EDIT RECORD", "BACKUP"});
        bob = MakeRec("BOB", "BOBPW");
        for (qvl::UserRec* r : {&admin, &alice, &bob}) r->lastChange = changed;
        Write();
    }
    void Write() const { WriteUserFile(users, {admin, alice, bob}); }
    std::vector<qvl::UserRec> Stored() const { return ReadUserFile(users); }

    // The settings file naming the user file, with these lines ("Key=value").
    std::string Settings(std::initializer_list<std::string> lines) const {
        std::string text = "[Quorvel]\r\nUserFile=" + users + "\r\n";
        for (const std::string& line : lines) text += line + "\r\n";
        return text;
    }
    std::string AuditLogSetting() const { return "AuditLog=" + log; }

    // The trail's lines; a line that is not whole fails the test.
    std::vector<qvl::AuditRecord> Trail() const {
        const qvl::AuditLog read = qvl::ReadAuditLog(ReadBytes(log));
        EXPECT_TRUE(read.damaged.empty()) << read.damaged.size() << " damaged lines in " << log;
        EXPECT_FALSE(read.unfinished);
        return read.records;
    }

    std::string dir, users, log;
    qvl::UserRec admin{}, alice{}, bob{};
};

// "event user operator detail" of each line whose event is not a sign-in's,
// one per line, nulls as "-".
inline std::string Changes(const std::vector<qvl::AuditRecord>& trail) {
    std::string out;
    const auto field = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
    for (const qvl::AuditRecord& r : trail) {
        if (qvl::EventMatches(r.event, "signin")) continue;
        out += r.event + " " + field(r.user) + " " + field(r.operatorId) + " " + field(r.detail) + "\n";
    }
    return out;
}

// The sign-in lines alone: "event user outcome", one per line.
inline std::string SignIns(const std::vector<qvl::AuditRecord>& trail) {
    std::string out;
    for (const qvl::AuditRecord& r : trail)
        if (qvl::EventMatches(r.event, "signin")) out += r.event + " " + r.user + " " + r.outcome + "\n";
    return out;
}

// No typed password anywhere in the log, in any case.
inline ::testing::AssertionResult HoldsNoPassword(const std::string& log, std::initializer_list<std::string> typed) {
    std::string bytes = ReadBytes(log);
    for (char& c : bytes) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (std::string p : typed) {
        for (char& c : p) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (bytes.find(p) != std::string::npos) return ::testing::AssertionFailure() << "the log holds " << p;
    }
    return ::testing::AssertionSuccess();
}

} // namespace qvltest
