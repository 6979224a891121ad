// The check after an operation on the user file was cut short: the file,
// decoded, must be in one of the states the operation passes through (as it
// was before, after each of its changes, never a mix); when it is in none,
// the account-level faults say how it is broken. Pure code (no Windows
// header): host and MinGW alike.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "userstore/userrec.h"

namespace qvltest {

// The times a change stamps lie between the start of its run and the end of
// the check.
struct TimeWindow {
    std::int32_t from;
    std::int32_t to;
};

// Time fields of a record that the change sets to the time it is made.
enum Stamp : unsigned {
    kStampsNone = 0,
    kStampLogin = 1,  // lastLogin
    kStampChange = 2, // lastChange
    kStampFailed = 4, // lastFailed
};

// A user file as a change may leave it: absent, or these plain records (and
// a trailing piece) with the stamped fields free within the window.
struct FileState {
    bool exists = true;
    std::vector<qvl::UserRec> recs;
    std::vector<unsigned> stamps; // per record; missing entries stamp nothing
    std::string tail;             // a trailing piece shorter than a record
};

inline constexpr int kNoState = -1;

struct StateCheck {
    int state; // the index of the state the file is in, or kNoState
    // In no state: what its accounts meet, one line each: a record that is no
    // state its account had, an account whose first match is not its own
    // record, a password or key it never had, no administrator left who can
    // sign in. They name user IDs and fields, never a password.
    std::vector<std::string> problems;
};

// Compares a user file's bytes (none: the file is absent) with the states an
// operation passes through, the first as it was before.
StateCheck CheckStates(const std::optional<std::string>& file, const std::vector<FileState>& states, TimeWindow window);

} // namespace qvltest
