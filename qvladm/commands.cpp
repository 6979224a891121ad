#include "qvladm/commands.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <map>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audit/auditlog.h"
#include "policy/inifile.h"
#include "qvladm/auditcmd.h"
#include "qvladm/check.h"
#include "qvladm/import.h"
#include "qvladm/render.h"
#include "userstore/accounts.h"
#include "userstore/adminrules.h"
#include "userstore/catalogue.h"
#include "userstore/clock.h"
#include "userstore/codepage.h"
#include "userstore/cng.h"
#include "userstore/disabled.h"
#include "userstore/heldkeys.h"
#include "userstore/keylist.h"
#include "userstore/logon.h"
#include "userstore/passwords.h"
#include "userstore/process.h"
#include "userstore/store.h"
#include "userstore/text.h"
#include "userstore/wipe.h"

namespace qvladm {
namespace {

int Refused(const std::string& why) {
    PrintError(why);
    return kExitRefused;
}

// A message of the catalogue as the start of a longer line.
std::string Sentence(const char* text) { return std::string(qvl::WithoutStop(text)); }

constexpr char kNoSuchUser[] = "no account has the user ID ";

// The user file as this run has it: told through the console, and every
// change made for the administrator who signed in, whose right it tests again
// under the change's own open.
qvl::UserFile FileOf(const Context& ctx) {
    qvl::UserFile file = qvl::ProcessUserFile(ctx.face);
    file.ActFor(ctx.operatorId);
    return file;
}

// One change as the audit trail records it: of `user`, by the administrator;
// the texts outlive it.
qvl::AuditedChange Audited(const Context& ctx, qvl::AuditEvent event, std::string_view user,
                           std::string_view detail = {}) {
    return {qvl::ProcessTrail(), event, user, ctx.operatorId, detail};
}

// The user file for a change that `audit` records, while the file is held.
qvl::UserFile FileOf(const Context& ctx, qvl::AuditedChange& audit) {
    qvl::UserFile file = FileOf(ctx);
    file.Witness(&audit);
    return file;
}

// The first line of the audit trail this run could not write, said once;
// the status goes on.
int Noted(int status, const qvl::AuditTrail::Result& line) {
    if (line.noteNow) PrintError(qvl::AuditMissed(QuotedPath(qvl::ProcessTrail().path())));
    return status;
}

// A change that was neither stored nor refused by a rule of its own: the
// administrator's right gone meanwhile, its line of the audit trail not
// written where the policy requires one, or the file failed (told by the face).
int Unsettled(qvl::StoreResult result) {
    if (result.Is(qvl::StoreStatus::NotPermitted)) return Refused(qvl::kAccessWithdrawn);
    if (result.Is(qvl::StoreStatus::NotLogged)) {
        PrintError(qvl::kAuditRefused);
        return kExitFileError;
    }
    return FailureStatus(result);
}

// ---------------------------------------------------------------------------
// The sign-in
// ---------------------------------------------------------------------------

// The user ID: --as, or asked on the console.
bool ReadUserId(const Invocation& inv, char (&id)[qvl::kUserIdSize + 1], int& status) {
    if (inv.as) {
        qvl::SetField(id, *inv.as);
        return true;
    }
    if (inv.passwordStdin || !StdinIsConsole()) {
        PrintError(inv.passwordStdin ? "--password-stdin needs --as USERID"
                                     : "no --as USERID, and standard input is not a console to ask on");
        status = kExitUsage;
        return false;
    }
    if (!ReadConsoleLine("User ID: ", true, id, sizeof id)) {
        PrintError("the user ID could not be read from the console");
        status = kExitUsage;
        return false;
    }
    return true;
}

// The password: the first line of standard input, or asked without echo.
bool ReadPassword(const Invocation& inv, const char* id, char (&password)[qvl::kPasswordSize + 1], int& status) {
    bool read = false;
    if (inv.passwordStdin) {
        bool nul = false;
        read = ReadStdinLine(password, sizeof password, &nul);
        if (nul) {
            // Cut at the NUL, it would be another password than the one given.
            PrintError("the password line on standard input holds a NUL byte");
            status = kExitUsage;
            return false;
        }
    } else if (StdinIsConsole()) {
        const std::string prompt = std::string("Password for ") + Printable(id) + ": ";
        read = ReadConsoleLine(prompt.c_str(), false, password, sizeof password);
    } else {
        PrintError("no password: standard input is not a console to ask on; give it with --password-stdin");
        status = kExitUsage;
        return false;
    }
    if (!read) {
        PrintError("the password could not be read from standard input");
        status = kExitUsage;
        return false;
    }
    return true;
}

} // namespace

int SignIn(Context& ctx) {
    const Invocation& inv = ctx.invocation;
    char id[qvl::kUserIdSize + 1]; // one more than an ID may have: a longer one then matches nothing
    char password[qvl::kPasswordSize + 1];
    const qvl::ScopedWipe wipePassword(password);
    int status = kExitOk;
    if (!ReadUserId(inv, id, status) || !ReadPassword(inv, id, password, status)) return status;
    if (!id[0] || !password[0])
        return Refused(id[0] ? "sign-in refused: empty password" : "sign-in refused: empty user ID");
    // cmd's "echo PW > FILE" writes the blank before ">" into the file.
    const bool endsInBlank = password[std::strlen(password) - 1] == ' ';

    // The one sign-in sequence, the Login dialog's: a wrong password counts
    // a failure; a missing key leaves the file untouched.
    qvl::UserFile file = qvl::ProcessUserFile(ctx.face); // a user's own sign-in: no operator
    const qvl::Policy& policy = qvl::ProcessPolicy();
    qvl::AuditedSignIn audit(qvl::ProcessTrail());
    const qvl::LoginAnswer answer =
        qvl::TryLogin(file, id, password, qvl::kMaintenanceKey, qvl::NowTime, policy, &audit);
    qvl::WipeBytes(password, sizeof password);
    Noted(kExitOk, audit.Line());

    switch (answer.status) {
    case qvl::LoginStatus::Granted:
        if (!answer.changeDue) {
            // No question a script could answer: close to due, it is said.
            if (answer.warnDays > 0)
                PrintNote("the password of " + Quoted(id) + " expires in " + std::to_string(answer.warnDays) +
                          (answer.warnDays == 1 ? " day" : " days") +
                          ": change it in an application's Change Password dialog");
            ctx.operatorId = id;
            return kExitOk;
        }
        // The dialog would ask for a new password now; a command line that
        // scripts run must not, so the change is left to an application.
        return Refused("sign-in refused: the password of " + Quoted(id) +
                       " is new or expired and must be changed first: sign in once through an application's Login "
                       "dialog, which asks for a new one");
    case qvl::LoginStatus::KeysMissing:
        return Refused("sign-in refused: " + Quoted(id) + " does not hold the key " + qvl::kMaintenanceKey);
    case qvl::LoginStatus::NoSuchUser:
    case qvl::LoginStatus::WrongPassword:
        Refused("sign-in refused: wrong user ID or password");
        if (endsInBlank)
            PrintError(
                "the password given ends in a blank, which counts as part of it (cmd's \"echo PASSWORD > "
                "FILE\" writes one before the \">\")");
        return kExitRefused;
    case qvl::LoginStatus::Locked:
        return Refused("sign-in refused: " + Sentence(qvl::LockedText(policy.lockoutMinutes > 0)) +
                       " (qvladm zero unlocks it)");
    case qvl::LoginStatus::Disabled: return Refused("sign-in refused: " + Sentence(qvl::kAccountDisabled));
    case qvl::LoginStatus::NotLogged: return Unsettled({qvl::StoreStatus::NotLogged});
    default: return FailureStatus(answer.store); // told by the face
    }
}

namespace {

// ---------------------------------------------------------------------------
// Looking
// ---------------------------------------------------------------------------

// MakeRow hands neither 0 nor -1 to these.
std::string TableTime(std::int32_t time) {
    const char* text = qvl::FormatTime(time);
    if (!text) return time < 0 ? "before 1970" : "?";
    std::string out(text);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string IsoTime(std::int32_t time) {
    qvl::CivilTime local;
    return qvl::LocalCivilTime(time, local) ? IsoLocalTime(time, local) : IsoUtcTime(time);
}

int List(const Context& ctx) {
    const Invocation& inv = ctx.invocation;
    const ListFilter filter{inv.keyFilter, inv.failedOnly, inv.idleDays, inv.lockedOnly};
    const qvl::Policy& policy = qvl::ProcessPolicy();
    const TimeText timeText = inv.format == ListFormat::Table ? TableTime : IsoTime;
    const FieldTextOf fieldText = inv.format == ListFormat::Json ? AnsiToUtf8 : Printable;
    if (inv.format == ListFormat::Json) SetOutputText(OutputText::Utf8);
    qvl::AccountSieve sieve;
    std::vector<AccountRow> rows;
    std::uint64_t length = 0;
    // Only what is shown leaves the record; the output waits until the file
    // is closed, so that a slow reader of it never holds the file.
    const auto visit = [&](const qvl::UserRec& rec) {
        if (sieve.IsAccount(rec) && filter.Matches(rec, ctx.now, policy))
            rows.push_back(MakeRow(rec, ctx.now, policy, timeText, fieldText));
    };
    qvl::UserFile file = FileOf(ctx);
    if (const qvl::StoreResult r = qvl::ScanUserRecs(file, qvl::FileAccess::Read, visit, length); r.Failed())
        return FailureStatus(r);

    // A column says which accounts are disabled, when any of those listed is.
    const bool disabled = std::any_of(rows.begin(), rows.end(), [](const AccountRow& row) { return row.disabled; });
    bool ok = true;
    switch (inv.format) {
    case ListFormat::Table:
        ok = PrintOut(TableHeader(policy.LockoutOn(), disabled));
        for (const AccountRow& row : rows) ok = ok && PrintOut(TableLine(row, disabled));
        break;
    case ListFormat::Csv:
        ok = PrintOut(CsvHeader(policy.LockoutOn(), disabled));
        for (const AccountRow& row : rows) ok = ok && PrintOut(CsvLine(row, disabled));
        break;
    case ListFormat::Json:
        ok = PrintOut("[\n");
        for (std::size_t i = 0; i < rows.size(); ++i)
            ok = ok && PrintOut(JsonLine(rows[i], i + 1 == rows.size(), disabled));
        ok = ok && PrintOut("]\n");
        break;
    }
    return ok ? kExitOk : kExitFileError;
}

int Show(const Context& ctx) {
    const std::string& id = ctx.invocation.userId;
    const bool json = ctx.invocation.format == ListFormat::Json;
    bool found = false;
    AccountRow row;
    std::uint64_t length = 0;
    const auto visit = [&](const qvl::UserRec& rec) {
        if (found || !qvl::SameText(qvl::FieldText(rec.userId), id)) return;
        found = true;
        row = json ? MakeRow(rec, ctx.now, qvl::ProcessPolicy(), IsoTime, AnsiToUtf8)
                   : MakeRow(rec, ctx.now, qvl::ProcessPolicy(), TableTime, Printable);
    };
    qvl::UserFile file = FileOf(ctx);
    if (const qvl::StoreResult r = qvl::ScanUserRecs(file, qvl::FileAccess::Read, visit, length); r.Failed())
        return FailureStatus(r);
    if (!found) return Refused(kNoSuchUser + Quoted(id));
    if (json) SetOutputText(OutputText::Utf8);
    return PrintOut(json ? JsonObject(row, row.disabled) + "\n" : ShowText(row)) ? kExitOk : kExitFileError;
}

int Check(const Context& ctx) {
    FileCheck check(ctx.now, qvl::ProcessPolicy().protectPasswords, qvl::DialogCanType);
    std::uint64_t length = 0;
    // Signs nobody in and writes nothing: reading is all it needs.
    const auto visit = [&](const qvl::UserRec& rec) { check.Add(rec); };
    qvl::UserFile file = FileOf(ctx);
    if (const qvl::StoreResult r = qvl::ScanUserRecs(file, qvl::FileAccess::Read, visit, length); r.Failed())
        return FailureStatus(r);
    check.Finish(length);

    bool ok = true;
    for (const std::string& line : check.Problems()) ok = ok && PrintOut(line + "\n");
    if (check.ProblemCount() > check.Problems().size())
        ok = ok &&
             PrintOut("... and " + std::to_string(check.ProblemCount() - check.Problems().size()) + " more problems\n");
    // The settings this run read, whichever user file it checks.
    const qvl::PolicyLoad& policy = qvl::ProcessPolicyLoad();
    for (std::size_t i = 0; i < policy.noteCount; ++i) ok = ok && PrintOut(qvl::NoteText(policy.notes[i]) + "\n");
    if (!ok) return kExitFileError;
    std::string records = std::to_string(check.Records()) + (check.Records() == 1 ? " record" : " records");
    if (const std::size_t n = check.DisabledAccounts(); n != 0)
        records += ", " + std::to_string(n) + (n == 1 ? " account" : " accounts") + " disabled";
    const std::string settings = policy.noteCount == 0 ? std::string()
                                                       : "; " + std::to_string(policy.noteCount) +
                                                             (policy.noteCount == 1 ? " setting" : " settings") +
                                                             " of QVL32.INI not used";
    if (check.ProblemCount() == 0) {
        PrintNote("the user file is sound: " + records + settings);
        return policy.noteCount == 0 ? kExitOk : kExitProblems;
    }
    PrintNote(std::to_string(check.ProblemCount()) + (check.ProblemCount() == 1 ? " problem in " : " problems in ") +
              records + settings);
    return kExitProblems;
}

// Whether the account holds every key of the list, as an application's query
// asks it: the same open, the same answer and mask; nobody signed in.
int Test(const Context& ctx) {
    const Invocation& inv = ctx.invocation;
    qvl::UserFile file = FileOf(ctx);
    if (inv.waitMs) file.WaitAtMost(*inv.waitMs);
    int held = 0;
    std::uint16_t mask = 0;
    const qvl::StoreResult r = qvl::FindHeldKeys(file, inv.userId.c_str(), inv.keyList.c_str(), held, mask);
    switch (r.status) {
    case qvl::StoreStatus::Found:
        return PrintOut(std::string(held ? "granted" : "not granted") + " (mask " + std::to_string(mask) + ")\n")
                   ? (held ? kExitOk : kExitProblems)
                   : kExitFileError;
    case qvl::StoreStatus::NotFound: return Refused(kNoSuchUser + Quoted(inv.userId));
    case qvl::StoreStatus::Locked:
        // A wait of the caller's own is not the window the face tells of.
        if (inv.waitMs)
            PrintError(std::string(qvl::WithoutStop(qvl::kUserFileLocked)) + ": " + QuotedPath(file.Path()) +
                       " was held by another program for the whole wait of " + std::to_string(*inv.waitMs) + " ms");
        return kExitLocked;
    default: return FailureStatus(r); // told by the face
    }
}

// ---------------------------------------------------------------------------
// Changing: one call of the store each, under one open
// ---------------------------------------------------------------------------

// A generated password, letters and digits, from the system's random source;
// false when it gave none.
bool RandomPassword(char (&out)[qvl::kRandomPasswordChars + 1]) {
    unsigned char bytes[4 * qvl::kRandomPasswordChars];
    const qvl::ScopedWipe wipe(bytes);
    for (int tries = 0; tries < 8; ++tries) {
        if (!qvl::SystemRandom(bytes)) break;
        if (qvl::PasswordFromRandom(bytes, sizeof bytes, out) != 0) return true;
    }
    PrintError("the system's random number generator gave no password; nothing was changed");
    return false;
}

// The one line that ever shows a password: a generated one, once.
void PrintPassword(std::string_view id, const char* password) { PrintOut(std::string(id) + "," + password + "\n"); }

void NoteMaintenanceKey(const std::string& id, const std::string& key) {
    if (qvl::SameText(key, qvl::kMaintenanceKey)) PrintNote(id + " now has access to User Maintenance.");
}

int Add(const Context& ctx) {
    const Invocation& inv = ctx.invocation;
    qvl::UserRec rec = qvl::MakeNewUserRec(inv.userId);
    const qvl::ScopedWipe wipe(rec);
    char password[qvl::kRandomPasswordChars + 1] = {};
    const qvl::ScopedWipe wipePassword(password);
    if (inv.random) {
        if (!RandomPassword(password)) return kExitFileError;
        qvl::SetField(rec.password, password); // lastChange 0: changed at the first sign-in all the same
    }
    for (const std::string& key : inv.keys) qvl::AddKey(rec, key); // checked: distinct, at most 16
    bool taken = false;
    qvl::AuditedChange audit = Audited(ctx, qvl::AuditEvent::AccountCreated, inv.userId);
    qvl::UserFile file = FileOf(ctx, audit);
    const qvl::StoreResult result = qvl::AppendNewUserRecs(file, &rec, 1, &taken);
    switch (result.status) {
    case qvl::StoreStatus::Stored: break;
    case qvl::StoreStatus::IdTaken: return Refused(Sentence(qvl::kIdTaken) + ": " + Quoted(inv.userId));
    default: return Noted(Unsettled(result), audit.Line());
    }
    if (inv.random) {
        PrintPassword(inv.userId, password);
        PrintNote("added " + inv.userId +
                  "; its password is the one on standard output, to be changed at its first sign-in");
    } else {
        PrintNote("added " + inv.userId + "; its password is its user ID, to be changed at its first sign-in");
    }
    for (const std::string& key : inv.keys) NoteMaintenanceKey(inv.userId, key);
    return Noted(kExitOk, audit.Line());
}

int Delete(const Context& ctx, const std::string& id) {
    qvl::AuditedChange audit = Audited(ctx, qvl::AuditEvent::AccountDeleted, id);
    qvl::UserFile file = FileOf(ctx, audit);
    const qvl::StoreResult result = qvl::DeleteUserRec(file, id.c_str());
    switch (result.status) {
    case qvl::StoreStatus::Stored: PrintNote("deleted " + Printable(id)); return Noted(kExitOk, audit.Line());
    case qvl::StoreStatus::NotFound: return Refused(kNoSuchUser + Quoted(id));
    case qvl::StoreStatus::KeyHolder: return Refused(qvl::kCannotDeleteHolder);
    default: return Noted(Unsettled(result), audit.Line());
    }
}

// The account as stored names itself in what is printed.
std::string StoredId(const qvl::UserRec& stored) { return Printable(qvl::FieldText(stored.userId)); }

// The common end of a change through ChangeStoredRec or RemoveUserKey of the
// account named id; done is printed after the account's user ID.
int Settled(const std::string& id, qvl::StoreResult result, const qvl::UserRec& stored, const std::string& done,
            const qvl::AuditedChange& audit) {
    switch (result.status) {
    case qvl::StoreStatus::Stored: PrintNote(StoredId(stored) + done); return Noted(kExitOk, audit.Line());
    case qvl::StoreStatus::NotFound: return Refused(kNoSuchUser + Quoted(id));
    case qvl::StoreStatus::LastHolder: return Refused(qvl::kLastHolder);
    case qvl::StoreStatus::IdTaken: return Refused(Sentence(qvl::kIdTaken) + ": " + Quoted(id));
    default: return Noted(Unsettled(result), audit.Line()); // Unchanged: each caller tells why before it comes here
    }
}

int Reset(const Context& ctx) {
    const std::string& id = ctx.invocation.userId;
    qvl::UserRec stored;
    const qvl::ScopedWipe wipe(stored);
    qvl::AuditedChange audit = Audited(ctx, qvl::AuditEvent::PasswordReset, id);
    qvl::UserFile file = FileOf(ctx, audit);
    return Settled(id, qvl::ResetUserPassword(file, id.c_str(), stored), stored,
                   ": the password is the user ID again, to be changed at the next sign-in", audit);
}

int Zero(const Context& ctx, const std::string& id) {
    qvl::UserRec stored;
    const qvl::ScopedWipe wipe(stored);
    const std::int32_t now = qvl::NowTime();
    qvl::AuditedChange audit = Audited(ctx, qvl::AuditEvent::FailuresZeroed, id);
    qvl::UserFile file = FileOf(ctx, audit);
    const qvl::StoreResult result = qvl::ChangeStoredRec(
        file, id.c_str(),
        [now](qvl::UserRec& r) {
            qvl::ZeroFailures(r, now);
            return qvl::Verdict::Store;
        },
        stored);
    return Settled(id, result, stored, ": failed logins zeroed", audit);
}

int Grant(const Context& ctx, const std::string& id) {
    const Invocation& inv = ctx.invocation;
    qvl::UserRec stored;
    const qvl::ScopedWipe wipe(stored);
    qvl::KeyAdd added = qvl::KeyAdd::NoSlot;
    // Added to the record as it is stored now, in its own lowest empty slot.
    qvl::AuditedChange audit = Audited(ctx, qvl::AuditEvent::KeyAdded, id, inv.key);
    qvl::UserFile file = FileOf(ctx, audit);
    const qvl::StoreResult result = qvl::ChangeStoredRec(
        file, id.c_str(),
        [&](qvl::UserRec& r) {
            added = qvl::AddKey(r, inv.key);
            return added == qvl::KeyAdd::Added ? qvl::Verdict::Store : qvl::Verdict::Leave;
        },
        stored);
    if (result.Is(qvl::StoreStatus::Unchanged))
        return Refused(added == qvl::KeyAdd::AlreadyHeld
                           ? Sentence(qvl::kKeyAlreadyHeld) + ": " + Quoted(id) + " holds " + Quoted(inv.key)
                           : Quoted(id) + " holds " + std::to_string(qvl::kKeySlots) + " keys: no key slot is free");
    const int status = Settled(id, result, stored, ": granted " + inv.key, audit);
    if (status == kExitOk) NoteMaintenanceKey(StoredId(stored), inv.key);
    return status;
}

int Revoke(const Context& ctx, const std::string& id) {
    const Invocation& inv = ctx.invocation;
    qvl::UserRec stored;
    const qvl::ScopedWipe wipe(stored);
    // The store tests the last holder under the open of its write.
    qvl::AuditedChange audit = Audited(ctx, qvl::AuditEvent::KeyRemoved, id, inv.key);
    qvl::UserFile file = FileOf(ctx, audit);
    const qvl::StoreResult result = qvl::RemoveUserKey(file, id.c_str(), inv.key.c_str(), stored);
    if (result.Is(qvl::StoreStatus::Unchanged))
        return Refused(Quoted(id) + " does not hold the key " + Quoted(inv.key));
    return Settled(id, result, stored, ": revoked " + Printable(inv.key), audit);
}

int SetEnabled(const Context& ctx, const std::string& id, bool enabled) {
    qvl::UserRec stored;
    const qvl::ScopedWipe wipe(stored);
    qvl::Disabling outcome = qvl::Disabling::AlreadySo;
    qvl::AuditedChange audit =
        Audited(ctx, enabled ? qvl::AuditEvent::AccountEnabled : qvl::AuditEvent::AccountDisabled, id);
    qvl::UserFile file = FileOf(ctx, audit);
    const qvl::StoreResult result = qvl::SetUserEnabled(file, id.c_str(), enabled, outcome, stored);
    if (result.Is(qvl::StoreStatus::Unchanged))
        return Refused(outcome == qvl::Disabling::AlreadySo
                           ? Quoted(id) + (enabled ? " is not disabled" : " is disabled already")
                           : Quoted(id) +
                                 " has a damaged password field, which cannot be marked: reset its password "
                                 "first");
    if (result.Is(qvl::StoreStatus::LastHolder))
        return Refused(Quoted(id) + " is the last enabled account that holds " + qvl::kMaintenanceKey +
                       ": nobody could administer the accounts");
    return Settled(id, result, stored,
                   enabled ? ": enabled; it signs in with its password again"
                           : ": disabled; it can sign in nowhere until enabled, and keeps its keys and history",
                   audit);
}

int Rename(const Context& ctx) {
    const Invocation& inv = ctx.invocation;
    qvl::UserRec stored;
    const qvl::ScopedWipe wipe(stored);
    qvl::AuditedChange audit = Audited(ctx, qvl::AuditEvent::AccountRenamed, inv.userId, inv.newUserId);
    qvl::UserFile file = FileOf(ctx, audit);
    const qvl::StoreResult result = qvl::RenameUserRec(file, inv.userId.c_str(), inv.newUserId.c_str(), stored);
    if (result.Is(qvl::StoreStatus::Unchanged)) return Refused(Quoted(inv.userId) + " has that user ID already");
    if (result.Is(qvl::StoreStatus::IdTaken)) return Refused(Sentence(qvl::kIdTaken) + ": " + Quoted(inv.newUserId));
    return Settled(inv.userId, result, stored, " was " + Printable(inv.userId), audit);
}


// The temporary password of passwd: the next line of standard input after
// the sign-in's, or asked twice on the console.
bool ReadNewPassword(const Invocation& inv, char (&password)[qvl::kPasswordSize + 1], int& status) {
    status = kExitUsage;
    if (inv.passwordStdin || !StdinIsConsole()) {
        if (ReadStdinLine(password, sizeof password)) return true;
        PrintError("the new password could not be read from standard input");
        return false;
    }
    char again[qvl::kPasswordSize + 1];
    const qvl::ScopedWipe wipe(again);
    const std::string prompt = "New password for " + Printable(inv.userId) + ": ";
    if (!ReadConsoleLine(prompt.c_str(), false, password, sizeof password) ||
        !ReadConsoleLine("The same again: ", false, again, sizeof again)) {
        PrintError("the new password could not be read from the console");
        return false;
    }
    if (std::strcmp(password, again) != 0) {
        PrintError("the two passwords differ; nothing was changed");
        return false;
    }
    return true;
}

int Passwd(const Context& ctx) {
    const Invocation& inv = ctx.invocation;
    char password[qvl::kPasswordSize + 1] = {};
    const qvl::ScopedWipe wipePassword(password);
    int status = kExitOk;
    if (inv.random) {
        char generated[qvl::kRandomPasswordChars + 1];
        if (!RandomPassword(generated)) return kExitFileError;
        std::memcpy(password, generated, sizeof generated);
        qvl::WipeBytes(generated, sizeof generated);
    } else {
        if (!ReadNewPassword(inv, password, status)) return status;
        const std::string fault = qvl::TemporaryPasswordFault(password, qvl::ProcessPolicy().minPasswordLength);
        if (!fault.empty()) {
            PrintError("the new password " + fault + "; nothing was changed");
            return kExitUsage;
        }
    }
    qvl::UserRec stored;
    const qvl::ScopedWipe wipe(stored);
    qvl::AuditedChange audit = Audited(ctx, qvl::AuditEvent::PasswordReset, inv.userId, "temporary");
    qvl::UserFile file = FileOf(ctx, audit);
    const qvl::StoreResult result = qvl::SetUserPassword(file, inv.userId.c_str(), password, stored);
    if (!result.Is(qvl::StoreStatus::Stored)) return Settled(inv.userId, result, stored, "", audit);
    // The file is closed: the password is shown only now that it is stored.
    if (inv.random) PrintPassword(qvl::FieldText(stored.userId), password);
    PrintNote(StoredId(stored) + ": a temporary password is set, to be changed at the next sign-in");
    return Noted(kExitOk, audit.Line());
}

// A change of one account, for each account the command names in turn, under
// the one sign-in: every account is told of; a refusal does not stop the
// others, a file that failed or a right withdrawn does (every later one would
// fail the same way). The exit status is the worst of them.
template <class Change>
int ForEachAccount(const Context& ctx, Change&& change) {
    const std::vector<std::string>& ids = ctx.invocation.userIds;
    int worst = kExitOk;
    std::size_t done = 0, tried = 0;
    for (const std::string& id : ids) {
        const int status = change(id);
        ++tried;
        if (status == kExitOk) ++done;
        worst = std::max(worst, status);
        if (status != kExitOk && status != kExitRefused) break;
    }
    // All changed is a confirmation; any account left as it was is an error's news.
    if (ids.size() > 1)
        (done == ids.size() ? PrintNote : PrintError)(std::to_string(done) + " of " + std::to_string(ids.size()) +
                                                      " accounts changed" +
                                                      (tried < ids.size() ? "; the rest not tried" : ""));
    return worst;
}

// ---------------------------------------------------------------------------
// Import
// ---------------------------------------------------------------------------

// The bytes of a file the command reads (what names it in a message, nothing
// says what was not done); false (told) when it cannot be read or is too large.
bool ReadInputFile(const std::string& path, const char* what, const char* nothing, std::string& bytes, int& status) {
    const qvl::UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size)) {
        const DWORD error = GetLastError();
        PrintError(std::string("cannot read ") + what + " " + QuotedPath(path) + ": " + SystemMessage(error) +
                   " (error " + std::to_string(error) + ")");
        status = kExitFileError;
        return false;
    }
    if (size.QuadPart > static_cast<LONGLONG>(kMaxImportBytes)) {
        PrintError(std::string(what) + " " + QuotedPath(path) + " is larger than " +
                   std::to_string(kMaxImportBytes >> 20) + " MiB; " + nothing);
        status = kExitRefused;
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t got = 0;
    while (got < bytes.size()) {
        DWORD n = 0;
        if (!ReadFile(file.get(), bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &n, nullptr) || n == 0) {
            const DWORD error = GetLastError();
            PrintError(std::string("cannot read ") + what + " " + QuotedPath(path) + ": " + SystemMessage(error));
            status = kExitFileError;
            return false;
        }
        got += n;
    }
    return true;
}

// The import file in the code page of the records: a file with a UTF-8 byte
// order mark, or that is UTF-8 throughout, converted a line at a time (true);
// a line that does not convert is left empty and its number noted. Any other
// file is taken to be in the ANSI code page already, as it always was.
bool AnsiFromUtf8Lines(std::string& bytes, std::vector<std::size_t>& unconverted) {
    const bool bom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    if (!bom && !bytes.empty() &&
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0) <=
            0)
        return false; // no UTF-8
    std::string out;
    std::string_view rest(bytes);
    if (bom) rest.remove_prefix(3);
    for (std::size_t number = 1; !rest.empty(); ++number) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        std::string converted;
        if (qvl::Utf8ToAnsiExactly(line, converted))
            out += converted;
        else
            unconverted.push_back(number);
        qvl::WipeBytes(converted.data(), converted.size());
        out += '\n';
    }
    qvl::WipeBytes(bytes.data(), bytes.size());
    bytes.swap(out);
    return true;
}

