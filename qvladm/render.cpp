#include "qvladm/render.h"

#include <cstdio>

#include "userstore/adminrules.h"
#include "userstore/keylist.h"
#include "userstore/loginrules.h"

namespace qvladm {
namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back (H. Hinnant's algorithms).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) noexcept {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::string Digits(int value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

std::string IsoCivil(const qvl::CivilTime& t) {
    return Digits(t.year, 4) + "-" + Digits(t.month, 2) + "-" + Digits(t.day, 2) + "T" + Digits(t.hour, 2) + ":" +
           Digits(t.minute, 2) + ":" + Digits(t.second, 2);
}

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

std::int64_t CivilSeconds(const qvl::CivilTime& t) noexcept {
    return DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400 +
           t.hour * 3600 + t.minute * 60 + t.second;
}

qvl::CivilTime UtcCivil(std::int32_t time) noexcept {
    const std::int64_t t = time;
    const std::int64_t days = (t >= 0 ? t : t - 86399) / 86400;
    const auto secs = static_cast<int>(t - days * 86400);
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
    const auto weekday = static_cast<int>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), secs / 3600, secs / 60 % 60, secs % 60,
            weekday};
}

std::string IsoLocalTime(std::int32_t time, const qvl::CivilTime& local) {
    const std::int64_t offset = CivilSeconds(local) - time;
    const std::int64_t minutes = (offset < 0 ? -offset : offset) / 60;
    return IsoCivil(local) + (offset < 0 ? "-" : "+") + Digits(static_cast<int>(minutes / 60), 2) + ":" +
           Digits(static_cast<int>(minutes % 60), 2);
}

std::string IsoUtcTime(std::int32_t time) { return IsoCivil(UtcCivil(time)) + "Z"; }

bool ListFilter::Matches(const qvl::UserRec& rec, std::int32_t now) const noexcept {
    if (key && qvl::FindKeySlot(rec, *key) < 0) return false;
    if (failedOnly && rec.failedCount == 0) return false;
    if (idleDays && rec.lastLogin != 0 &&
        static_cast<std::int64_t>(now) - rec.lastLogin <= static_cast<std::int64_t>(*idleDays) * 86400)
        return false;
    return true;
}

AccountRow MakeRow(const qvl::UserRec& rec, std::int32_t now, TimeText timeText, FieldTextOf fieldText) {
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
    row.changeDue = qvl::PasswordChangeDue(now, rec.lastChange);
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

std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

namespace {

constexpr std::size_t kIdColumn = 12;    // 10 characters and two blanks
constexpr std::size_t kTimeColumn = 26;  // 24 and two
constexpr std::size_t kCountColumn = 6;

std::string Never(const std::string& time) { return time.empty() ? "never" : time; }

std::string JsonTime(const std::string& time) { return time.empty() ? "null" : JsonString(time); }

} // namespace

std::string TableHeader() {
    return Padded("USER ID", kIdColumn) + Padded("LAST LOGIN", kTimeColumn) + "FAILED  KEYS\n";
}

std::string TableLine(const AccountRow& row) {
    std::string count = std::to_string(row.failedCount);
    count = std::string(count.size() < kCountColumn ? kCountColumn - count.size() : 0, ' ') + count;
    std::string line = Padded(row.userId, kIdColumn) + Padded(Never(row.lastLogin), kTimeColumn) + count + "  " +
                       Joined(row.keys, ", ");
    while (line.back() == ' ') line.pop_back(); // no keys
    return line + "\n";
}

std::string CsvHeader() { return "user_id,last_login,last_change,last_failed,failed_count,failed_since,keys\n"; }

std::string CsvLine(const AccountRow& row) {
    // The keys as one key list, the form the library's callers name keys in.
    return CsvField(row.userId) + "," + row.lastLogin + "," + row.lastChange + "," + row.lastFailed + "," +
           std::to_string(row.failedCount) + "," + row.failedSince + "," + CsvField(Joined(row.keys, ",")) + "\n";
}

std::string JsonLine(const AccountRow& row, bool last) {
    std::string keys;
    for (const std::string& k : row.keys) {
        if (!keys.empty()) keys += ',';
        keys += JsonString(k);
    }
    return "{\"user_id\":" + JsonString(row.userId) + ",\"last_login\":" + JsonTime(row.lastLogin) +
           ",\"last_change\":" + JsonTime(row.lastChange) + ",\"last_failed\":" + JsonTime(row.lastFailed) +
           ",\"failed_count\":" + std::to_string(row.failedCount) + ",\"failed_since\":" + JsonTime(row.failedSince) +
           ",\"keys\":[" + keys + "]}" + (last ? "\n" : ",\n");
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
    out += Padded("Keys:", kLabel) + (row.keys.empty() ? std::string("none") : row.keys[0]) + "\n";
    for (std::size_t i = 1; i < row.keys.size(); ++i) out += Padded("", kLabel) + row.keys[i] + "\n";
    return out;
}

} // namespace qvladm
