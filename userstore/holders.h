// Who holds a key as the file stands, judged the way a sign-in sees the file.
// Pure code: the caller feeds the records in file order.
#pragma once
#include <string>
#include <string_view>
#include <unordered_set>

#include "userstore/userrec.h"

namespace qvl {

// Looks for an account other than `userId` that holds `key`. Only the first
// record of each user ID counts: a later one (a copy left behind by a delete
// that was stopped part-way) can never sign in, so it holds nothing.
class OtherHolderSearch {
public:
    OtherHolderSearch(std::string_view userId, std::string_view key) : userId_(userId), key_(key) {}

    // The next record in file order; true once another holder has been found.
    bool Add(const UserRec& rec);
    bool Found() const noexcept { return found_; }

private:
    std::string userId_;
    std::string key_;
    std::unordered_set<std::string> seen_; // user IDs met so far, folded to lower case
    bool found_ = false;
};

} // namespace qvl