// Each planned account's user ID and keys as the dialogs would store them; an
// account with one that no dialog could give becomes a wrong line.
void InDialogCase(ImportPlan& plan) {
    std::vector<ImportAccount> kept;
    kept.reserve(plan.accounts.size());
    std::map<std::string, std::size_t> lines; // folded user ID in the dialogs' case -> its line
    for (ImportAccount& a : plan.accounts) {
        std::string id, failed;
        if (qvl::DialogCase(qvl::FieldText(a.rec.userId), id))
            qvl::SetField(a.rec.userId, id);
        else
            failed = "user ID " + Quoted(qvl::FieldText(a.rec.userId));
        for (auto& slot : a.rec.keys) {
            std::string key;
            if (slot[0] == '\0' || !failed.empty()) continue;
            if (qvl::DialogCase(qvl::FieldText(slot), key))
                qvl::SetField(slot, key);
            else
                failed = "key " + Quoted(qvl::FieldText(slot));
        }
        if (failed.empty()) {
            const auto [earlier, fresh] = lines.emplace(qvl::FoldCase(qvl::FieldText(a.rec.userId)), a.line);
            if (fresh) {
                kept.push_back(a);
                continue;
            }
            AddLineError(plan, a.line,
                         "user ID " + Quoted(qvl::FieldText(a.rec.userId)) + " already on line " +
                             std::to_string(earlier->second));
            qvl::WipeBytes(&a.rec, sizeof a.rec);
        } else {
            AddLineError(plan, a.line, failed + " holds a character that no dialog can type in this code page");
            qvl::WipeBytes(&a.rec, sizeof a.rec);
        }
    }
    plan.accounts.swap(kept);
}

