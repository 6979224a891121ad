// The library's entry point. It does only what load must do and nothing that
// can block for long: keep the module handle and fix the user file's path.
#include <windows.h>

#include "signin/module.h"
#include "userstore/userfile.h"

namespace {
HINSTANCE g_module = nullptr; // written once at process attach
}

HINSTANCE qvl::ModuleInstance() noexcept { return g_module; }

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        qvl::ResolveUserFilePath();
    }
    return TRUE;
}
