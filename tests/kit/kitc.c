/* The public header compiled as C: the same declarations and pointer types. */
#include <qvl32.h>

PFN_QvlLogin kit_login = QvlLogin;
PFN_QvlChgPwd kit_chgpwd = QvlChgPwd;
PFN_QvlTestKeys kit_testkeys = QvlTestKeys;
PFN_QvlUserMaint kit_usermaint = QvlUserMaint;

int kit_c_refuses_null_texts(void) {
    unsigned short mask = 1;
    return kit_testkeys(0, "Backup", &mask) == 0 && mask == 0;
}
