#include "qvladm/check.h"

#include <cstring>

#include "qvladm/render.h"
#include "userstore/adminrules.h"
#include "userstore/derived.h"
#include "userstore/disabled.h"
#include "userstore/catalogue.h"
#include "userstore/keylist.h"

namespace qvladm {
namespace {

std::string Hex(unsigned char c) {
    const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[c >> 4] + digits[c & 0xF];
}

} // namespace

void FileCheck::Report(std::string line) {
    ++count_;
    if (kept_.size() < kMaxKept) kept_.push_back(std::move(line));
}

// One text field: a terminator inside it, only bytes that a dialog can type,
// and, for a user ID or key, the New User and Add Key rules.
void FileCheck::CheckText(std::string_view where, std::string_view what, const char* field, std::size_t size,
                          bool required, bool typedRules) {
    const void* end = std::memchr(field, '\0', size);
    if (!end) {
        Report(std::string(where) + std::string(what) + " has no terminator");
        return;
    }
    const std::string_view text(field, static_cast<const char*>(end) - field);
    if (text.empty()) {
        if (required) Report(std::string(where) + "empty " + std::string(what));
        return;
    }
    for (char c : text) {
        if (qvl::TypeableByte(static_cast<unsigned char>(c))) continue;
        Report(std::string(where) + std::string(what) + " holds the byte " + Hex(static_cast<unsigned char>(c)) +
               ", which no dialog can type");
        return;
    }
    if (!typedRules) return;
    if (text.size() < qvl::kMinTypedChars)
        Report(std::string(where) + std::string(what) + " " + Quoted(text) + " " +
               qvl::TypedTextFault(qvl::TypedText::TooShort, size - 1));
    else if (text.front() == ' ' || text.back() == ' ')
        Report(std::string(where) + std::string(what) + " " + Quoted(text) + " begins or ends with a blank");
}

// One password field: a derived value is sound as it stands (no text to
// check); a text as any text, and named in asText when passwords must be
// derived.
void FileCheck::CheckPassword(std::string_view where, const char* what, const char (&field)[qvl::kPasswordSize],
                              bool required, std::string& asText) {
    if (qvl::IsDerived(field)) return;
    if (qvl::IsDisabled(field)) {
        // Put aside as it was: a text stays readable behind its mark.
        if (protect_ && static_cast<unsigned char>(field[0]) == qvl::kDisabledTextMark)
            asText += std::string(asText.empty() ? "" : ", ") + what + " (disabled)";
        return;
    }
    CheckText(where, what, field, sizeof field, required, false);
    if (!protect_ || field[0] == '\0' || !std::memchr(field, '\0', sizeof field)) return;
    asText += asText.empty() ? "" : ", ";
    asText += what;
}

void FileCheck::CheckTime(std::string_view where, const char* what, std::int32_t time) {
    if (time < 0)
        Report(std::string(where) + what + " " + std::to_string(time) + " (" + IsoUtcTime(time) + ") is before 1970");
    else if (time > now_)
        Report(std::string(where) + what + " " + std::to_string(time) + " (" + IsoUtcTime(time) + ") is in the future");
}

void FileCheck::Add(const qvl::UserRec& rec) {
    const std::size_t n = ++records_;
    const std::string_view id = qvl::FieldText(rec.userId);
    std::string where = "record " + std::to_string(n) + " (offset " + std::to_string((n - 1) * qvl::kUserRecSize);
    if (qvl::CanBeUserId(id)) where += ", " + Quoted(id);
    where += "): ";

    CheckText(where, "user ID", rec.userId, sizeof rec.userId, true, true);
    std::string asText;
    CheckPassword(where, "password", rec.password, true, asText);
    CheckPassword(where, "old password 1", rec.oldPasswords[0], false, asText);
    CheckPassword(where, "old password 2", rec.oldPasswords[1], false, asText);
    if (!asText.empty())
        Report(where + "stored as text, not derived: " + asText + " (taken up at the next sign-in, or by a reset)");
    for (std::size_t i = 0; i < qvl::kKeySlots; ++i)
        CheckText(where, "key slot " + std::to_string(i), rec.keys[i], sizeof rec.keys[i], false, true);

    CheckTime(where, "last login", rec.lastLogin);
    CheckTime(where, "last change", rec.lastChange);
    CheckTime(where, "last failed login", rec.lastFailed);
    CheckTime(where, "failures since", rec.failedSince);
    if (rec.failedCount != 0 && rec.lastFailed == 0)
        Report(where + std::to_string(rec.failedCount) + " failed logins but no time of a failed login");

    if (!sieve_.IsAccount(rec)) {
        // An ID no sign-in can reach counts for nothing; a repeated one is a copy.
        if (qvl::CanBeUserId(id))
            Report(where + "user ID again: record " + std::to_string(sieve_.AccountOf(id) + 1) +
                   " is the one that counts; this one can never sign in");
        return;
    }
    bool disabled = qvl::IsDisabled(rec);
    if (disabled) ++disabled_;
    if (canType_ && qvl::CanBeUserId(id) && !canType_(id)) {
        Report(where + "user ID " + Quoted(id) +
               " holds a character that no dialog can type in this code page: nobody can sign in to it");
        disabled = true; // its keys are of no use to anyone
    }
    if (qvl::FindKeySlot(rec, qvl::kMaintenanceKey) >= 0) (disabled ? disabledHolder_ : holder_) = true;
}

void FileCheck::Finish(std::uint64_t length) {
    if (const std::uint64_t tail = length % qvl::kUserRecSize; tail != 0)
        Report("file length " + std::to_string(length) + " is not a whole number of " +
               std::to_string(qvl::kUserRecSize) + "-byte records: the last " + std::to_string(tail) +
               " bytes, from offset " + std::to_string(length - tail) + ", are no record");
    if (!holder_)
        Report(std::string(disabledHolder_ ? "no account that can sign in holds " : "no account holds ") +
               qvl::kMaintenanceKey + ": nobody can administer the accounts");
}

FileCheck CheckFileBytes(std::string_view bytes, std::int32_t now, bool protectPasswords) {
    FileCheck check(now, protectPasswords);
    for (std::size_t at = 0; at + qvl::kUserRecSize <= bytes.size(); at += qvl::kUserRecSize) {
        qvl::UserRec rec;
        std::memcpy(&rec, bytes.data() + at, sizeof rec);
        qvl::ScrambleUserRec(rec);
        check.Add(rec);
    }
    check.Finish(bytes.size());
    return check;
}

} // namespace qvladm
