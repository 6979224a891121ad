/* The public header compiled as C: the same declarations and pointer types.
 * The exports are dllimport, so their addresses are taken at run time (in C
 * they are no constants for a static initialiser). */
#include <qvl32.h>

int kit_c_refuses_null_texts(void) {
    PFN_QvlLogin login = QvlLogin;
    PFN_QvlChgPwd chgpwd = QvlChgPwd;
    PFN_QvlTestKeys testkeys = QvlTestKeys;
    PFN_QvlUserMaint usermaint = QvlUserMaint;
    PFN_QvlQueryKeys querykeys = QvlQueryKeys;
    PFN_QvlVersion version = QvlVersion;
    unsigned short mask = 1;
    unsigned long error = 1;
    return login && chgpwd && usermaint && testkeys(0, "Backup", &mask) == 0 && mask == 0 &&
           querykeys("ANNA", 0, &mask, 0, &error) == QVL_KEYS_BAD_ARGUMENT && error == 0 && version()[0] != '\0';
}
