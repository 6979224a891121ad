/* Qvl32: user sign-in and access rights for Windows applications.
 *
 * Every export takes zero-terminated 8-bit texts in the ANSI code page, uses
 * the cdecl calling convention and returns 1 (success, access granted) or 0.
 * The library keeps no pointer to a caller's buffer after it returns.
 *
 * Link with the import library, or load Qvl32.dll yourself and look the
 * exports up by name with the PFN_ types below. */
#ifndef QVL32_H
#define QVL32_H

#define QVL32_CALL __cdecl

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Lets a user change a password in the library's Change Password dialog,
 * owned by `owner` (may be null): user ID, current password, and the new one
 * twice. The new password needs 5 to 10 characters and must differ from the
 * current one and the two before it. Returns 1 when a password was changed.
 * userIdOut (null, or at least 11 bytes) receives the user ID typed at the
 * last OK, or an empty text after Cancel. */
int QVL32_CALL QvlChgPwd(HWND owner, char* userIdOut);
typedef int(QVL32_CALL* PFN_QvlChgPwd)(HWND owner, char* userIdOut);

/* Signs a user in through the library's Login dialog, owned by `owner` (may
 * be null). Returns 1 when the user ID and password are right, the user holds
 * every key of requiredKeys (a key list as for QvlTestKeys; null for no test)
 * and the password is not due for change, or was changed at once in the
 * Change Password dialog that then opens. Three failed attempts end the
 * dialog. userIdOut (null, or at least 11 bytes) receives the typed user ID
 * after 1; an empty text after Cancel. */
int QVL32_CALL QvlLogin(HWND owner, const char* requiredKeys, char* userIdOut);
typedef int(QVL32_CALL* PFN_QvlLogin)(HWND owner, const char* requiredKeys, char* userIdOut);

/* Tests the keys of the user userId against keyList, a comma-separated list
 * of up to 16 keys ("Create Database,Open Database"), without any dialog.
 * Returns 1 when the user exists and holds every key of a list with at least
 * one key. When mask is not null, bit k of *mask is set when the user holds
 * key k of the list. */
int QVL32_CALL QvlTestKeys(const char* userId, const char* keyList, unsigned short* mask);
typedef int(QVL32_CALL* PFN_QvlTestKeys)(const char* userId, const char* keyList, unsigned short* mask);

/* Administers accounts: signs a user in through the Login dialog, demanding
 * the key "USER MAINTENANCE", then shows the User Maintenance window, in which
 * accounts are created, loaded and deleted, failure counts zeroed and keys
 * added and removed. Returns 1 after the window was shown and closed, 0 when
 * access was not granted. userIdOut is passed on to the login. */
int QVL32_CALL QvlUserMaint(HWND owner, char* userIdOut);
typedef int(QVL32_CALL* PFN_QvlUserMaint)(HWND owner, char* userIdOut);

#ifdef __cplusplus
}
#endif

#endif /* QVL32_H */
