/* Qvl32: user sign-in and access rights for Windows applications.
 * Copyright (c) 2026 The Quorvel authors. MIT License (see LICENSE).
 *
 * Every export takes zero-terminated 8-bit texts in the ANSI code page, uses
 * the cdecl calling convention and returns 1 (success, access granted) or 0.
 * The library keeps no pointer to a caller's buffer after it returns.
 *
 * Link with an import library (libQvl32.dll.a for MinGW, Qvl32.lib for MSVC
 * and lld-link), or load Qvl32.dll yourself and look the exports up by name
 * with the PFN_ types below.
 *
 * Threads: every export runs on the calling thread and returns when its
 * windows have closed. The three that show dialogs belong on the thread that
 * created `owner` (any thread with a desktop when owner is null). QvlTestKeys
 * shows no dialog, but may show a message box about the user file, so it too
 * needs a thread with a desktop: not a service, and never inside DllMain.
 * Threads and processes may call at the same time; each operation takes the
 * user file exclusively for a moment and the others wait. */
#ifndef QVL32_H
#define QVL32_H

/* The library's version. The build takes its version from these lines, so
 * the DLL's version resource and the CMake package always agree with them. */
#define QVL32_VERSION_MAJOR 1
#define QVL32_VERSION_MINOR 1
#define QVL32_VERSION_PATCH 0
#define QVL32_VERSION_STRING "1.1.0"

#define QVL32_CALL __cdecl

/* The exports are declared for a caller that links an import library. Define
 * QVL32_NO_DLLIMPORT for plain declarations (the library's own sources do). */
#ifdef QVL32_NO_DLLIMPORT
#define QVL32_API
#else
#define QVL32_API __declspec(dllimport)
#endif

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Shows the Change Password dialog, owned by `owner` (may be null): user ID,
 * current password and the new one twice. The new password needs 5 to 10
 * characters and must differ from the current one and the two before it;
 * three failed attempts close the dialog.
 * Message boxes: why a new password is refused, "User file error.", "User
 * file is locked." (Retry, Cancel), "Dialog box creation failed.".
 * Result: 1 when a password was changed, else 0.
 * userIdOut: null, or at least 11 bytes; receives the user ID typed at the
 * last OK, or an empty text after Cancel. */
QVL32_API int QVL32_CALL QvlChgPwd(HWND owner, char* userIdOut);
typedef int(QVL32_CALL* PFN_QvlChgPwd)(HWND owner, char* userIdOut);

/* Shows the Login dialog, owned by `owner` (may be null). A wrong password
 * only beeps, and counts in the user's record; the third failed attempt ends
 * the dialog. A password never changed or older than 90 days must be changed
 * at once, in the Change Password dialog that then opens; its failed attempts
 * count with the login's.
 * Message boxes: as for QvlChgPwd.
 * Result: 1 when the user ID and password are right, the user holds every key
 * of requiredKeys (a key list as for QvlTestKeys; null: no test) and the
 * password is not due for change, or was changed; else 0.
 * userIdOut: null, or at least 11 bytes; receives the typed user ID (after a
 * result of 1, that of the user just verified), or an empty text after
 * Cancel. */
QVL32_API int QVL32_CALL QvlLogin(HWND owner, const char* requiredKeys, char* userIdOut);
typedef int(QVL32_CALL* PFN_QvlLogin)(HWND owner, const char* requiredKeys, char* userIdOut);

/* Tests the keys of the user userId against keyList, without any dialog. A
 * key list is comma-separated ("Create Database,Open Database"); blanks
 * around a key are ignored, a key is compared on its first 20 characters and
 * without regard to the case of A to Z, and every non-empty item is required.
 * Message boxes: "User file error.", "User file is locked." (Retry, Cancel).
 * Result: 1 when the user exists and holds every key of a list with at least
 * one key; 0 otherwise, and for a null userId or keyList.
 * mask: null, or receives bit k set when the user holds item k of the list
 * (items after the 16th count for the result but have no bit). */
QVL32_API int QVL32_CALL QvlTestKeys(const char* userId, const char* keyList, unsigned short* mask);
typedef int(QVL32_CALL* PFN_QvlTestKeys)(const char* userId, const char* keyList, unsigned short* mask);

/* Administers accounts: a Login dialog that demands the key "USER
 * MAINTENANCE", then the User Maintenance window, in which accounts are
 * created, loaded and deleted, failure counts zeroed and keys added and
 * removed.
 * Message boxes: as for QvlLogin, "Access to User Maintenance denied.", and
 * the window's own questions and refusals.
 * Result: 1 after the window was shown and closed; 0 when access was not
 * granted.
 * userIdOut: passed on to the login. */
QVL32_API int QVL32_CALL QvlUserMaint(HWND owner, char* userIdOut);
typedef int(QVL32_CALL* PFN_QvlUserMaint)(HWND owner, char* userIdOut);

#ifdef __cplusplus
}
#endif

#endif /* QVL32_H */
