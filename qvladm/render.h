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

// A time of an account in a form's text: "" for never (0); none for a time
// the window leaves blank (-1: what the clock gives past 2038).
using RowTime = std::optional<std::string>;

// One account as one form shows it; never its passwords.
struct AccountRow {
    std::string userId;
    RowTime lastLogin, lastChange, lastFailed, failedSince;
    unsigned failedCount = 0;
    std::vector<std::string> keys; // in slot order
    bool changeDue = false;        // the next sign-in demands a new password
    // With a lockout policy only: whether the account is locked now, and
    // until when ("" while it waits for an administrator).
    std::optional<bool> locked;
    std::string lockedUntil;
    bool disabled = false; // by an administrator: it signs in nowhere
};

using TimeText = std::string (*)(std::int32_t time);   // a time that is neither 0 nor -1, in the form's text
using FieldTextOf = std::string (*)(std::string_view); // a text field, in the form's encoding

AccountRow MakeRow(const qvl::UserRec& rec, std::int32_t now, const qvl::Policy& policy, TimeText timeText,
                   FieldTextOf fieldText);

// The bytes 0x80 to 0x9F that are C1 controls in the ANSI code page: bit i
// for the byte 0x80 + i. Until it is set, all of them, as in the ISO 8859
// code pages; in code page 1252 only the five it leaves unassigned, which
// the system turns into the controls U+0081, U+008D, U+008F, U+0090 and
// U+009D, while the rest are letters and signs such as the euro sign.
void SetC1Controls(std::uint32_t bytes) noexcept;

// Whether the byte is a control: below 0x20, 0x7F, or a C1 control as set.
bool IsControlByte(unsigned char c) noexcept;

// The text with every control byte replaced by '?', so that no byte of a
// damaged record can steer the terminal.
std::string Printable(std::string_view text);

// The text in double quotes, control bytes, quotes and backslashes as \xHH.
std::string Quoted(std::string_view text);

// A path in double quotes, as it can be typed again; control bytes as '?'.
std::string QuotedPath(std::string_view path);

// Quoted when it must be (RFC 4180). A cell that begins with =, +, -, @, a
// tab or a carriage return, which a spreadsheet would take for a formula, is
// given a ' before it and quoted (NeedsFormulaMark below).
std::string CsvField(std::string_view text);

// The mark CsvField sets before a cell a spreadsheet would run (one that
// begins, after any quotes ('), with =, +, -, @, tab or CR), and the cell
// without it. A text that already begins with the mark and such a cell gets
// one mark more, so WithoutFormulaMark(the cell) is always the text again.
bool NeedsFormulaMark(std::string_view text) noexcept;
std::string_view WithoutFormulaMark(std::string_view cell) noexcept;

// Lines end in "\n"; the JSON form is an array with one account per line.
// With a lockout policy the table and the CSV form have a column more, and
// the JSON form a field more, saying which accounts are locked.
// A listing that holds a disabled account has a column (field) more again,
// saying which are (disabledColumn).
std::string TableHeader(bool lockout, bool disabledColumn = false);
std::string TableLine(const AccountRow& row, bool disabledColumn = false);
std::string CsvHeader(bool lockout, bool disabledColumn = false);
std::string CsvLine(const AccountRow& row, bool disabledColumn = false);
std::string JsonObject(const AccountRow& row, bool disabledField = false); // one object, no line end
std::string JsonLine(const AccountRow& row, bool last, bool disabledField = false);
std::string ShowText(const AccountRow& row);

} // namespace qvladm
