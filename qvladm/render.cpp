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
    auto time = [timeText](std::int32_t t) -> RowTime {
        if (t == -1) return std::nullopt;
        return t == 0 ? std::string() : timeText(t);
    };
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
        if (*row.locked && end > 0 && end <= 0x7FFFFFFF) row.lockedUntil = timeText(static_cast<std::int32_t>(end));
    }
    return row;
}

namespace {
std::uint32_t g_c1Controls = 0xFFFFFFFF;
}

void SetC1Controls(std::uint32_t bytes) noexcept { g_c1Controls = bytes; }

bool IsControlByte(unsigned char c) noexcept {
    if (!qvl::TypeableByte(c)) return true;
    return c >= 0x80 && c <= 0x9F && ((g_c1Controls >> (c - 0x80)) & 1u) != 0;
}

std::string Printable(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (IsControlByte(static_cast<unsigned char>(c))) c = '?';
    return out;
}

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        out += !IsControlByte(u) && c != '"' && c != '\\' ? std::string(1, c) : Hex(u);
    }
    return out + "\"";
}

std::string QuotedPath(std::string_view path) {
    std::string out = "\"";
    out += Printable(path);
    return out += '"';
}

bool NeedsFormulaMark(std::string_view text) noexcept {
    const std::size_t first = text.find_first_not_of('\'');
    return first != std::string_view::npos && std::string_view("=+-@\t\r").find(text[first]) != std::string_view::npos;
}

std::string_view WithoutFormulaMark(std::string_view cell) noexcept {
    if (!cell.empty() && cell.front() == '\'' && NeedsFormulaMark(cell.substr(1))) cell.remove_prefix(1);
    return cell;
}

std::string CsvField(std::string_view text) {
    const bool formula = NeedsFormulaMark(text);
    if (!formula && text.find_first_of(",\"\r\n") == std::string_view::npos &&
        (text.empty() || (text.front() != ' ' && text.back() != ' ')))
        return std::string(text);
    std::string out = formula ? "\"'" : "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

namespace {

constexpr std::size_t kIdColumn = 12;   // 10 characters and two blanks
constexpr std::size_t kTimeColumn = 26; // 24 and two
constexpr std::size_t kCountColumn = 6;
constexpr std::size_t kLockedColumn = 8;    // LOCKED and two
constexpr std::size_t kDisabledColumn = 10; // DISABLED and two

// The table's and show's text: blank where the window shows none.
std::string Never(const RowTime& time) {
    if (!time) return std::string();
    return time->empty() ? "never" : *time;
}

std::string CsvTime(const RowTime& time) { return time.value_or(std::string()); }

std::string JsonTime(const RowTime& time) { return !time || time->empty() ? "null" : JsonString(*time); }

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
    return CsvField(row.userId) + "," + CsvTime(row.lastLogin) + "," + CsvTime(row.lastChange) + "," +
           CsvTime(row.lastFailed) + "," + std::to_string(row.failedCount) + "," + CsvTime(row.failedSince) + "," +
           CsvField(Joined(row.keys, ",")) + (row.locked ? (*row.locked ? ",true" : ",false") : "") +
           (disabledColumn ? (row.disabled ? ",true" : ",false") : "") + "\n";
}

std::string JsonObject(const AccountRow& row, bool disabledField) {
    std::string keys;
    for (const std::string& k : row.keys) {
        if (!keys.empty()) keys += ',';
        keys += JsonString(k);
    }
    return "{\"user_id\":" + JsonString(row.userId) + ",\"last_login\":" + JsonTime(row.lastLogin) +
           ",\"last_change\":" + JsonTime(row.lastChange) + ",\"last_failed\":" + JsonTime(row.lastFailed) +
           ",\"failed_count\":" + std::to_string(row.failedCount) + ",\"failed_since\":" + JsonTime(row.failedSince) +
           ",\"change_due\":" + (row.changeDue ? "true" : "false") +
           (row.locked ? (*row.locked ? ",\"locked\":true" : ",\"locked\":false") : "") +
           (disabledField ? (row.disabled ? ",\"disabled\":true" : ",\"disabled\":false") : "") + ",\"keys\":[" + keys +
           "]}";
}

std::string JsonLine(const AccountRow& row, bool last, bool disabledField) {
    return JsonObject(row, disabledField) + (last ? "\n" : ",\n");
}

std::string ShowText(const AccountRow& row) {
    constexpr std::size_t kLabel = 20;
    // A blank time leaves its label alone on the line, with no blanks after it.
    const auto line = [](const char* label, const std::string& value) {
        return (value.empty() ? std::string(label) : Padded(label, kLabel) + value) + "\n";
    };
    std::string out = Padded("User ID:", kLabel) + row.userId + "\n";
    out += line("Last login:", Never(row.lastLogin));
    std::string change = Never(row.lastChange);
    if (row.changeDue)
        change += (change.empty() ? "" : " ") + std::string("(a new password is due at the next sign-in)");
    out += line("Last change:", change);
    out += line("Last failed login:", Never(row.lastFailed));
    out += Padded("Failed logins:", kLabel) + std::to_string(row.failedCount) + "\n";
    out += line("Since:", Never(row.failedSince));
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