int WrongLines(const ImportPlan& plan) {
    for (const ImportError& e : plan.errors) PrintError(e.text);
    if (plan.errorCount > plan.errors.size())
        PrintError("... and " + std::to_string(plan.errorCount - plan.errors.size()) + " more wrong lines");
    return Refused("nothing was imported");
}

int Import(const Context& ctx) {
    const Invocation& inv = ctx.invocation;
    std::string bytes;
    int status = kExitOk;
    if (!ReadInputFile(inv.importPath, "the import file", "nothing was imported", bytes, status)) return status;
    std::vector<std::size_t> unconverted;
    AnsiFromUtf8Lines(bytes, unconverted);
    ImportPlan plan = PlanImport(bytes, qvl::ProcessPolicy().minPasswordLength);
    qvl::WipeBytes(bytes.data(), bytes.size()); // it may hold passwords
    for (std::size_t line : unconverted)
        AddLineError(plan, line, "a character that the ANSI code page lacks (the file is read as UTF-8)");
    InDialogCase(plan);
    std::vector<qvl::UserRec> recs;
    recs.reserve(plan.accounts.size());
    for (const ImportAccount& a : plan.accounts) recs.push_back(a.rec);
    struct Wiped {
        ImportPlan& plan;
        std::vector<qvl::UserRec>& recs;
        ~Wiped() {
            WipePlan(plan);
            if (!recs.empty()) qvl::WipeBytes(recs.data(), recs.size() * sizeof recs[0]);
        }
    } wiped{plan, recs};
    const std::unique_ptr<bool[]> taken(new bool[recs.size() + 1]()); // not vector<bool>: the store wants bool*

    // Every wrong line is named at once, those whose ID is taken among them;
    // the append tests the IDs again under its own open.
    qvl::UserFile file = FileOf(ctx);
    std::size_t updates = 0;
    if (plan.errorCount != 0 || inv.dryRun || inv.update) {
        if (const qvl::StoreResult r = qvl::FindTakenUserIds(file, recs.data(), recs.size(), taken.get()); r.Failed())
            return FailureStatus(r);
        if (inv.update) {
            // An account there already takes its keys from the file; its
            // password is passwd's to set.
            for (std::size_t i = 0; i < recs.size(); ++i) {
                if (!taken[i]) continue;
                ++updates;
                if (plan.accounts[i].passwordGiven)
                    AddLineError(plan, plan.accounts[i].line,
                                 "a password for " + Quoted(qvl::FieldText(recs[i].userId)) +
                                     ", which exists already (passwd sets one)");
            }
        } else {
            AddTakenIds(plan, taken.get());
        }
        if (plan.errorCount != 0) return WrongLines(plan);
        if (inv.dryRun) {
            PrintNote("the import would add " + std::to_string(recs.size() - updates) +
                      (recs.size() - updates == 1 ? " account" : " accounts") +
                      (inv.update ? " and change the keys of " + std::to_string(updates) : std::string()) +
                      "; nothing was written (--dry-run)");
            return kExitOk;
        }
    }
    // Generated passwords for the accounts the file gives none, made before
    // the file is held.
    std::vector<std::array<char, qvl::kRandomPasswordChars + 1>> generated;
    struct WipedPasswords {
        decltype(generated)& g;
        ~WipedPasswords() {
            if (!g.empty()) qvl::WipeBytes(g.data(), g.size() * sizeof g[0]);
        }
    } wipedPasswords{generated};
    if (inv.random) {
        generated.resize(recs.size());
        for (std::size_t i = 0; i < recs.size(); ++i) {
            if (plan.accounts[i].passwordGiven || (inv.update && taken[i])) continue;
            char password[qvl::kRandomPasswordChars + 1];
            if (!RandomPassword(password)) return kExitFileError;
            std::memcpy(generated[i].data(), password, sizeof password);
            qvl::WipeBytes(password, sizeof password);
            qvl::SetField(recs[i].password, generated[i].data());
        }
    }
    // All accounts under one open, the administrator's right tested once
    // under it for every one of them; a line of the trail for each, all in
    // one write.
    std::vector<std::string_view> ids;
    for (const qvl::UserRec& rec : recs) ids.push_back(qvl::FieldText(rec.userId));
    qvl::AuditedChange audit = Audited(ctx, qvl::AuditEvent::AccountsImported, {}, inv.importPath);
    audit.ForEach(ids);
    file.Witness(&audit);
    const qvl::StoreResult result = inv.update ? qvl::ImportUserRecs(file, recs.data(), recs.size(), taken.get())
                                               : qvl::AppendNewUserRecs(file, recs.data(), recs.size(), taken.get());
    switch (result.status) {
    case qvl::StoreStatus::Stored: break;
    case qvl::StoreStatus::IdTaken: AddTakenIds(plan, taken.get()); return WrongLines(plan);
    case qvl::StoreStatus::LastHolder:
        return Refused(std::string("no account that can sign in would hold ") + qvl::kMaintenanceKey +
                       " any more; nothing was imported");
    case qvl::StoreStatus::NotFound:
        return Refused(
            "an account of the file was deleted while the import was made ready; nothing was imported: "
            "run it again");
    default: return Noted(Unsettled(result), audit.Line());
    }
    if (inv.update) {
        updates = static_cast<std::size_t>(std::count(taken.get(), taken.get() + recs.size(), true));
        // Generated passwords are only for the accounts that were added.
        for (std::size_t i = 0; i < generated.size(); ++i)
            if (taken[i]) generated[i][0] = '\0';
    }
    // The file is closed: each generated password shown once, now that it is stored.
    for (std::size_t i = 0; i < generated.size(); ++i)
        if (generated[i][0] != '\0') PrintPassword(qvl::FieldText(plan.accounts[i].rec.userId), generated[i].data());
    const std::size_t added = recs.size() - updates;
    const std::string imported = "imported " + std::to_string(added) + (added == 1 ? " account" : " accounts") +
                                 (inv.update ? "; the keys of " + std::to_string(updates) + " changed" : std::string());
    PrintNote(imported);
    return Noted(kExitOk, audit.Line());
}

} // namespace

