// The lines of an import file, checked before anything is written: each line
// a user ID and then its keys, comma-separated (CSV, with optional quotes).
// Pure code.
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
    std::size_t line; // counted from 1
    qvl::UserRec rec; // as the window's New User and Add Key would make it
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
// Blank lines are skipped, and a UTF-8 byte order mark at the start.
ImportPlan PlanImport(std::string_view bytes);

// Adds "line N: User ID already used" for the accounts marked taken (one
// flag per account of the plan), keeping the line order.
void AddTakenIds(ImportPlan& plan, const bool* taken);

} // namespace qvladm
