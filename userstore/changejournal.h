// The user file's rollback journal on disk (userstore/journal.h holds its
// rules): made beside the user file for one change and removed with it, and
// rolled back by the next open of the user file when a change was cut short.
// Everything here runs under the user file's exclusive open, so that no
// other process of this library sees the journal in between.
#pragma once
#include <windows.h>

#include "userstore/fileio.h"
#include "userstore/handles.h"
#include "userstore/journal.h"
#include "userstore/userpath.h"

namespace qvl {

// A file as the journal's steps see it, through an open handle: its changing
// calls go through fileio, and the cause of the last failure is kept.
class OsFile final : public JournalFile {
public:
    OsFile(HANDLE file, FileRole role) noexcept : file_(file), role_(role) {}
    bool ReadAt(std::uint64_t offset, unsigned char* bytes, std::size_t n) noexcept override;
    bool WriteAt(std::uint64_t offset, const unsigned char* bytes, std::size_t n) noexcept override;
    bool SetLength(std::uint64_t length) noexcept override;
    bool Flush() noexcept override;
    bool Length(std::uint64_t& length) noexcept override;
    DWORD error() const noexcept { return error_; }

private:
    bool Kept(bool ok) noexcept;
    HANDLE file_;
    FileRole role_;
    DWORD error_ = NO_ERROR;
};

// The journal's name: the user file's with ".jnl" added. It fits MAX_PATH
// like ".new" does, for every user file path there may be.
using JournalPathBuffer = char[kMaxUserFilePath + sizeof kJournalSuffix];
void JournalPathOf(const char* userPath, JournalPathBuffer& out) noexcept;

// The journal of one change of the open user file, in three steps. Each
// returns NO_ERROR or the Windows error of the step that failed.
//
// Before the change touches the user file: makes the journal anew (`journal`
// then holds it) and saves into it, flushed, what the plan's change will
// overwrite or cut off. On an error the user file was not touched, no journal
// is left, and the change must not start. Bytes the change has held since it
// read them under this open are saved from memory.
DWORD BeginJournal(HANDLE user, const char* userPath, const JournalPlan& plan, UniqueFile& journal,
                   HeldBytes held = {}) noexcept;
// Once the change is written: flushes the user file, then empties the
// journal, flushes it and removes it. On an error the change is undone, as
// far as it can be (the next open finishes that).
DWORD CommitJournal(HANDLE user, UniqueFile& journal) noexcept;
// When the change failed part-way: puts the user file back as it was and
// removes the journal. On an error the journal stays, for the next open.
DWORD UndoJournal(HANDLE user, UniqueFile& journal) noexcept;

// Whether anything lies under the journal's name: a change was cut short
// there (or its journal not yet removed), and the user file must be rolled
// back before anything reads it.
bool JournalLeftBeside(const char* userPath) noexcept;

// Under the user file's exclusive open, before anything reads it: a whole
// journal beside it puts the file back as it was before the change that was
// cut short; one that is not whole is removed. false (`error` set) when a
// journal is there but could not be read or applied: nothing may read the
// user file then. A link or folder under the journal's name is no journal.
bool RecoverUserFile(HANDLE user, const char* userPath, DWORD& error) noexcept;

} // namespace qvl
