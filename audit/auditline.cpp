#include "audit/auditline.h"

#include <iterator>

#include "userstore/jsontext.h"
#include "userstore/timetext.h"

namespace qvl {
namespace {

constexpr const char* kEventNames[kAuditEventCount] = {
    "signin.granted",   "signin.failed",   "signin.keys_missing", "signin.locked",    "password.changed",
    "password.refused", "account.created", "account.deleted",     "key.added",        "key.removed",
    "failures.zeroed",  "password.reset",  "accounts.imported",   "userfile.created", "account.disabled",
    "account.enabled",  "account.renamed",
};

std::string_view GroupOf(std::string_view event) noexcept { return event.substr(0, event.find('.')); }

// ,"name":"value" (or null), appended to the line.
void PutField(std::string& line, std::string_view name, std::string_view value) {
    line += ",\"";
    line += name;
    line += "\":";
    line += value.empty() ? std::string("null") : JsonString(value);
}

constexpr bool IsSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void SkipSpace(std::string_view text, std::size_t& at) noexcept {
    while (at < text.size() && IsSpace(text[at])) ++at;
}

bool TakeWord(std::string_view text, std::size_t& at, std::string_view word) noexcept {
    if (text.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
}

// A value that is not a text: null, true, false or a number. Objects and
// arrays have no place in a flat line.
bool SkipScalar(std::string_view text, std::size_t& at) noexcept {
    if (TakeWord(text, at, "null") || TakeWord(text, at, "true") || TakeWord(text, at, "false")) return true;
    const std::size_t start = at;
    while (at < text.size() && (text[at] == '-' || text[at] == '+' || text[at] == '.' || text[at] == 'e' ||
                                text[at] == 'E' || (text[at] >= '0' && text[at] <= '9')))
        ++at;
    return at > start;
}

// The fields this reader knows, and the member each fills.
struct Named {
    const char* name;
    std::string AuditRecord::*member;
};
constexpr Named kFields[] = {
    {"time", &AuditRecord::time},           {"event", &AuditRecord::event},     {"user", &AuditRecord::user},
    {"operator", &AuditRecord::operatorId}, {"outcome", &AuditRecord::outcome}, {"detail", &AuditRecord::detail},
    {"machine", &AuditRecord::machine},     {"account", &AuditRecord::account}, {"program", &AuditRecord::program},
};
constexpr std::size_t kFieldCount = std::size(kFields);

// The index of a known field's name, or kFieldCount for one this reader
// passes over.
std::size_t FieldIndex(std::string_view name) noexcept {
    std::size_t i = 0;
    while (i < kFieldCount && name != kFields[i].name) ++i;
    return i;
}

} // namespace

const char* AuditEventName(AuditEvent event) noexcept {
    const auto i = static_cast<std::size_t>(event);
    return i < kAuditEventCount ? kEventNames[i] : "";
}

bool IsAuditEventOrGroup(std::string_view name) noexcept {
    for (const char* e : kEventNames)
        if (name == e || name == GroupOf(e)) return true;
    return false;
}

bool EventMatches(std::string_view event, std::string_view nameOrGroup) noexcept {
    return event == nameOrGroup || (nameOrGroup.find('.') == std::string_view::npos && GroupOf(event) == nameOrGroup &&
                                    event.size() > nameOrGroup.size());
}

std::string FormatAuditLine(const AuditEntry& e) {
    std::string line = "{\"time\":\"";
    line += IsoUtcTime(e.time);
    line += "\",\"event\":\"";
    line += AuditEventName(e.event);
    line += '"';
    PutField(line, "user", e.user);
    PutField(line, "operator", e.operatorId);
    PutField(line, "outcome", e.outcome);
    PutField(line, "detail", e.detail);
    PutField(line, "machine", e.machine);
    PutField(line, "account", e.account);
    PutField(line, "program", e.program);
    line += "}\n";
    return line;
}

bool ParseAuditLine(std::string_view line, AuditRecord& out) {
    AuditRecord r;
    bool seen[kFieldCount] = {};
    std::size_t at = 0;
    SkipSpace(line, at);
    if (at >= line.size() || line[at++] != '{') return false;
    SkipSpace(line, at);
    if (at < line.size() && line[at] == '}') return false; // no time, no event
    for (;;) {
        std::string name;
        if (!ReadJsonString(line, at, name)) return false;
        SkipSpace(line, at);
        if (at >= line.size() || line[at++] != ':') return false;
        SkipSpace(line, at);
        const std::size_t index = FieldIndex(name);
        std::string* slot = index < kFieldCount ? &(r.*kFields[index].member) : nullptr;
        if (slot) {
            if (seen[index]) return false; // a field twice: which one would count?
            seen[index] = true;
        }
        if (at < line.size() && line[at] == '"') {
            std::string value;
            if (!ReadJsonString(line, at, value)) return false;
            if (slot) *slot = std::move(value);
        } else if (!SkipScalar(line, at)) {
            return false;
        }
        SkipSpace(line, at);
        if (at >= line.size()) return false;
        const char c = line[at++];
        if (c == '}') break;
        if (c != ',') return false;
        SkipSpace(line, at);
    }
    SkipSpace(line, at);
    if (at != line.size()) return false;

    IsoTime t;
    if (r.event.empty() || !ParseIsoTime(r.time, t) || !t.zoned) return false;
    r.seconds = ZonedSeconds(t);
    r.line = std::string(line);
    out = std::move(r);
    return true;
}

bool AuditLogReader::TakeLine(std::string_view line, AuditRecord& out) {
    static constexpr std::string_view kLineStart = "{\"time\":";
    ++number_;
    if (ParseAuditLine(line, out)) return true;
    damaged_.push_back(number_);
    const std::size_t last = line.rfind(kLineStart);
    return last != std::string_view::npos && last > 0 && ParseAuditLine(line.substr(last), out);
}

AuditLog ReadAuditLog(std::string_view bytes) {
    AuditLog log;
    AuditLogReader reader;
    reader.Feed(bytes, [&](AuditRecord&& r) { log.records.push_back(std::move(r)); });
    log.damaged = reader.Damaged();
    log.unfinished = reader.Unfinished();
    return log;
}

} // namespace qvl
