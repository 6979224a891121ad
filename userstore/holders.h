// Who holds a key as the file stands, judged the way a sign-in sees the file.
// Pure code: the caller feeds the records in file order.
#pragma once
#include <string>
#include <string_view>

#include "userstore/accounts.h"
#include "userstore/userrec.h"

namespace qvl {

// Looks for an account other than `userId` that holds `key` and can use it;
// records that are no account (AccountSieve) hold nothing, and a disabled
// account holds nothing it could use.
class OtherHolderSearch {
public:
    OtherHolderSearch(std::string_view userId, std::string_view key) : userId_(userId), key_(key) {}

    // The next record in file order; true once another holder has been found.
    bool Add(const UserRec& rec);
    bool Found() const noexcept { return found_; }

private:
    std::string userId_;
    std::string key_;
    AccountSieve sieve_;
    bool found_ = false;
};

} // namespace qvl
