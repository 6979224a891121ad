#include "userstore/holders.h"

#include "userstore/keylist.h"
#include "userstore/text.h"

namespace qvl {

bool OtherHolderSearch::Add(const UserRec& rec) {
    if (found_) return true;
    const std::string_view id = FieldText(rec.userId);
    if (!CanBeUserId(id)) return false; // a damaged record no sign-in can match
    if (!seen_.insert(FoldCase(id)).second) return false; // not the first record of its ID
    if (SameText(id, userId_)) return false;
    found_ = FindKeySlot(rec, key_) >= 0;
    return found_;
}

} // namespace qvl
