#include "qvladm/render.h"

#include <cstdio>

#include "userstore/policy.h"
#include "userstore/adminrules.h"
#include "userstore/disabled.h"
#include "userstore/keylist.h"
#include "userstore/loginrules.h"

namespace qvladm {
namespace {

std::string Joined(const std::vector<std::string>& items, std::string_view between) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) out += between;
        out += item;
    }
    return out;
}

std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string Hex(unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", c);
    return text;
}

} // namespace

bool ListFilter::Matches(const qvl::UserRec& rec, std::int32_t now, const qvl::Policy& policy) const noexcept {
    if (key && qvl::FindKeySlot(rec, *key) < 0) return false;
    if (lockedOnly && !qvl::IsLockedOut(rec, policy, now)) return false;
    if (failedOnly && rec.failedCount == 0) return false;
    if (idleDays && rec.lastLogin != 0 &&
        static_cast<std::int64_t>(now) - rec.lastLogin <= static_cast<std::int64_t>(*idleDays) * 86400)
        return false;
    return true;
}

AccountRow MakeRow(const qvl::UserRec& rec, std::int32_t now, const qvl::Policy& policy, TimeText timeText,
                   FieldTextOf fieldText) {
    auto time = [timeText](std::int32_t t) { return t == 0 ? std::string() : timeText(t); };
    AccountRow row;
    row.userId = fieldText(qvl::FieldText(rec.userId));
    row.lastLogin = time(rec.lastLogin);
    row.lastChange = time(rec.lastChange);
    row.lastFailed = time(rec.lastFailed);
    row.failedSince = time(rec.failedSince);
    row.failedCount = rec.failedCount;
    for (const auto& slot : rec.keys)
        if (slot[0] != '\0') row.keys.push_back(fieldText(qvl::FieldText(slot)));
    row.changeDue = qvl::PasswordChangeDue(now, rec.lastChange, policy);
    row.disabled = qvl::IsDisabled(rec);
    if (policy.LockoutOn()) {
        row.locked = qvl::IsLockedOut(rec, policy, now);
        const std::int64_t end = qvl::LockoutEnd(rec, policy);
        if (*row.locked && end >= 0 && end <= 0x7FFFFFFF) row.lockedUntil = time(static_cast<std::int32_t>(end));
    }
    return row;
}

std::string Printable(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (!qvl::TypeableByte(static_cast<unsigned char>(c))) c = '?';
    return out;
}

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        out += qvl::TypeableByte(u) && c != '"' && c != '\\' ? std::string(1, c) : Hex(u);
    }
    return out + "\"";
}

std::string QuotedPath(std::string_view path) {
    std::string out = "\"";
    out += Printable(path);
    return out += '"';
}

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos &&
        (text.empty() || (text.front() != ' ' && text.back() != ' ')))
        return std::string(text);
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

namespace {

constexpr std::size_t kIdColumn = 12;   // 10 characters and two blanks
constexpr std::size_t kTimeColumn = 26; // 24 and two
constexpr std::size_t kCountColumn = 6;
constexpr std::size_t kLockedColumn = 8;    // LOCKED and two
constexpr std::size_t kDisabledColumn = 10; // DISABLED and two

std::string Never(const std::string& time) { return time.empty() ? "never" : time; }

std::string JsonTime(const std::string& time) { return time.empty() ? "null" : JsonString(time); }

} // namespace

std::string TableHeader(bool lockout, bool disabledColumn) {
    return Padded("USER ID", kIdColumn) + Padded("LAST LOGIN", kTimeColumn) + "FAILED  " +
           (lockout ? Padded("LOCKED", kLockedColumn) : std::string()) +
           (disabledColumn ? Padded("DISABLED", kDisabledColumn) : std::string()) + "KEYS\n";
}

std::string TableLine(const AccountRow& row, bool disabledColumn) {
    std::string count = std::to_string(row.failedCount);
    count = std::string(count.size() < kCountColumn ? kCountColumn - count.size() : 0, ' ') + count;
    const std::string locked = row.locked ? Padded(*row.locked ? "yes" : "", kLockedColumn) : std::string();
    std::string line = Padded(row.userId, kIdColumn) + Padded(Never(row.lastLogin), kTimeColumn) + count + "  " +
                       locked + (disabledColumn ? Padded(row.disabled ? "yes" : "", kDisabledColumn) : std::string()) +
                       Joined(row.keys, ", ");
    while (line.back() == ' ') line.pop_back(); // no keys
    return line + "\n";
}

std::string CsvHeader(bool lockout, bool disabledColumn) {
    return std::string("user_id,last_login,last_change,last_failed,failed_count,failed_since,keys") +
           (lockout ? ",locked" : "") + (disabledColumn ? ",disabled\n" : "\n");
}

std::string CsvLine(const AccountRow& row, bool disabledColumn) {
    // The keys as one key list, the form the library's callers name keys in.
    return CsvField(row.userId) + "," + row.lastLogin + "," + row.lastChange + "," + row.lastFailed + "," +
           std::to_string(row.failedCount) + "," + row.failedSince + "," + CsvField(Joined(row.keys, ",")) +
           (row.locked ? (*row.locked ? ",true" : ",false") : "") +
           (disabledColumn ? (row.disabled ? ",true" : ",false") : "") + "\n";
}

std::string JsonLine(const AccountRow& row, bool last, bool disabledField) {
    std::string keys;
    for (const std::string& k : row.keys) {
        if (!keys.empty()) keys += ',';
        keys += JsonString(k);
    }
    return "{\"user_id\":" + JsonString(row.userId) + ",\"last_login\":" + JsonTime(row.lastLogin) +
           ",\"last_change\":" + JsonTime(row.lastChange) + ",\"last_failed\":" + JsonTime(row.lastFailed) +
           ",\"failed_count\":" + std::to_string(row.failedCount) + ",\"failed_since\":" + JsonTime(row.failedSince) +
           (row.locked ? (*row.locked ? ",\"locked\":true" : ",\"locked\":false") : "") +
           (disabledField ? (row.disabled ? ",\"disabled\":true" : ",\"disabled\":false") : "") + ",\"keys\":[" + keys +
           "]}" + (last ? "\n" : ",\n");
}

std::string ShowText(const AccountRow& row) {
    constexpr std::size_t kLabel = 20;
    std::string out = Padded("User ID:", kLabel) + row.userId + "\n";
    out += Padded("Last login:", kLabel) + Never(row.lastLogin) + "\n";
    out += Padded("Last change:", kLabel) + Never(row.lastChange) +
           (row.changeDue ? " (a new password is due at the next sign-in)" : "") + "\n";
    out += Padded("Last failed login:", kLabel) + Never(row.lastFailed) + "\n";
    out += Padded("Failed logins:", kLabel) + std::to_string(row.failedCount) + "\n";
    out += Padded("Since:", kLabel) + Never(row.failedSince) + "\n";
    if (row.locked)
        out += Padded("Locked:", kLabel) +
               (!*row.locked              ? std::string("no")
                : row.lockedUntil.empty() ? std::string("yes, until an administrator zeroes its failed logins")
                                          : "yes, until " + row.lockedUntil) +
               "\n";
    if (row.disabled) out += Padded("Disabled:", kLabel) + "yes, until an administrator enables it\n";
    out += Padded("Keys:", kLabel) + (row.keys.empty() ? std::string("none") : row.keys[0]) + "\n";
    for (std::size_t i = 1; i < row.keys.size(); ++i) out += Padded("", kLabel) + row.keys[i] + "\n";
    return out;
}

} // namespace qvladm
