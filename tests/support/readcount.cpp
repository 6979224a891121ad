#include "support/readcount.h"

#include <windows.h>

#include <atomic>

namespace qvltest {
namespace {

std::atomic<long> g_calls{0};
std::atomic<std::uint64_t> g_bytes{0};
decltype(&ReadFile) g_real = nullptr;

BOOL WINAPI CountingReadFile(HANDLE file, LPVOID buf, DWORD size, LPDWORD got, LPOVERLAPPED ov) {
    const BOOL ok = g_real(file, buf, size, got, ov);
    ++g_calls;
    if (ok && got) g_bytes += *got;
    return ok;
}

// Points this program's import of `from` at `to`; whether it was found.
bool Repoint(void* from, void* to) {
    auto* base = reinterpret_cast<unsigned char*>(GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
        for (auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk); thunk->u1.Function; ++thunk) {
            if (reinterpret_cast<void*>(thunk->u1.Function) != from) continue;
            DWORD old = 0;
            VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, PAGE_READWRITE, &old);
            thunk->u1.Function = reinterpret_cast<ULONG_PTR>(to);
            VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, old, &old);
            return true;
        }
    }
    return false;
}

} // namespace

ReadCounter::ReadCounter() {
    g_real = reinterpret_cast<decltype(&ReadFile)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "ReadFile")));
    g_calls = 0;
    g_bytes = 0;
    hooked_ = Repoint(reinterpret_cast<void*>(g_real), reinterpret_cast<void*>(&CountingReadFile));
}

ReadCounter::~ReadCounter() {
    if (hooked_) Repoint(reinterpret_cast<void*>(&CountingReadFile), reinterpret_cast<void*>(g_real));
}

long ReadCounter::Calls() const { return g_calls.load(); }
std::uint64_t ReadCounter::Bytes() const { return g_bytes.load(); }

} // namespace qvltest
