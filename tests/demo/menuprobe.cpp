// The menu probe's hook, run on Pilotex's thread (see menuprobe.h).
#include "demo/menuprobe.h"

namespace {

void AddItem(menuprobe::Report& report, int level, HMENU menu, int position) {
    // The count goes up even when there is no room left: a 49th item is counted but not stored,
    // which tells the reader that the list was cut.
    const int at = report.count++;
    if (at >= menuprobe::Report::kMaxItems) return;
    menuprobe::Item& item = report.items[at];
    item.level = level;
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
    info.dwTypeData = item.text;
    info.cch = sizeof item.text;
    // If the call fails, the item keeps its level and the zeros from the cleared report.
    if (!GetMenuItemInfoA(menu, static_cast<UINT>(position), TRUE, &info)) return;
    item.id = info.wID;
    item.type = info.fType;
    item.state = info.fState;
}

void Describe(menuprobe::Report& report, HWND window) {
    // This only looks the library up and does not load it, so the probe leaves the answer
    // unchanged.
    report.libraryLoaded = GetModuleHandleA("Qvl32.dll") != nullptr;
    const HMENU bar = GetMenu(window);
    const int titles = bar ? GetMenuItemCount(bar) : 0;
    for (int t = 0; t < titles; ++t) {
        AddItem(report, 0, bar, t);
        const HMENU sub = GetSubMenu(bar, t);
        const int items = sub ? GetMenuItemCount(sub) : 0;
        for (int i = 0; i < items; ++i) AddItem(report, 1, sub, i);
    }
}

void Answer(const MSG& request) {
    const menuprobe::Names names = menuprobe::NamesFor(GetCurrentProcessId());
    const HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, names.report);
    if (!mapping) return;
    if (void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(menuprobe::Report))) {
        auto* report = static_cast<menuprobe::Report*>(view);
        *report = menuprobe::Report{};
        // The sequence lets the test tell this answer from that to an earlier request.
        report->sequence = request.wParam;
        Describe(*report, request.hwnd);
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    if (const HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, names.ready)) {
        // Signalled last, so a test woken by the event finds the report complete.
        SetEvent(ready);
        CloseHandle(ready);
    }
}

} // namespace

extern "C" [[gnu::dllexport]] LRESULT CALLBACK MenuProbeHook(int code, WPARAM wp, LPARAM lp) {
    // A message that is only peeked at stays in the queue and passes the hook again. Answering on
    // removal alone gives one answer for a request.
    if (code == HC_ACTION && wp == PM_REMOVE) {
        const MSG& msg = *reinterpret_cast<const MSG*>(lp);
        if (msg.message == RegisterWindowMessageA(menuprobe::kRequestMessage)) Answer(msg);
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}