namespace {

// One text of the command line that it stores, in the dialogs' case.
bool InDialogCase(std::string& text, const char* what) {
    std::string capitals;
    if (qvl::DialogCase(text, capitals)) {
        text = capitals;
        return true;
    }
    PrintError(std::string(what) + " " + Quoted(text) + " holds a character that no dialog can type in this code page");
    return false;
}

} // namespace

int InDialogCase(Invocation& inv) {
    bool ok = true;
    switch (inv.command) {
    case Command::Add:
        ok = InDialogCase(inv.userId, "user ID");
        for (std::string& key : inv.keys) ok = ok && InDialogCase(key, "key");
        break;
    case Command::Grant: ok = InDialogCase(inv.key, "key"); break;
    case Command::Rename: ok = InDialogCase(inv.newUserId, "new user ID"); break;
    default: break;
    }
    return ok ? kExitOk : kExitUsage;
}

int LoadAccountList(Invocation& inv) {
    std::string bytes;
    int status = kExitOk;
    if (!ReadInputFile(*inv.fromPath, "the --from file", "nothing was done", bytes, status)) return status;
    std::string error;
    if (!ParseIdList(bytes, inv.userIds, error)) {
        PrintError("--from " + QuotedPath(*inv.fromPath) + ": " + error + "; nothing was done");
        return kExitUsage;
    }
    if (inv.userIds.empty()) {
        PrintError("--from " + QuotedPath(*inv.fromPath) + " names no account; nothing was done");
        return kExitUsage;
    }
    inv.userId = inv.userIds.front();
    return kExitOk;
}

