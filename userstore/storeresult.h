// What an operation of the store did, and why: one result for all of them.
// Pure code.
#pragma once
#include <cstdint>

namespace qvl {

enum class StoreStatus : std::uint8_t {
    Found,        // what was asked for was read: the record, or every record of the file
    NotFound,     // no account has the user ID (every record was read to say so)
    Stored,       // the change was written whole
    Unchanged,    // the change declined to be stored
    LastHolder,   // refused: no other account holds USER MAINTENANCE
    KeyHolder,    // refused: the account holds USER MAINTENANCE, so it cannot be deleted
    IdTaken,      // refused: a user ID is taken already
    NotPermitted, // refused: the operator's account is gone or no longer holds USER MAINTENANCE
    Locked,       // another program held the file for every waiting window the face allowed
    FileError,    // the file could not be opened, created, read or written
    NotLogged,    // refused: its witness (the audit trail) could not record it, and must
};

// Every status but Stored leaves the file as it was.
struct StoreResult {
    StoreStatus status = StoreStatus::Found;
    // For a FileError: the Windows error code of the call that failed; 0
    // when there is none (a read that came back short of the file's length).
    std::uint32_t error = 0;

    constexpr bool Is(StoreStatus s) const noexcept { return status == s; }
    // The file could not be had, read or written, or the change could not be
    // recorded: a caller must not go on as if anything had been read or stored.
    constexpr bool Failed() const noexcept {
        return status == StoreStatus::Locked || status == StoreStatus::FileError || status == StoreStatus::NotLogged;
    }
};

constexpr StoreResult FileErrorResult(std::uint32_t error) noexcept { return {StoreStatus::FileError, error}; }

} // namespace qvl
