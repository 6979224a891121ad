// The library's entry point. It does only what load must do and nothing that
// can block for long: keep the module handle, register the dialog class, fix
// the user file's path and the policies (how passwords are stored among
// them), and show the store's outcomes through the dialogs.
#include <windows.h>

#include "policy/inifile.h"
#include "signin/dialogface.h"
#include "signin/dlgclass.h"
#include "userstore/process.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        qvl::Library().module = instance;
        qvl::RegisterDialogClass(instance);
        qvl::ResolveUserFilePath();
        qvl::LoadProcessPolicy();
        qvl::SetUserFileFace(&qvl::DialogFace());
        break;
    case DLL_PROCESS_DETACH:
        // Freed by FreeLibrary (reserved is null): lets a later load in this
        // process register the class afresh. When the process is ending, its
        // other threads are already gone, perhaps in the middle of a user32
        // call: no call into user32 then, and the class ends with the process.
        if (!reserved) qvl::UnregisterDialogClass(instance);
        break;
    }
    return TRUE;
}