int RunCommand(const Context& ctx) {
    switch (ctx.invocation.command) {
    case Command::List: return List(ctx);
    case Command::Show: return Show(ctx);
    case Command::Check: return Check(ctx);
    case Command::Add: return Add(ctx);
    case Command::Delete: return ForEachAccount(ctx, [&](const std::string& id) { return Delete(ctx, id); });
    case Command::Reset: return Reset(ctx);
    case Command::Zero: return ForEachAccount(ctx, [&](const std::string& id) { return Zero(ctx, id); });
    case Command::Grant: return ForEachAccount(ctx, [&](const std::string& id) { return Grant(ctx, id); });
    case Command::Revoke: return ForEachAccount(ctx, [&](const std::string& id) { return Revoke(ctx, id); });
    case Command::Disable:
        return ForEachAccount(ctx, [&](const std::string& id) { return SetEnabled(ctx, id, false); });
    case Command::Enable: return ForEachAccount(ctx, [&](const std::string& id) { return SetEnabled(ctx, id, true); });
    case Command::Passwd: return Passwd(ctx);
    case Command::Rename: return Rename(ctx);
    case Command::Import: return Import(ctx);
    case Command::Audit: return ShowAuditTrail(ctx, qvl::ProcessPolicy().auditLog);
    case Command::Test: return Test(ctx);
    case Command::Help:
    case Command::None: break;
    }
    return kExitUsage;
}

} // namespace qvladm
