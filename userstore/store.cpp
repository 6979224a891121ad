#include "userstore/store.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "userstore/accounts.h"
#include "userstore/adminrules.h"
#include "userstore/codepage.h"
#include "userstore/derived.h"
#include "userstore/disabled.h"
#include "userstore/holders.h"
#include "userstore/keylist.h"
#include "userstore/recordblocks.h"
#include "userstore/scan.h"
#include "userstore/text.h"
#include "userstore/wipe.h"

namespace qvl {
namespace {

constexpr std::uint64_t kRecSize = kUserRecSize;

// The account userId in the open file: Found with the record and its offset,
// NotFound once every record was read, or the read's failure. Only the IDs'
// bytes are unscrambled until one matches.
StoreResult FindAccountIn(UserFile& file, std::string_view userId, UserRec& rec, std::uint64_t& at) noexcept {
    if (!CanBeUserId(userId)) return {StoreStatus::NotFound};
    RecordBlocks blocks(file, 0);
    while (const std::size_t n = blocks.Next()) {
        const std::size_t i = FindStoredRec(blocks.Bytes(), n, userId);
        if (i == kNoRecord) continue;
        LoadStoredRec(blocks.Bytes(), i, rec);
        at = blocks.Offset() + i * kRecSize;
        return {StoreStatus::Found};
    }
    return blocks.AtEnd() ? StoreResult{StoreStatus::NotFound} : blocks.Result();
}

// A scrambled copy of the record at offset; the caller's record stays as it is.
StoreResult WriteRecAt(UserFile& file, std::uint64_t at, const UserRec& rec) noexcept {
    UserRec copy = rec;
    const ScopedWipe wipe(copy);
    ScrambleUserRec(copy);
    return file.Write(at, &copy, sizeof copy);
}

// Calls visit(const UserRec&) -> bool for every whole record of the open
// file, in file order, until it returns false: Found when it stopped or every
// record was read, else the read's failure. The records handed over are wiped
// afterwards, also when visit throws (which passes on to the caller).
template <class Visit>
StoreResult ForEachRec(UserFile& file, Visit&& visit) {
    RecordBlocks blocks(file, 0);
    UserRec rec;
    const ScopedWipe wipe(rec);
    while (const std::size_t n = blocks.Next()) {
        for (std::size_t i = 0; i < n; ++i) {
            LoadStoredRec(blocks.Bytes(), i, rec);
            if (!visit(static_cast<const UserRec&>(rec))) return {StoreStatus::Found};
        }
    }
    return blocks.AtEnd() ? StoreResult{StoreStatus::Found} : blocks.Result();
}

// Whether the operator's account, as stored now, may still administer: it
// holds USER MAINTENANCE and is not disabled.
bool MayAdminister(const UserRec& op) noexcept { return FindKeySlot(op, kMaintenanceKey) >= 0 && !IsDisabled(op); }

// Opens the file for a change. For a change made for an operator it then
// tests, under this same open, that the operator's account exists and may
// administer: another administrator may have taken the key away, or the
// account, or disabled it, since the operator signed in.
StoreResult OpenForChange(UserFile& file) noexcept {
    StoreResult r = file.Open(FileAccess::ReadWrite);
    if (r.Failed() || file.Operator()[0] == '\0') return r;
    UserRec op;
    const ScopedWipe wipe(op);
    std::uint64_t at = 0;
    r = FindAccountIn(file, file.Operator(), op, at);
    if (r.Is(StoreStatus::NotFound) || (r.Is(StoreStatus::Found) && !MayAdminister(op)))
        return {StoreStatus::NotPermitted};
    return r;
}

// Found when an account other than userId holds "USER MAINTENANCE" in the
// open file, NotFound when none does.
StoreResult OtherMaintenanceHolderIn(UserFile& file, const char* userId) noexcept {
    try {
        OtherHolderSearch search(userId, kMaintenanceKey, DialogCanType);
        const StoreResult r = ForEachRec(file, [&](const UserRec& rec) {
            return !search.Add(rec); // the first other holder settles it
        });
        if (r.Failed()) return r;
        return {search.Found() ? StoreStatus::Found : StoreStatus::NotFound};
    } catch (...) { // memory for the IDs: no answer, rather than a wrong one
        return FileErrorResult(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// Marks each record of the batch whose user ID a stored account or an earlier
// record of the batch has (ignoring the case of A to Z), or that no account
// can have: Found once every stored record was read.
StoreResult MarkTakenIn(UserFile& file, const UserRec* recs, std::size_t count, bool* taken) noexcept {
    try {
        std::vector<std::pair<std::string, std::size_t>> batch; // folded ID, index; sorted
        batch.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view id = FieldText(recs[i].userId);
            taken[i] = !CanBeUserId(id); // no account can have it, so no account may get it
            batch.emplace_back(FoldCase(id), i);
        }
        std::sort(batch.begin(), batch.end());
        for (std::size_t k = 1; k < batch.size(); ++k)
            if (batch[k].first == batch[k - 1].first) taken[batch[k].second] = true;

        return ForEachRec(file, [&](const UserRec& rec) {
            const std::string_view id = FieldText(rec.userId);
            if (!CanBeUserId(id)) return true;
            const std::string folded = FoldCase(id);
            auto at = std::lower_bound(batch.begin(), batch.end(), std::pair<std::string, std::size_t>(folded, 0));
            for (; at != batch.end() && at->first == folded; ++at) taken[at->second] = true;
            return true;
        });
    } catch (...) { // memory for the IDs: refuse rather than risk a duplicate
        return FileErrorResult(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// The change of one record in its place.
StoreResult RewriteRecAt(UserFile& file, std::uint64_t at, const UserRec& rec) noexcept {
    const StoreResult r = file.BeginChange({at, kRecSize}, file.Length());
    return r.Failed() ? r : WriteRecAt(file, at, rec);
}

// Delete reads the file once. One pass finds the operator's account (for
// a change made for an operator) and the account to delete, and keeps every
// byte from that account to the end in memory as it goes, for the journal
// to save and for the records to be moved down: the file's tail would
// otherwise be read twice more, once into the journal and once to move it,
// each read a round trip on a share. A tail longer than kMaxHeldTail is not
// kept (the pass then ends once both accounts are found) and is read again.
class DeletePass {
public:
    static constexpr std::uint64_t kMaxHeldTail = 32u << 20; // 83,886 records

    DeletePass(UserFile& file, std::string_view userId) noexcept
        : file_(file), userId_(userId), operator_(file.Operator()), operatorDone_(operator_.empty()) {}
    ~DeletePass() {
        if (!tail_) return;
        WipeBytes(tail_, size_); // the records it held are only scrambled
        std::free(tail_);
    }
    DeletePass(const DeletePass&) = delete;
    DeletePass& operator=(const DeletePass&) = delete;

    // Found once both accounts are known and, when kept, the tail is read;
    // NotPermitted when the operator has no account holding USER
    // MAINTENANCE; NotFound when the account is not there; or the read's
    // failure.
    StoreResult Read() noexcept {
        RecordBlocks blocks(file_, 0);
        bool stopped = false;
        while (const std::size_t n = blocks.Next()) {
            if (!operatorDone_ && Look(blocks, n, operator_, op_, opAt_)) {
                operatorDone_ = true;
                if (!MayAdminister(op_)) return {StoreStatus::NotPermitted};
            }
            if (!found_ && Look(blocks, n, userId_, account_, first_)) {
                found_ = true;
                const std::uint64_t tail = file_.Length() - first_;
                if (tail <= kMaxHeldTail) {
                    size_ = static_cast<std::size_t>(tail);
                    tail_ = static_cast<unsigned char*>(std::malloc(size_));
                }
            }
            if (tail_) Keep(blocks, n);
            if (operatorDone_ && found_ && !tail_) {
                stopped = true;
                break;
            }
        }
        if (!stopped && !blocks.AtEnd()) return blocks.Result();
        if (!operatorDone_) return {StoreStatus::NotPermitted};
        if (!found_) return {StoreStatus::NotFound};
        // A trailing piece shorter than a record is no record of a block,
        // but the journal saves it too.
        if (tail_ && held_ < size_) {
            const StoreResult r = file_.Read(first_ + held_, tail_ + held_, size_ - held_);
            if (r.Failed()) return r;
            held_ = size_;
        }
        return {StoreStatus::Found};
    }

    const UserRec& Account() const noexcept { return account_; }
    std::uint64_t First() const noexcept { return first_; }
    HeldBytes Tail() const noexcept { return tail_ ? HeldBytes{first_, tail_, held_} : HeldBytes{}; }
    unsigned char* TailBytes() noexcept { return tail_; }

private:
    // The first record of `id` in the block just read, unscrambled into rec.
    static bool Look(RecordBlocks& blocks, std::size_t n, std::string_view id, UserRec& rec,
                     std::uint64_t& at) noexcept {
        if (!CanBeUserId(id)) return false;
        const std::size_t i = FindStoredRec(blocks.Bytes(), n, id);
        if (i == kNoRecord) return false;
        LoadStoredRec(blocks.Bytes(), i, rec);
        at = blocks.Offset() + i * kRecSize;
        return true;
    }

    // The block's records from the deleted account on.
    void Keep(RecordBlocks& blocks, std::size_t n) noexcept {
        const std::uint64_t from = std::max(blocks.Offset(), first_);
        const std::uint64_t end = blocks.Offset() + n * kRecSize;
        const std::size_t bytes = static_cast<std::size_t>(end - from);
        std::memcpy(tail_ + held_, blocks.Bytes() + (from - blocks.Offset()), bytes);
        held_ += bytes;
    }

    UserFile& file_;
    std::string_view userId_, operator_;
    bool operatorDone_, found_ = false;
    UserRec op_{}, account_{};
    const ScopedWipe wipeOp_{op_}, wipeAccount_{account_};
    std::uint64_t opAt_ = 0, first_ = 0; // the operator's offset is not needed
    unsigned char* tail_ = nullptr;
    std::size_t size_ = 0, held_ = 0;
};

// Moved records are written at most this many bytes at a time, as they are read.
constexpr std::size_t kWriteBytes = RecordBlocks::kRecordsPerBlock * kRecSize;

} // namespace

StoreResult FindUserRec(UserFile& file, const char* userId, UserRec& rec) noexcept {
    StoreResult r = file.Open(FileAccess::ReadWrite);
    if (!r.Is(StoreStatus::Found)) return file.Finish(r);
    std::uint64_t at = 0;
    return file.Finish(FindAccountIn(file, userId, rec, at));
}

StoreResult ScanUserRecs(UserFile& file, FileAccess access, void (*visit)(const UserRec& rec, void* context),
                         void* context, std::uint64_t& length) {
    length = 0;
    const StoreResult r = file.Open(access);
    if (!r.Is(StoreStatus::Found)) return file.Finish(r);
    StoreResult seen;
    try {
        seen = ForEachRec(file, [&](const UserRec& rec) {
            visit(rec, context);
            return true;
        });
    } catch (...) {
        file.Close();
        throw;
    }
    if (!seen.Failed()) length = file.Length();
    return file.Finish(seen);
}

StoreResult ChangeStoredRec(UserFile& file, const char* userId, Verdict (*change)(UserRec& rec, void* context),
                            void* context, UserRec& stored) noexcept {
    StoreResult r = OpenForChange(file);
    if (!r.Is(StoreStatus::Found)) return file.Finish(r);
    std::uint64_t at = 0;
    r = FindAccountIn(file, userId, stored, at);
    if (!r.Is(StoreStatus::Found)) return file.Finish(r);
    if (change(stored, context) == Verdict::Leave) return file.Finish({StoreStatus::Unchanged});
    return file.Finish(RewriteRecAt(file, at, stored));
}

StoreResult ResetUserPassword(UserFile& file, const char* userId, UserRec& stored) noexcept {
    bool reset = false;
    return ChangeByRules(
        file, userId, [&](UserRec& r, PasswordSteps& steps) { reset = ResetPassword(r, steps); },
        [&](UserRec&) { return reset ? Verdict::Store : Verdict::Leave; }, stored);
}

StoreResult SetUserPassword(UserFile& file, const char* userId, std::string_view password, UserRec& stored) noexcept {
    bool set = false;
    return ChangeByRules(
        file, userId, [&](UserRec& r, PasswordSteps& steps) { set = SetTemporaryPassword(r, password, steps); },
        [&](UserRec&) { return set ? Verdict::Store : Verdict::Leave; }, stored);
}

StoreResult SetUserEnabled(UserFile& file, const char* userId, bool enabled, Disabling& outcome,
                           UserRec& stored) noexcept {
    StoreResult holders{StoreStatus::Found};
    bool lastHolder = false;
    const StoreResult r = ChangeByRules(
        file, userId,
        [&](UserRec& rec, PasswordSteps& steps) {
            outcome = Disabling::AlreadySo;
            if (enabled) {
                outcome = EnablePassword(rec.password);
                return;
            }
            // Put aside as the passwords are stored: with passwords protected,
            // a text is taken up first, so that nothing readable stays behind
            // the mark; its history with it.
            if (IsDisabled(rec)) return;
            if (!steps.TakeUp(rec.password) || !steps.TakeUp(rec.oldPasswords[0]) || !steps.TakeUp(rec.oldPasswords[1]))
                return;
            outcome = DisablePassword(rec.password);
        },
        [&](UserRec& rec) {
            if (outcome != Disabling::Done) return Verdict::Leave;
            if (!enabled && FindKeySlot(rec, kMaintenanceKey) >= 0) {
                holders = OtherMaintenanceHolderIn(file, userId); // under the same open as the write
                lastHolder = holders.Is(StoreStatus::NotFound);
                if (holders.Failed() || lastHolder) return Verdict::Leave;
            }
            return Verdict::Store;
        },
        stored);
    if (holders.Failed()) return file.Finish(holders); // told, the file closed already
    if (lastHolder && r.Is(StoreStatus::Unchanged)) return {StoreStatus::LastHolder};
    return r;
}

StoreResult RenameUserRec(UserFile& file, const char* oldId, const char* newId, UserRec& stored) noexcept {
    StoreResult r = OpenForChange(file);
    if (!r.Is(StoreStatus::Found)) return file.Finish(r);
    std::uint64_t at = 0;
    r = FindAccountIn(file, oldId, stored, at);
    if (!r.Is(StoreStatus::Found)) return file.Finish(r);
    if (FieldText(stored.userId) == std::string_view(newId)) return file.Finish({StoreStatus::Unchanged});
    if (!SameText(oldId, newId)) {
        UserRec other;
        const ScopedWipe wipeOther(other);
        std::uint64_t otherAt = 0;
        r = FindAccountIn(file, newId, other, otherAt);
        if (r.Failed()) return file.Finish(r);
        if (r.Is(StoreStatus::Found)) return file.Finish({StoreStatus::IdTaken});
    }
    // The offsets of every record of oldId, the first among them.
    std::vector<std::uint64_t> copies;
    try {
        std::uint64_t offset = 0;
        r = ForEachRec(file, [&](const UserRec& rec) {
            if (SameText(FieldText(rec.userId), oldId)) copies.push_back(offset);
            offset += kRecSize;
            return true;
        });
    } catch (...) { // memory for the offsets: no rename, rather than half of one
        return file.Finish(FileErrorResult(ERROR_NOT_ENOUGH_MEMORY));
    }
    if (r.Failed()) return file.Finish(r);
    r = file.BeginChange({at, copies.back() + kRecSize - at}, file.Length());
    UserRec copy;
    const ScopedWipe wipeCopy(copy);
    for (std::uint64_t offset : copies) {
        if (r.Failed()) break;
        if (offset == at) {
            SetField(stored.userId, newId);
            r = WriteRecAt(file, at, stored);
            continue;
        }
        r = file.Read(offset, &copy, sizeof copy);
        if (r.Failed()) break;
        ScrambleUserRec(copy);
        SetField(copy.userId, newId);
        r = WriteRecAt(file, offset, copy);
    }
    return file.Finish(r.Failed() ? r : StoreResult{StoreStatus::Stored});
}

StoreResult RemoveUserKey(UserFile& file, const char* userId, const char* key, UserRec& stored) noexcept {
    StoreResult r = OpenForChange(file);
    if (!r.Is(StoreStatus::Found)) return file.Finish(r);
    std::uint64_t at = 0;
    r = FindAccountIn(file, userId, stored, at);
    if (!r.Is(StoreStatus::Found)) return file.Finish(r);
    const int slot = FindKeySlot(stored, key);
    if (slot < 0) return file.Finish({StoreStatus::Unchanged}); // not held (any more): nothing to remove
    if (SameText(FieldText(stored.keys[slot]), kMaintenanceKey)) {
        r = OtherMaintenanceHolderIn(file, userId);
        if (r.Failed()) return file.Finish(r);
        if (r.Is(StoreStatus::NotFound)) return file.Finish({StoreStatus::LastHolder});
    }
    stored.keys[slot][0] = '\0'; // the rest of the slot stays; no other slot moves
    return file.Finish(RewriteRecAt(file, at, stored));
}

StoreResult DeleteUserRec(UserFile& file, const char* userId) noexcept {
    StoreResult r = file.Open(FileAccess::ReadWrite);
    if (!r.Is(StoreStatus::Found)) return file.Finish(r);
    DeletePass pass(file, userId);
    r = pass.Read();
    if (!r.Is(StoreStatus::Found)) return file.Finish(r);
    const std::uint64_t first = pass.First();
    // Some account must always be able to administer the others.
    if (FindKeySlot(pass.Account(), kMaintenanceKey) >= 0) return file.Finish({StoreStatus::KeyHolder});
    // Every write lies behind the deleted record, and the file loses at
    // least that record: all of it from there on is saved first, from the
    // bytes the pass kept where it could keep them.
    r = file.BeginChange({first, file.Length() - first}, first, pass.Tail());
    if (r.Failed()) return file.Finish(r);

    // Close the gap front to back: the records behind the deleted one move
    // down over it and over records already moved, every copy of the deleted
    // account (an earlier release's stopped delete left them) dropped on the
    // way. Records are written below where they were read, each before its
    // old place is overwritten.
    if (pass.Tail().bytes) {
        const std::size_t kept = CompactStoredRecs(pass.TailBytes(), pass.Tail().n / kRecSize, userId);
        const std::size_t bytes = kept * kRecSize;
        for (std::size_t done = 0; done < bytes && !r.Failed();) {
            const std::size_t n = std::min(bytes - done, kWriteBytes);
            r = file.Write(first + done, pass.TailBytes() + done, n);
            done += n;
        }
        if (r.Failed()) return file.Finish(r);
        return file.Finish(file.SetLength(first + bytes));
    }
    // A tail too long to keep is read again, a block at a time.
    std::uint64_t writeAt = first;
    RecordBlocks blocks(file, first + kRecSize);
    while (const std::size_t n = blocks.Next()) {
        const std::size_t kept = CompactStoredRecs(blocks.Bytes(), n, userId);
        r = file.Write(writeAt, blocks.Bytes(), kept * kRecSize);
        if (r.Failed()) return file.Finish(r);
        writeAt += kept * kRecSize;
    }
    // Behind writeAt lie only old copies of moved records, the deleted
    // account's and perhaps a piece shorter than a record. Cut only when the
    // whole file was read: a read error earlier would cut off accounts.
    if (!blocks.AtEnd()) return file.Finish(blocks.Result());
    return file.Finish(file.SetLength(writeAt));
}

// Writes count records from `start` on, inside the change begun, in blocks as
// large as the largest read (as Delete writes what it moves): a write per
// record would be a round trip to a file server for each, with the file held
// all the while. rec(i) gives the i-th.
template <class RecAt>
StoreResult WriteInBlocks(UserFile& file, std::uint64_t start, std::size_t count, RecAt&& rec) noexcept {
    const std::size_t perWrite = std::min(count, RecordBlocks::kRecordsPerBlock);
    if (perWrite == 0) return {StoreStatus::Stored};
    const std::unique_ptr<UserRec[]> block(new (std::nothrow) UserRec[perWrite]);
    if (!block) return FileErrorResult(ERROR_NOT_ENOUGH_MEMORY);
    StoreResult r{StoreStatus::Stored};
    for (std::size_t i = 0; i < count && !r.Failed(); i += perWrite) {
        const std::size_t n = std::min(perWrite, count - i);
        for (std::size_t k = 0; k < n; ++k) {
            block[k] = rec(i + k);
            ScrambleUserRec(block[k]);
        }
        r = file.Write(start + i * kRecSize, block.get(), n * kRecSize);
    }
    WipeBytes(block.get(), perWrite * sizeof(UserRec));
    return r;
}

StoreResult AppendNewUserRecs(UserFile& file, UserRec* recs, std::size_t count, bool* taken) noexcept {
    if (file.Passwords().protect) {
        // The derivations, a good part of a second each, are made while the
        // file is not held, and only for a batch whose IDs are free now.
        StoreResult r = FindTakenUserIds(file, recs, count, taken);
        if (r.Failed()) return r;
        if (std::find(taken, taken + count, true) != taken + count) return {StoreStatus::IdTaken};
        for (std::size_t i = 0; i < count; ++i)
            if (!TakeUpPasswords(recs[i], *file.Passwords().deriver))
                return file.Finish(FileErrorResult(kDerivationFailed));
    }
    StoreResult r = OpenForChange(file);
    if (!r.Is(StoreStatus::Found)) return file.Finish(r);
    r = MarkTakenIn(file, recs, count, taken);
    if (r.Failed()) return file.Finish(r);
    if (std::find(taken, taken + count, true) != taken + count) return file.Finish({StoreStatus::IdTaken});

    // The records go after the last whole record, over a trailing piece
    // shorter than a record (writing behind it would leave every new record
    // straddling two slots). The journal keeps that piece: a write that stops
    // part-way is undone, the piece put back, and no account of the batch
    // is left behind.
    const std::uint64_t end = file.Length();
    const std::uint64_t start = end - end % kRecSize;
    r = file.BeginChange({start, count * kRecSize}, start + count * kRecSize);
    if (!r.Failed()) r = WriteInBlocks(file, start, count, [&](std::size_t i) -> const UserRec& { return recs[i]; });
    return file.Finish(r.Failed() ? r : StoreResult{StoreStatus::Stored});
}

StoreResult ImportUserRecs(UserFile& file, UserRec* recs, std::size_t count, bool* existing) noexcept {
    try {
        // The batch's IDs, folded and sorted, each once.
        std::vector<std::pair<std::string, std::size_t>> batch;
        batch.reserve(count);
        for (std::size_t i = 0; i < count; ++i) batch.emplace_back(FoldCase(FieldText(recs[i].userId)), i);
        std::sort(batch.begin(), batch.end());
        bool twice = false;
        for (std::size_t i = 0; i < count; ++i) existing[i] = false;
        for (std::size_t k = 1; k < batch.size(); ++k)
            if (batch[k].first == batch[k - 1].first) existing[batch[k].second] = twice = true;
        if (twice) return {StoreStatus::IdTaken};

        // Which are there now; the new ones' passwords derived while the file
        // is not held.
        std::vector<bool> seenFirst(count, false);
        StoreResult r = FindTakenUserIds(file, recs, count, existing);
        if (r.Failed()) return r;
        for (std::size_t i = 0; i < count; ++i) {
            seenFirst[i] = existing[i];
            if (file.Passwords().protect && !existing[i] && !TakeUpPasswords(recs[i], *file.Passwords().deriver))
                return file.Finish(FileErrorResult(kDerivationFailed));
        }

        r = OpenForChange(file);
        if (!r.Is(StoreStatus::Found)) return file.Finish(r);
        // Every account: where it is, and whether it holds the key afterwards
        // and can sign in.
        AccountSieve sieve;
        std::vector<std::uint64_t> at(count, 0);
        std::vector<UserRec> updated(count);
        struct Wiped {
            std::vector<UserRec>& recs;
            ~Wiped() { WipeBytes(recs.data(), recs.size() * sizeof(UserRec)); }
        } wipeUpdated{updated};
        bool holder = false;
        std::uint64_t offset = 0;
        r = ForEachRec(file, [&](const UserRec& rec) {
            const std::uint64_t here = offset;
            offset += kRecSize;
            if (!sieve.IsAccount(rec)) return true;
            const std::string_view id = FieldText(rec.userId);
            const UserRec* after = &rec;
            if (CanBeUserId(id)) {
                const std::string folded = FoldCase(id);
                const auto found =
                    std::lower_bound(batch.begin(), batch.end(), std::pair<std::string, std::size_t>(folded, 0));
                if (found != batch.end() && found->first == folded) {
                    const std::size_t i = found->second;
                    existing[i] = true;
                    at[i] = here;
                    updated[i] = rec;
                    std::memcpy(updated[i].keys, recs[i].keys, sizeof rec.keys);
                    after = &updated[i];
                }
            }
            if (FindKeySlot(*after, kMaintenanceKey) >= 0 && !IsDisabled(*after) && DialogCanType(id)) holder = true;
            return true;
        });
        if (r.Failed()) return file.Finish(r);
        std::vector<std::size_t> fresh; // the new accounts, in batch order
        std::uint64_t first = file.Length();
        for (std::size_t i = 0; i < count; ++i) {
            if (existing[i]) {
                first = std::min(first, at[i]);
                continue;
            }
            if (seenFirst[i]) return file.Finish({StoreStatus::NotFound});
            fresh.push_back(i);
            if (FindKeySlot(recs[i], kMaintenanceKey) >= 0 && DialogCanType(FieldText(recs[i].userId))) holder = true;
        }
        if (!holder) return file.Finish({StoreStatus::LastHolder});

        const std::uint64_t end = file.Length();
        const std::uint64_t start = end - end % kRecSize;
        first = std::min(first, start);
        const std::uint64_t finalLength = start + fresh.size() * kRecSize;
        r = file.BeginChange({first, finalLength - first}, finalLength);
        for (std::size_t i = 0; i < count && !r.Failed(); ++i)
            if (existing[i]) r = WriteRecAt(file, at[i], updated[i]);
        if (!r.Failed())
            r = WriteInBlocks(file, start, fresh.size(),
                              [&](std::size_t k) -> const UserRec& { return recs[fresh[k]]; });
        return file.Finish(r.Failed() ? r : StoreResult{StoreStatus::Stored});
    } catch (...) { // memory for the IDs: nothing written, rather than half of it
        return file.Finish(FileErrorResult(ERROR_NOT_ENOUGH_MEMORY));
    }
}

StoreResult FindTakenUserIds(UserFile& file, const UserRec* recs, std::size_t count, bool* taken) noexcept {
    const StoreResult r = file.Open(FileAccess::Read);
    if (!r.Is(StoreStatus::Found)) return file.Finish(r);
    return file.Finish(MarkTakenIn(file, recs, count, taken));
}

StoreResult FindOtherMaintenanceHolder(UserFile& file, const char* userId) noexcept {
    const StoreResult r = file.Open(FileAccess::ReadWrite);
    if (!r.Is(StoreStatus::Found)) return file.Finish(r);
    return file.Finish(OtherMaintenanceHolderIn(file, userId));
}

} // namespace qvl
