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
    // canType: whether a dialog can type a user ID, so that an account whose
    // ID none can type, which nobody can sign in to, holds nothing either
    // (null: every ID can be typed).
    using CanType = bool (*)(std::string_view userId);
    OtherHolderSearch(std::string_view userId, std::string_view key, CanType canType = nullptr)
        : userId_(userId), key_(key), canType_(canType) {}

    // The next record in file order; true once another holder has been found.
    bool Add(const UserRec& rec);
    bool Found() const noexcept { return found_; }

private:
    std::string userId_;
    std::string key_;
    CanType canType_;
    AccountSieve sieve_;
    bool found_ = false;
};

} // namespace qvl
