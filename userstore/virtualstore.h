// File virtualisation: Windows gives a 32-bit program without a manifest, run
// by a standard user, a per-user copy of any file it writes in the Windows
// directory, Program Files or ProgramData and may not write there. Of a user
// file that would be a file of each user's own, made afresh with the
// bootstrap account.
#pragma once

namespace qvl {

// True when Windows would virtualise this thread's access to the file at
// `path` (as given: relative paths are taken against the current directory):
// its token has virtualisation enabled and the path lies in one of those
// folders, however named (short names, junctions, a substituted drive). False
// whenever the token says no, which is all this asks then.
bool UserFileWouldBeVirtualised(const char* path) noexcept;

#ifdef QVL_FAULT_INJECTION
// Test builds only: 1 or 0 stands for the token's answer, -1 asks the token again.
void PretendTokenVirtualised(int answer) noexcept;
#endif

} // namespace qvl
