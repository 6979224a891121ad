// Links against the installed import library and calls the library: exits 0
// when every export is bound and answers as documented for a refused call.
#include <windows.h>

#include <cstdio>

#include <qvl32.h>

extern "C" int kit_c_refuses_null_texts(void); // kitc.c: the header used from C

int main() {
    // Bound at load through the import library.
    const void* exports[] = {reinterpret_cast<const void*>(&QvlChgPwd), reinterpret_cast<const void*>(&QvlLogin),
                             reinterpret_cast<const void*>(&QvlTestKeys),
                             reinterpret_cast<const void*>(&QvlUserMaint)};
    for (const void* e : exports)
        if (!e) return 1;
    // Null texts are refused at once, without touching any user file.
    unsigned short mask = 0xFFFF;
    const int result = QvlTestKeys(nullptr, "Backup", &mask);
    std::printf("QvlTestKeys: %d, mask %u\n", result, mask);
    if (result != 0 || mask != 0) return 2;
    if (!kit_c_refuses_null_texts()) return 4;
    // The same export by name, as a program that loads the DLL itself would.
    const auto byName = reinterpret_cast<PFN_QvlTestKeys>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("Qvl32.dll"), "QvlTestKeys")));
    return byName && byName(nullptr, nullptr, nullptr) == 0 ? 0 : 3;
}
