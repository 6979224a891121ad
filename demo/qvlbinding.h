// Pilotex's binding to the Qvl32 library, made at run time: nothing is
// linked. "Qvl32.dll" is loaded by that name alone (the system's standard
// search) at the first call of any export and is never freed, so it stays
// loaded until the program ends. Each export is looked up by its name at its
// own first call and the address kept for every later one.
//
// If the library or an export cannot be found, a message box owned by the
// window given to SetOwner says what is missing, and the program ends.
#ifndef PILOTEX_QVLBINDING_H
#define PILOTEX_QVLBINDING_H

#include <windows.h>

#include "qvl32.h"

namespace pilotex {

class QvlBinding {
public:
    QvlBinding() = default;
    QvlBinding(const QvlBinding&) = delete;
    QvlBinding& operator=(const QvlBinding&) = delete;

    // The window that owns the message about a missing library or export.
    void SetOwner(HWND owner) { owner_ = owner; }

    int Login(HWND owner, const char* requiredKeys, char* userIdOut);
    int TestKeys(const char* userId, const char* keyList, unsigned short* mask);
    int ChgPwd(HWND owner, char* userIdOut);
    int UserMaint(HWND owner, char* userIdOut);

private:
    // The export `name`, looked up once into `slot`.
    template <class Fn>
    Fn Bound(Fn& slot, const char* name);
    HMODULE Library();
    [[noreturn]] void Fail(const char* text);

    HWND owner_ = nullptr;
    HMODULE module_ = nullptr;
    PFN_QvlLogin login_ = nullptr;
    PFN_QvlTestKeys testKeys_ = nullptr;
    PFN_QvlChgPwd chgPwd_ = nullptr;
    PFN_QvlUserMaint userMaint_ = nullptr;
};

} // namespace pilotex

#endif
