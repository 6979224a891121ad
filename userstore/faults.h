// The fault switches of the test builds (QVL_FAULT_INJECTION): the store
// built with them is linked into the tests' own copies of the library and of
// qvladm, never into what ships. Every read and write of the user file passes
// through them.
#pragma once

namespace qvl {

// Reads: set in the environment of the process, read at every read, so that
// a test can change it while a dialog waits. "fail:OFFSET": every read that
// reaches the byte at OFFSET or beyond fails (ERROR_NETNAME_DELETED, as a file
// share that drops), having read nothing; "short:OFFSET": it comes back
// without error but short, holding only the bytes before OFFSET.
inline constexpr char kReadFaultVariable[] = "QVL_READ_FAULT";

// Writes, in the environment of a process of its own, read at its first
// changing call: the write fault switch as ParseWriteFaults reads it
// ("records:N", or "cut:CALL:KEEP", a power cut part-way through a call), and
// the file to which every changing call is listed, as TraceLine writes it.
inline constexpr char kWriteFaultVariable[] = "QVL_WRITE_FAULTS";
inline constexpr char kWriteTraceVariable[] = "QVL_WRITE_TRACE";

#ifdef QVL_FAULT_INJECTION
// Writes, in the test's own process: the next n whole records written
// succeed, every later one fails without writing (a write of several records
// stops after those allowed; a piece shorter than a record, and the journal,
// always pass); -1 turns the fault off.
void FailRecordWritesAfter(int n) noexcept;
#endif

} // namespace qvl
