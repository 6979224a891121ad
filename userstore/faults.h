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

#ifdef QVL_FAULT_INJECTION
// Writes: the next n whole records written succeed, every later one fails
// without writing (a write of several records stops after those allowed; a
// piece shorter than a record always passes); -1 turns the fault off.
void FailRecordWritesAfter(int n) noexcept;
#endif

} // namespace qvl
