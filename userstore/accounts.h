// Which records of the user file are accounts. Pure code.
//
// The account of a user ID is the first record that has it (ignoring the case
// of A to Z), and only an ID of 1 to 10 characters can be one. A later record
// of the same ID, a copy that a Delete stopped part-way left behind, can
// never sign in: it holds no key and is listed nowhere. The find of one user
// ID (FindStoredRec) takes the first match for that reason; whatever judges
// the whole file (the search for another holder of a key, qvladm's list and
// check) sifts its records here.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "userstore/userrec.h"

namespace qvl {

inline constexpr std::size_t kNoRecord = static_cast<std::size_t>(-1);

class AccountSieve {
public:
    // The next record in file order: true when it is the account of its user ID.
    bool IsAccount(const UserRec& rec);

    // The position (from 0, in the order the records came) of the account of
    // this ID among the records sifted so far, or kNoRecord.
    std::size_t AccountOf(std::string_view userId) const;

private:
    std::unordered_map<std::string, std::size_t> accounts_; // folded user ID -> position of its account
    std::size_t next_ = 0;                                  // position of the next record
};

} // namespace qvl
