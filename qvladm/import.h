// The lines of an import file, checked before anything is written: each line
// a user ID and then its keys, comma-separated (CSV, with optional quotes);
// or, below a header line whose first column is user_id, the columns it
// names: user_id, keys (a key list in one cell, as `list --csv` writes it),
// password (a first password, to be changed at the first sign-in), and the
// other columns of `list --csv`, which are passed over. Pure code.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "userstore/userrec.h"

namespace qvladm {

inline constexpr std::size_t kMaxImportBytes = 32u << 20; // the whole file
inline constexpr std::size_t kMaxImportLine = 4096;       // one line, its end not counted
inline constexpr std::size_t kMaxImportAccounts = 100000;
inline constexpr std::size_t kMaxImportErrorsKept = 100;

struct ImportAccount {
    std::size_t line;           // counted from 1
    qvl::UserRec rec;           // as the window's New User and Add Key would make it
    bool passwordGiven = false; // rec.password is the file's password column, not the user ID
};

struct ImportError {
    std::size_t line;
    std::string text; // "line 3: ..."
};

struct ImportPlan {
    std::vector<ImportAccount> accounts; // the lines that are right, for the test of taken IDs
    std::vector<ImportError> errors;     // in line order, the first kMaxImportErrorsKept
    std::size_t errorCount = 0;
};

// Every line is checked; an import may write only when no line is wrong.
// Blank lines are skipped, and a UTF-8 byte order mark at the start. A
// password of the password column follows the rules of one an administrator
// gives (TemporaryPasswordFault, with the policy's minimum length); an empty
// cell leaves the account's password its user ID.
ImportPlan PlanImport(std::string_view bytes, std::size_t minPasswordLength = 5);

// Wipes every password the plan holds.
void WipePlan(ImportPlan& plan) noexcept;

// Adds "line N: what" to the plan's errors, keeping the line order.
void AddLineError(ImportPlan& plan, std::size_t line, const std::string& what);

// Adds "line N: User ID already used" for the accounts marked taken (one
// flag per account of the plan), keeping the line order.
void AddTakenIds(ImportPlan& plan, const bool* taken);

} // namespace qvladm
