// What qvladm shows of the accounts: the list's filters, and the table, CSV,
// JSON and ISO 8601 texts. Pure code: the local-time conversion and the code
// page are handed in by the caller.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "userstore/policy.h"
#include "userstore/jsontext.h"
#include "userstore/timetext.h"
#include "userstore/userrec.h"

namespace qvladm {

// The times in ISO 8601 and the JSON strings, as the core writes them.
using qvl::CivilSeconds;
using qvl::IsoLocalTime;
using qvl::IsoUtcTime;
using qvl::JsonString;
using qvl::UtcCivil;

struct ListFilter {
    std::optional<std::string> key;       // holds this key
    bool failedOnly = false;              // a failure count above 0
    std::optional<std::int32_t> idleDays; // last login longer ago than this, or never
    bool lockedOnly = false;              // locked now, by the policy's lockout

    bool Matches(const qvl::UserRec& rec, std::int32_t now, const qvl::Policy& policy) const noexcept;
};

// One account as one form shows it; never its passwords.
struct AccountRow {
    std::string userId;
    std::string lastLogin, lastChange, lastFailed, failedSince; // "" for never (0)
    unsigned failedCount = 0;
    std::vector<std::string> keys; // in slot order
    bool changeDue = false;        // the next sign-in demands a new password
    // With a lockout policy only: whether the account is locked now, and
    // until when ("" while it waits for an administrator).
    std::optional<bool> locked;
    std::string lockedUntil;
    bool disabled = false; // by an administrator: it signs in nowhere
};

using TimeText = std::string (*)(std::int32_t time);   // a time that is not 0, in the form's text
using FieldTextOf = std::string (*)(std::string_view); // a text field, in the form's encoding

AccountRow MakeRow(const qvl::UserRec& rec, std::int32_t now, const qvl::Policy& policy, TimeText timeText,
                   FieldTextOf fieldText);

// The text with every control byte replaced by '?', so that no byte of a
// damaged record can steer the terminal.
std::string Printable(std::string_view text);

// The text in double quotes, control bytes, quotes and backslashes as \xHH.
std::string Quoted(std::string_view text);

// A path in double quotes, as it can be typed again; control bytes as '?'.
std::string QuotedPath(std::string_view path);

std::string CsvField(std::string_view text); // quoted when it must be (RFC 4180)

// Lines end in "\n"; the JSON form is an array with one account per line.
// With a lockout policy the table and the CSV form have a column more, and
// the JSON form a field more, saying which accounts are locked.
// A listing that holds a disabled account has a column (field) more again,
// saying which are (disabledColumn).
std::string TableHeader(bool lockout, bool disabledColumn = false);
std::string TableLine(const AccountRow& row, bool disabledColumn = false);
std::string CsvHeader(bool lockout, bool disabledColumn = false);
std::string CsvLine(const AccountRow& row, bool disabledColumn = false);
std::string JsonLine(const AccountRow& row, bool last, bool disabledField = false);
std::string ShowText(const AccountRow& row);

} // namespace qvladm
