// What another program on the desktop can do to an application's dialogs
// without touching its memory: send them window messages and write their
// window bytes. The tests play it from a thread of their own, or from the
// intruder helper, a process of its own.
#pragma once
#include <windows.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qvltest {

// One step each:
//   text:ID:TEXT      WM_SETTEXT to the dialog's control ID, as a paste would
//   command:ID        the WM_COMMAND of a click on the dialog's button ID
//   initdialog:VALUE  WM_INITDIALOG once more, VALUE as its parameter
//   slot:VALUE        VALUE written into the last pointer-sized word of the
//                     window bytes, where the dialog class keeps its slot
// VALUE is a decimal number (an address in the application's process). Every
// message is sent, so that a step is over once the dialog has handled it.
// Returns "" when each step was delivered, else what went wrong.
std::string Meddle(HWND dlg, const std::vector<std::string>& steps);

enum class From { Thread, Process };
inline void PrintTo(From f, std::ostream* os) { *os << (f == From::Thread ? "another thread" : "another process"); }

// Meddle from this thread, or from a process of its own; fails the test when
// a step could not be delivered.
void MeddleFrom(From from, HWND dlg, const std::vector<std::string>& steps);

inline std::string Number(const void* address) { return std::to_string(reinterpret_cast<std::uintptr_t>(address)); }

// Zero bytes in this process, as many as the largest parameter block of the
// library, and an address that no process ever maps (the first 64 KB): what a
// dialog's parameter could be pointed at.
void* ZeroBlock();
inline constexpr std::uintptr_t kUnmappedAddress = 0x10;

} // namespace qvltest
