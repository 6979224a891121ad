// The menu probe: a hook DLL that a test loads into Pilotex's process to read
// its menu bar there (from another process the menu calls fail). The test
// creates a report mapping and an event named after Pilotex's process ID,
// hooks Pilotex's thread with WH_GETMESSAGE and posts kRequestMessage to the
// main window. When Pilotex's message loop takes that message, the hook
// writes the menu into the mapping and sets the event.
//
// A posted request is taken only where Pilotex pumps messages: in its main
// loop or a modal loop. Once a library dialog has gone, the command that
// opened it has therefore finished before the report is written.
#pragma once
#include <windows.h>

#include <cstdio>

namespace menuprobe {

inline constexpr char kRequestMessage[] = "QuorvelMenuProbeRequest";
inline constexpr char kHookName[] = "MenuProbeHook"; // exported undecorated

struct Item {
    int level;     // 0: a title on the menu bar, 1: an item of its menu
    UINT id;       // 0 for titles and separators
    UINT type;     // MFT_ flags
    UINT state;    // MFS_ flags
    char text[64]; // the caption, "&" included
};

struct Report {
    WPARAM sequence;    // the request's wParam
    BOOL libraryLoaded; // Qvl32.dll is in the process
    int count;          // items used, in menu order; count > kMaxItems: truncated
    static constexpr int kMaxItems = 48;
    Item items[kMaxItems];
};

struct Names {
    char report[64];
    char ready[64];
};

inline Names NamesFor(DWORD processId) {
    Names n;
    std::snprintf(n.report, sizeof n.report, "QuorvelMenuProbe.%lu.report", static_cast<unsigned long>(processId));
    std::snprintf(n.ready, sizeof n.ready, "QuorvelMenuProbe.%lu.ready", static_cast<unsigned long>(processId));
    return n;
}

} // namespace menuprobe
