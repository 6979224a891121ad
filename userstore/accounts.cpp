#include "userstore/accounts.h"

#include "userstore/text.h"

namespace qvl {

bool AccountSieve::IsAccount(const UserRec& rec) {
    const std::size_t position = next_++;
    const std::string_view id = FieldText(rec.userId);
    return CanBeUserId(id) && accounts_.emplace(FoldCase(id), position).second;
}

std::size_t AccountSieve::AccountOf(std::string_view userId) const {
    if (!CanBeUserId(userId)) return kNoRecord;
    const auto at = accounts_.find(FoldCase(userId));
    return at == accounts_.end() ? kNoRecord : at->second;
}

} // namespace qvl
