// The audit trail of one process: each event appended as a whole line to the
// file the policy names. Win32.
#pragma once
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "audit/auditline.h"
#include "policy/settings.h"
#include "userstore/fileface.h"
#include "userstore/logon.h"

namespace qvl {

struct AuditWrite {
    bool written;        // every byte of the line is in the file
    unsigned long error; // the Windows error code of the failed call; 0 for a short write
};

// Appends the line with one WriteFile call on a handle opened for appending
// only (FILE_APPEND_DATA and no FILE_WRITE_DATA): the system puts each such
// write at the end of the file as it is at that moment, so lines appended by
// many processes, on one machine or on many, neither mix nor overwrite each
// other. The file is made when it is missing, and is shared with every other
// reader and appender, and with a rename (a log rotated away meanwhile).
AuditWrite AppendAuditLine(const char* path, std::string_view line) noexcept;

// What every line tells of where it comes from, in UTF-8.
struct AuditSource {
    std::string machine; // the computer's name
    std::string account; // the Windows account the process runs under
    std::string program; // the program's file name, without its folder
};
AuditSource CurrentAuditSource();

// The trail as the policy sets it, for the life of a process.
class AuditTrail {
public:
    enum class Outcome {
        NotKept, // no trail is set: there is nothing to write
        Written,
        Missed,  // not written; the operation goes on
        Refused, // not written, and the policy requires every line: the operation must fail
    };
    struct Result {
        Outcome outcome;
        bool noteNow;        // the first line this process could not write: tell someone, once
        unsigned long error; // of the failed write
    };

    // The policy's AuditLog and AuditRequired; the policy outlives the trail.
    explicit AuditTrail(const Policy& policy) noexcept : policy_(policy) {}

    // Writes one event at `time`. user, operatorId and detail are texts of the
    // ANSI code page (as records and callers hold them); outcome is ASCII.
    Result Record(AuditEvent event, std::int32_t time, std::string_view user, std::string_view operatorId,
                  std::string_view outcome, std::string_view detail = {}) noexcept;

    // The same event for each of several users (the accounts of one import),
    // one line each, all appended in one write: all of them or none.
    Result RecordEach(AuditEvent event, std::int32_t time, std::span<const std::string_view> users,
                      std::string_view operatorId, std::string_view outcome, std::string_view detail = {}) noexcept;

    const char* path() const noexcept { return policy_.auditLog; }

private:
    const Policy& policy_;
    std::atomic<bool> noted_{false}; // a line has been missed and told of
};

// The process's trail, as its policy sets it (policy/inifile.h).
AuditTrail& ProcessTrail() noexcept;

// A change of the user file as the trail records it: its line ("ok") is
// written when the change is about to be written, while the file is held, and
// only then: a change the store declines writes none. The texts are the
// caller's and outlive it.
class AuditedChange final : public ChangeWitness {
public:
    AuditedChange(AuditTrail& trail, AuditEvent event, std::string_view user, std::string_view operatorId,
                  std::string_view detail = {}) noexcept
        : trail_(trail), event_(event), user_(user), operator_(operatorId), detail_(detail) {}

    bool BeforeChange() noexcept override;
    bool BeforeClose(StoreResult) noexcept override { return true; }

    // The line's fate; NotKept while none was to be written.
    const AuditTrail::Result& Line() const noexcept { return line_; }

    // More than one account changed at once: a line for each, in one write.
    void ForEach(std::span<const std::string_view> users) noexcept { users_ = users; }

private:
    AuditTrail& trail_;
    AuditEvent event_;
    std::string_view user_, operator_, detail_;
    std::span<const std::string_view> users_;
    AuditTrail::Result line_{AuditTrail::Outcome::NotKept, false, 0};
};

// The sign-in sequence's attempts as the trail records them, each line
// written while the file is held, before the attempt is stored.
class AuditedSignIn final : public SignInWitness {
public:
    explicit AuditedSignIn(AuditTrail& trail) noexcept : trail_(trail) {}
    bool Witness(const SignInNote& note) noexcept override;

    // The last line's fate; NotKept while none was to be written.
    const AuditTrail::Result& Line() const noexcept { return line_; }

private:
    bool Record(AuditEvent event, const char* user, const char* outcome, const char* detail) noexcept;

    AuditTrail& trail_;
    AuditTrail::Result line_{AuditTrail::Outcome::NotKept, false, 0};
};

} // namespace qvl
