// The audit trail's lines: JSON Lines, one event per line, appended by every
// program that uses the library, on every machine that shares a user file.
// Pure code: the appender and the process's identity are Win32 (auditlog.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvl {

enum class AuditEvent : std::uint8_t {
    SigninGranted,
    SigninFailed,
    SigninKeysMissing,
    SigninLocked,
    PasswordChanged,
    PasswordRefused,
    AccountCreated,
    AccountDeleted,
    KeyAdded,
    KeyRemoved,
    FailuresZeroed,
    PasswordReset,
    AccountsImported,
    UserfileCreated,
    AccountDisabled,
    AccountEnabled,
    AccountRenamed,
};
inline constexpr std::size_t kAuditEventCount = 17;

// "signin.granted", ...: the name a line carries.
const char* AuditEventName(AuditEvent event) noexcept;

// An event's name, or the group before its dot ("signin" for every
// signin.* event), as a reader may ask for it.
bool IsAuditEventOrGroup(std::string_view name) noexcept;
bool EventMatches(std::string_view event, std::string_view nameOrGroup) noexcept;

// One event as a line states it. Every text is UTF-8 (the caller converts
// the code page's); "" stands for none and is written as null. There is no
// field a password could go into.
struct AuditEntry {
    std::int32_t time = 0; // seconds since 1970, UTC
    AuditEvent event = AuditEvent::SigninGranted;
    std::string_view user;       // the account the event concerns
    std::string_view operatorId; // who did it, for an administrator's change
    std::string_view outcome;    // "ok", or why not ("wrong_password", ...)
    std::string_view detail;     // the key of key.added, the rule a password broke, ...
    std::string_view machine;    // the machine's name
    std::string_view account;    // the Windows account the program runs under
    std::string_view program;    // the program's file name
};

// One JSON object on one line, its fields always in the same order, ending
// in "\n": {"time":"2024-07-01T12:00:00Z","event":"signin.failed",...}.
// Nothing it is given can end the line early or leave it unparseable.
std::string FormatAuditLine(const AuditEntry& entry);

// A line as a reader finds it. Unknown fields are passed over, so that lines
// of a later version still read.
struct AuditRecord {
    std::int64_t seconds = 0; // of `time`
    std::string time, event, user, operatorId, outcome, detail, machine, account, program;
    std::string line; // the line as it is stored, without its line end
};

// false unless the line is one flat JSON object whose "time" is an ISO 8601
// time with its zone and whose "event" is a text; other fields may be
// missing or null.
bool ParseAuditLine(std::string_view line, AuditRecord& out);

// Reads an audit log as it comes, block by block, line by line. A piece
// that a writer cut short (a full disk, say) has the next writer's line glued
// to it: that line is recovered from behind it, and the piece counted as
// damaged. Lines are numbered from 1.
class AuditLogReader {
public:
    // Hands each whole line that the bytes complete to visit(AuditRecord&&).
    template <class Visit>
    void Feed(std::string_view bytes, Visit&& visit) {
        while (!bytes.empty()) {
            const std::size_t end = bytes.find('\n');
            if (end == std::string_view::npos) {
                pending_.append(bytes);
                return;
            }
            AuditRecord r;
            bool found;
            if (pending_.empty()) {
                found = TakeLine(bytes.substr(0, end), r);
            } else {
                pending_.append(bytes.substr(0, end));
                found = TakeLine(pending_, r);
                pending_.clear();
            }
            bytes.remove_prefix(end + 1);
            if (found) visit(std::move(r));
        }
    }

    // After the last block: something follows the last line end (a line still
    // being written, or cut short for good).
    bool Unfinished() const noexcept { return !pending_.empty(); }
    const std::vector<std::size_t>& Damaged() const noexcept { return damaged_; }

private:
    bool TakeLine(std::string_view line, AuditRecord& out);

    std::string pending_; // the part of a line the last block ended in
    std::size_t number_ = 0;
    std::vector<std::size_t> damaged_;
};

// A whole audit log at once.
struct AuditLog {
    std::vector<AuditRecord> records; // in the order of the file
    std::vector<std::size_t> damaged; // the numbers of the lines that are not whole audit lines
    bool unfinished = false;          // the last piece has no line end yet
};
AuditLog ReadAuditLog(std::string_view bytes);

} // namespace qvl
