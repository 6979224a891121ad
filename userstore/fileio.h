// Every call of the store that reads or changes a file on disk: a read or a
// write at an offset, a new length, a flush, a rename and a removal, of the
// user file, its journal and a new user file. They live here, in one place,
// so that the test builds' fault switches (faults.h) meet each of them: reads
// of the user file can fail or come back short, record writes can fail, and
// the power can be cut part-way through any changing call.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace qvl {

// Moves the file's position to the offset.
bool SeekTo(HANDLE file, std::uint64_t offset) noexcept;

// Which file a call changes, as the switch's trace names it.
enum class FileRole { User, Journal, Fresh };

// Reads up to n bytes at the offset: `got` says how many came (fewer only at
// the end of the file). false, with the last error set, when a call failed.
bool ReadAt(HANDLE file, FileRole role, std::uint64_t offset, void* bytes, std::size_t n, std::size_t& got) noexcept;

// Writes all n bytes at the offset; `records` of them are whole records of
// the user file (0 for other bytes). false, with the last error set, when
// not all were written (a short write sets ERROR_DISK_FULL).
bool WriteAt(HANDLE file, FileRole role, std::uint64_t offset, const void* bytes, std::size_t n,
             std::size_t records) noexcept;

// Makes the file `length` bytes long.
bool SetLength(HANDLE file, FileRole role, std::uint64_t length) noexcept;

// Returns once everything written to the file is on the disk.
bool Flush(HANDLE file) noexcept;

// Gives the open file another name in the same folder, failing when that name
// is taken. The name changes through the handle, so the file renamed is the
// one this process made and holds, whatever now lies under its old name.
bool RenameOpenFile(HANDLE file, FileRole role, const char* newPath) noexcept;

// Marks the open file (opened with DELETE access) for removal when its last
// handle closes.
bool RemoveOpenFile(HANDLE file, FileRole role) noexcept;

// Removes the file under the path if it is there: a symbolic link goes
// itself, never what it points to. true also when nothing was there.
bool RemoveLeftover(const char* path, FileRole role) noexcept;

// A file made anew under the path for this process alone (read, write and
// delete access, no sharing): a leftover under the name is removed first,
// and the name is never followed through a link. Empty, with the last error
// set, when it cannot be made; ERROR_FILE_EXISTS when the name is taken
// again at once (by another process making its own).
HANDLE MakeFreshFile(const char* path, FileRole role) noexcept;

// An existing file opened the same way, or empty; a link or a folder under
// the name is never opened through (ERROR_CANT_ACCESS_FILE).
HANDLE OpenPlainFile(const char* path) noexcept;

} // namespace qvl
