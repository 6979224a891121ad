// The operations on the user file's records. Each takes the file through a
// UserFile object: it opens the file (waiting out other holders), does its
// work with reads and writes at the offsets it found, closes the file and
// tells the object's face of a file error; it returns what happened and never
// shows anything itself. A change made for an operator (UserFile::ActFor)
// tests that operator's right under the open of the change.
#pragma once
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

#include "userstore/derived.h"
#include "userstore/disabled.h"
#include "userstore/passwordsteps.h"
#include "userstore/storeresult.h"
#include "userstore/userfile.h"
#include "userstore/userrec.h"
#include "userstore/wipe.h"

namespace qvl {

// Something exists at the path, or the file has just been made holding the
// bootstrap record (UserFile::Create).
inline StoreResult CheckUserFile(UserFile& file) noexcept { return file.Create(); }

// The account userId as stored (AccountSieve's rule: the first record whose ID
// matches, ignoring the case of A to Z): Found with rec filled, or NotFound
// once every record was read. A text that no account may have (empty, or
// longer than 10 characters) is NotFound without a read.
StoreResult FindUserRec(UserFile& file, const char* userId, UserRec& rec) noexcept;

// Hands every whole record of the file, in file order and unscrambled, to
// visit(rec, context), under one open: Found once all were read, up to the
// file's length, which `length` receives (a trailing piece shorter than a
// record is no record and is not handed on). An exception from visit passes
// through, the file closed, the record wiped.
StoreResult ScanUserRecs(UserFile& file, FileAccess access, void (*visit)(const UserRec& rec, void* context),
                         void* context, std::uint64_t& length);

template <class Visit>
StoreResult ScanUserRecs(UserFile& file, FileAccess access, Visit&& visit, std::uint64_t& length) {
    using Target = std::remove_reference_t<Visit>; // const for a const visitor: cast back as it was
    return ScanUserRecs(
        file, access, [](const UserRec& rec, void* v) { (*static_cast<Target*>(v))(rec); },
        const_cast<void*>(static_cast<const void*>(&visit)), length);
}

// What a change tells ChangeStoredRec about the record it was handed.
enum class Verdict {
    Store, // write the record back as the change left it
    Leave, // write nothing: the file stays as it is
};

// Applies change(rec, context) to the stored record of userId as it is at
// this moment and stores it, under one exclusive open, so that a change
// another process stored since the caller read the record is kept. Stored,
// Unchanged (Leave), NotFound, or the open's or the write's failure.
// `stored` receives the record as stored (the caller wipes it).
StoreResult ChangeStoredRec(UserFile& file, const char* userId, Verdict (*change)(UserRec& rec, void* context),
                            void* context, UserRec& stored) noexcept;

template <class Change>
StoreResult ChangeStoredRec(UserFile& file, const char* userId, Change&& change, UserRec& stored) noexcept {
    using Target = std::remove_reference_t<Change>;
    static_assert(std::is_same_v<decltype(change(stored)), Verdict>, "a change says whether to store");
    return ChangeStoredRec(
        file, userId, [](UserRec& rec, void* c) { return (*static_cast<Target*>(c))(rec); },
        const_cast<void*>(static_cast<const void*>(&change)), stored);
}

// A change made by rules that take password steps (a sign-in, a password
// change, a reset): settle(rec, steps) settles the record by them, and
// decide(rec) -> Verdict, called once, under the open, for the run that
// counts, says whether to store it (and may tell a witness). Derivations take
// a good part of a second each, and every other program waits while the file
// is held, so none is made under the open: the rules first run there with
// steps that need none (TextSteps), which settles every record of texts while
// passwords are stored as text, in one open as before. When a step needs a
// derivation, nothing is written; the rules run on the record as read, while
// the file is not held, making each derivation; and then once more under a
// new open, on the record as stored, from what they found (ReplayedSteps), as
// long as its passwords are still those. When another program keeps changing
// them, the last try derives under the open. A derivation that fails is a
// FileError (kDerivationFailed), told. `stored` as for ChangeStoredRec.
template <class Settle, class Decide>
StoreResult ChangeByRules(UserFile& file, const char* userId, Settle&& settle, Decide&& decide,
                          UserRec& stored) noexcept {
    static_assert(std::is_same_v<decltype(decide(stored)), Verdict>, "a change says whether to store");
    const PasswordPolicy policy = file.Passwords();
    UserRec seen;
    const ScopedWipe wipeSeen(seen);
    bool derive = false;
    StoreResult r = ChangeStoredRec(
        file, userId,
        [&](UserRec& rec) {
            seen = rec;
            TextSteps steps(policy.protect);
            settle(rec, static_cast<PasswordSteps&>(steps));
            derive = steps.NeedsDerivation();
            return derive ? Verdict::Leave : decide(rec);
        },
        stored);
    constexpr int kTries = 3;
    for (int attempt = 1; derive; ++attempt) {
        const bool last = attempt == kTries;
        RecordedSteps recorded(policy.protect, *policy.deriver);
        if (!last) {
            UserRec work = seen;
            const ScopedWipe wipeWork(work);
            settle(work, static_cast<PasswordSteps&>(recorded));
            if (recorded.Failed()) return file.Finish(FileErrorResult(kDerivationFailed));
        }
        derive = false;
        bool failed = false;
        r = ChangeStoredRec(
            file, userId,
            [&](UserRec& rec) {
                if (last) {
                    settle(rec, static_cast<PasswordSteps&>(recorded));
                    failed = recorded.Failed();
                    return failed ? Verdict::Leave : decide(rec);
                }
                if (SamePasswordFields(rec, seen)) {
                    UserRec before = rec;
                    const ScopedWipe wipeBefore(before);
                    ReplayedSteps replay(recorded);
                    settle(rec, static_cast<PasswordSteps&>(replay));
                    if (!replay.Refused()) return decide(rec);
                    rec = before;
                }
                seen = rec; // worked out on other passwords: again, on these
                derive = true;
                return Verdict::Leave;
            },
            stored);
        if (failed) return file.Finish(FileErrorResult(kDerivationFailed));
    }
    return r;
}

// An administrator's reset of the stored record of userId: its password is
// its user ID again, to be changed at the next sign-in (ResetPassword), stored
// derived, the two before it taken up, when the file's policy protects
// passwords.
StoreResult ResetUserPassword(UserFile& file, const char* userId, UserRec& stored) noexcept;

// The same with a temporary password the administrator chose (1 to 10
// characters; SetTemporaryPassword): stored as the file's policy says, to be
// changed at the next sign-in.
StoreResult SetUserPassword(UserFile& file, const char* userId, std::string_view password, UserRec& stored) noexcept;

// Disables (enabled false) or enables the account userId (DisablePassword,
// EnablePassword): Stored, Unchanged with `outcome` saying why (disabled or
// enabled already, or a damaged password field that cannot be marked), or
// LastHolder: an account that holds "USER MAINTENANCE" is disabled only while
// another account that can sign in holds it as stored now, tested under the
// same open as the write. When the file's policy protects passwords, a
// password still held as text is taken up before it is put aside (and its
// history with it), as ChangeByRules takes passwords up. `stored` as for
// ChangeStoredRec.
StoreResult SetUserEnabled(UserFile& file, const char* userId, bool enabled, Disabling& outcome,
                           UserRec& stored) noexcept;

// Gives the account oldId the user ID newId (as New User takes one): IdTaken
// when another account has newId (ignoring the case of A to Z), Unchanged
// when the account has it already. Every record of oldId is renamed, so that
// no leftover copy of it (an earlier release's stopped delete left some)
// becomes the account oldId in its place. `stored` as for ChangeStoredRec.
StoreResult RenameUserRec(UserFile& file, const char* oldId, const char* newId, UserRec& stored) noexcept;

// Empties the first slot of the stored record of userId that holds key (its
// first byte only; no other slot moves): Unchanged when none does.
// "USER MAINTENANCE" is removed only while an account other than userId holds
// it as stored now, tested under the same open as the write, so that two
// administrators can never leave the file without one (LastHolder). `stored`
// as for ChangeStoredRec.
StoreResult RemoveUserKey(UserFile& file, const char* userId, const char* key, UserRec& stored) noexcept;

// Removes the account userId (KeyHolder when it holds USER MAINTENANCE):
// every record of that ID goes, in one pass that moves every later record
// down in order; the file loses their length. Like every change it is whole
// or not at all: a delete that stops part-way, or is cut by the power, leaves
// the file as it was. The file is cut only once every byte up to its end has
// been read.
StoreResult DeleteUserRec(UserFile& file, const char* userId) noexcept;

// Adds new accounts after the last whole record, all of them or none, under
// one exclusive open: Stored, or IdTaken when a user ID is taken, by a stored
// record or by an earlier one of the batch (ignoring the case of A to Z);
// taken[i] (count entries) tells which are. A write that stops part-way, or a
// power cut, leaves the file as it was. When the file's policy protects
// passwords, the records' passwords are derived first, in place (the caller
// then holds what was stored), while the file is not held.
StoreResult AppendNewUserRecs(UserFile& file, UserRec* recs, std::size_t count, bool* taken) noexcept;

// The same, where a record of the batch whose user ID an account has already
// updates that account instead: it takes the batch record's keys, every slot
// as the record has it, and keeps its password, history and times. existing[i]
// (count entries) receives which did. All of it or none, under one exclusive
// open: Stored; IdTaken for a user ID twice in the batch (existing marks it);
// LastHolder when no account that can sign in (enabled, its user ID one a
// dialog can type) would hold "USER MAINTENANCE" afterwards; NotFound when an
// account of the batch was found by a first look and has gone since (its
// password was not made ready for a new account): nothing is written then.
// Passwords of the new accounts are derived as AppendNewUserRecs derives
// them, after that first look and before the file is held.
StoreResult ImportUserRecs(UserFile& file, UserRec* recs, std::size_t count, bool* existing) noexcept;

// The same test of the user IDs alone, reading only (Found), for a caller
// that wants to name every taken ID before it tries an append (which tests
// them again).
StoreResult FindTakenUserIds(UserFile& file, const UserRec* recs, std::size_t count, bool* taken) noexcept;

// Whether an account other than userId holds "USER MAINTENANCE" now: Found
// when one does, NotFound when none does.
StoreResult FindOtherMaintenanceHolder(UserFile& file, const char* userId) noexcept;

} // namespace qvl
