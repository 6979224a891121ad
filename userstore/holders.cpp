#include "userstore/holders.h"

#include "userstore/disabled.h"
#include "userstore/keylist.h"
#include "userstore/text.h"

namespace qvl {

bool OtherHolderSearch::Add(const UserRec& rec) {
    if (found_) return true;
    if (!sieve_.IsAccount(rec) || SameText(FieldText(rec.userId), userId_)) return false;
    // A disabled account holds its keys but cannot use them: it signs in nowhere.
    if (IsDisabled(rec) || (canType_ && !canType_(FieldText(rec.userId)))) return false;
    found_ = FindKeySlot(rec, key_) >= 0;
    return found_;
}

} // namespace qvl
