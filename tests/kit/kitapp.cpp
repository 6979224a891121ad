// Links against the kit's import library and calls the library: exits 0 when
// every export is bound, answers as documented for a refused call, and the
// header, the package that found it and the DLL name one version.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include <qvl32.h>

extern "C" int kit_c_refuses_null_texts(void); // kitc.c: the header used from C

namespace {

// The FileVersion text of the loaded Qvl32.dll's version resource.
bool DllVersionIs(const char* want) {
    char path[MAX_PATH];
    if (!GetModuleFileNameA(GetModuleHandleA("Qvl32.dll"), path, sizeof path)) return false;
    static char data[8192]; // a version resource is far smaller
    char* value = nullptr;
    UINT len = 0;
    if (!GetFileVersionInfoA(path, 0, sizeof data, data) ||
        !VerQueryValueA(data, "\\StringFileInfo\\080904E4\\FileVersion", reinterpret_cast<void**>(&value), &len))
        return false;
    std::printf("Qvl32.dll %s (QvlVersion %s), qvl32.h %s, package %s\n", value, QvlVersion(), QVL32_VERSION_STRING,
                KIT_PACKAGE_VERSION);
    return std::strcmp(value, want) == 0;
}

} // namespace

int main() {
    // Bound at load through the import library.
    const void* exports[] = {reinterpret_cast<const void*>(&QvlChgPwd),    reinterpret_cast<const void*>(&QvlLogin),
                             reinterpret_cast<const void*>(&QvlTestKeys),  reinterpret_cast<const void*>(&QvlUserMaint),
                             reinterpret_cast<const void*>(&QvlQueryKeys), reinterpret_cast<const void*>(&QvlVersion)};
    for (const void* e : exports)
        if (!e) return 1;
    // Null texts are refused at once, without touching any user file.
    unsigned short mask = 0xFFFF;
    const int result = QvlTestKeys(nullptr, "Backup", &mask);
    std::printf("QvlTestKeys: %d, mask %u\n", result, mask);
    if (result != 0 || mask != 0) return 2;
    mask = 0xFFFF;
    unsigned long error = 1;
    const int query = QvlQueryKeys(nullptr, "Backup", &mask, 0, &error);
    std::printf("QvlQueryKeys: %d, mask %u, error %lu\n", query, mask, error);
    if (query != QVL_KEYS_BAD_ARGUMENT || mask != 0 || error != 0) return 2;
    if (!kit_c_refuses_null_texts()) return 4;
    if (std::strcmp(KIT_PACKAGE_VERSION, QVL32_VERSION_STRING) != 0 || !DllVersionIs(QVL32_VERSION_STRING) ||
        std::strcmp(QvlVersion(), QVL32_VERSION_STRING) != 0)
        return 5;
    // The same export by name, as a program that loads the DLL itself would.
    const auto byName = reinterpret_cast<PFN_QvlTestKeys>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("Qvl32.dll"), "QvlTestKeys")));
    return byName && byName(nullptr, nullptr, nullptr) == 0 ? 0 : 3;
}
