/* Qvl32: user sign-in and access rights for Windows applications.
 * Copyright (c) 2026 The Quorvel authors. MIT License (see LICENSE).
 *
 * Every export takes zero-terminated 8-bit texts in the ANSI code page and
 * uses the cdecl calling convention. The first four return 1 (success, access
 * granted) or 0; QvlQueryKeys returns one of the QVL_KEYS_ results below, and
 * QvlVersion a text. The library keeps no pointer to a caller's buffer after
 * it returns.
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
 * QvlQueryKeys and QvlVersion show nothing at all and may be called from any
 * thread, a service's among them (never inside DllMain either).
 * Threads and processes may call at the same time; each operation takes the
 * user file exclusively for a moment and the others wait. */
#ifndef QVL32_H
#define QVL32_H

/* The library's version. The build takes its version from these lines, so
 * the DLL's version resource and the CMake package always agree with them. */
#define QVL32_VERSION_MAJOR  1
#define QVL32_VERSION_MINOR  1
#define QVL32_VERSION_PATCH  0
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

/* The results of QvlQueryKeys. Only QVL_KEYS_GRANTED grants access: compare
 * with it, never take a result as true or false, for the errors are not 0. */
#define QVL_KEYS_GRANTED      1    /* the user holds every key of the list */
#define QVL_KEYS_NOT_GRANTED  0    /* the user exists and lacks a key of the list */
#define QVL_KEYS_NO_SUCH_USER (-1) /* no account has the user ID */
#define QVL_KEYS_LOCKED       (-2) /* another program held the user file for the whole wait */
#define QVL_KEYS_FILE_ERROR   (-3) /* the user file cannot be opened or read */
#define QVL_KEYS_BAD_ARGUMENT (-4) /* userId is no user ID, or keyList names no key */

/* Tests the keys of the user userId against keyList as QvlTestKeys does, and
 * shows nothing at all: no dialog, no message box, no wait cursor, no box of
 * the system for a drive that is not ready. For a service, a scheduled task
 * or a worker thread, where nobody could answer a question.
 * waitMs: the longest time to wait while another program holds the user
 * file, in milliseconds (0: one attempt); it replaces the 5-second wait and
 * the "User file is locked." question.
 * Result: one of the QVL_KEYS_ values above. QVL_KEYS_BAD_ARGUMENT, without
 * a look at the user file, for a null or empty userId or one longer than 10
 * characters (no account can have it), and for a null keyList or one without
 * a key ("", " , "). A missing user file is a QVL_KEYS_FILE_ERROR; it is not
 * created.
 * mask: null, or receives the key mask as QvlTestKeys gives it, whatever the
 * result (0 unless the user was found).
 * systemError: null, or receives 0, and for QVL_KEYS_FILE_ERROR the Windows
 * error code of the call that failed (ERROR_FILE_NOT_FOUND for a missing file,
 * ERROR_ACCESS_DENIED for a directory or a file the caller may not write); it
 * stays 0 when no call failed: a read that came back short of the file's
 * length, a path longer than 255 characters, or one that Windows would
 * virtualise. */
QVL32_API int QVL32_CALL QvlQueryKeys(const char* userId, const char* keyList, unsigned short* mask,
                                      unsigned long waitMs, unsigned long* systemError);
typedef int(QVL32_CALL* PFN_QvlQueryKeys)(const char* userId, const char* keyList, unsigned short* mask,
                                          unsigned long waitMs, unsigned long* systemError);

/* The version of the library that is loaded, as QVL32_VERSION_STRING of the
 * header it was built with ("1.1.0"): a program that loads the DLL by name
 * learns which one it got. The text is the library's; never free or change it. */
QVL32_API const char* QVL32_CALL QvlVersion(void);
typedef const char*(QVL32_CALL* PFN_QvlVersion)(void);

#ifdef __cplusplus
}
#endif

#endif /* QVL32_H */
