#include "userstore/changejournal.h"

#include <cstring>

namespace qvl {

bool OsFile::Kept(bool ok) noexcept {
    if (!ok) error_ = GetLastError();
    return ok;
}

bool OsFile::ReadAt(std::uint64_t offset, unsigned char* bytes, std::size_t n) noexcept {
    while (n > 0) {
        std::size_t got = 0;
        if (!Kept(qvl::ReadAt(file_, role_, offset, bytes, n, got))) return false;
        if (got == 0) { // the file ends before the bytes asked for
            error_ = ERROR_HANDLE_EOF;
            return false;
        }
        bytes += got;
        offset += got;
        n -= got;
    }
    return true;
}

bool OsFile::WriteAt(std::uint64_t offset, const unsigned char* bytes, std::size_t n) noexcept {
    return Kept(qvl::WriteAt(file_, role_, offset, bytes, n, 0));
}

bool OsFile::SetLength(std::uint64_t length) noexcept { return Kept(qvl::SetLength(file_, role_, length)); }

bool OsFile::Flush() noexcept { return Kept(qvl::Flush(file_)); }

bool OsFile::Length(std::uint64_t& length) noexcept {
    LARGE_INTEGER size;
    if (!Kept(GetFileSizeEx(file_, &size) != 0)) return false;
    length = static_cast<std::uint64_t>(size.QuadPart);
    return true;
}

void JournalPathOf(const char* userPath, JournalPathBuffer& out) noexcept {
    std::size_t n = std::strlen(userPath);
    if (n > kMaxUserFilePath) n = kMaxUserFilePath; // never so: the path is checked when it is set
    std::memcpy(out, userPath, n);
    std::memcpy(out + n, kJournalSuffix, sizeof kJournalSuffix);
}

namespace {

// The error of whichever file failed, the journal's first.
DWORD CauseOf(const OsFile& user, const OsFile& journal) noexcept {
    const DWORD e = journal.error() != NO_ERROR ? journal.error() : user.error();
    return e != NO_ERROR ? e : ERROR_WRITE_FAULT;
}

} // namespace

DWORD BeginJournal(HANDLE user, const char* userPath, const JournalPlan& plan, UniqueFile& journal,
                   HeldBytes held) noexcept {
    JournalPathBuffer path;
    JournalPathOf(userPath, path);
    journal = UniqueFile(MakeFreshFile(path, FileRole::Journal));
    if (!journal) return GetLastError();
    OsFile u(user, FileRole::User), j(journal.get(), FileRole::Journal);
    HeldBytesFile source(u, held);
    if (WriteJournal(source, j, plan)) return NO_ERROR;
    RemoveOpenFile(journal.get(), FileRole::Journal); // half written: it never counted
    journal.Close();
    return CauseOf(u, j);
}

DWORD CommitJournal(HANDLE user, UniqueFile& journal) noexcept {
    OsFile u(user, FileRole::User), j(journal.get(), FileRole::Journal);
    if (!CommitChange(u, j)) {
        const DWORD cause = CauseOf(u, j);
        UndoJournal(user, journal);
        return cause;
    }
    // Empty and flushed, the change is done, whatever becomes of the name;
    // an empty journal left behind is removed by the next open.
    RemoveOpenFile(journal.get(), FileRole::Journal);
    journal.Close();
    return NO_ERROR;
}

DWORD UndoJournal(HANDLE user, UniqueFile& journal) noexcept {
    OsFile u(user, FileRole::User), j(journal.get(), FileRole::Journal);
    if (RollBack(u, j) == Rollback::Failed) {
        journal.Close(); // left for the next open, which tries again
        return CauseOf(u, j);
    }
    RemoveOpenFile(journal.get(), FileRole::Journal);
    journal.Close();
    return NO_ERROR;
}

bool JournalLeftBeside(const char* userPath) noexcept {
    JournalPathBuffer path;
    JournalPathOf(userPath, path);
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    // Only a name that is surely not there counts as no journal.
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool RecoverUserFile(HANDLE user, const char* userPath, DWORD& error) noexcept {
    error = NO_ERROR;
    JournalPathBuffer path;
    JournalPathOf(userPath, path);
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
        error = NO_ERROR;
        return true;
    }
    // A folder or a link of that name is none of this library's: it is
    // neither followed nor read, and a link to a file goes.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        RemoveLeftover(path, FileRole::Journal);
        return true;
    }
    UniqueFile journal(OpenPlainFile(path));
    if (!journal) {
        error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) error = NO_ERROR; // removed meanwhile
        return error == NO_ERROR;
    }
    OsFile u(user, FileRole::User), j(journal.get(), FileRole::Journal);
    if (RollBack(u, j) == Rollback::Failed) {
        error = CauseOf(u, j);
        return false;
    }
    // Rolled back, or never whole: either way it has done its work.
    RemoveOpenFile(journal.get(), FileRole::Journal);
    return true;
}

} // namespace qvl
