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

#ifdef __cplusplus
extern "C" {
#endif

/* Tests the keys of the user userId against keyList, a comma-separated list
 * of up to 16 keys ("Create Database,Open Database"), without any dialog.
 * Returns 1 when the user exists and holds every key of a list with at least
 * one key. When mask is not null, bit k of *mask is set when the user holds
 * key k of the list. */
int QVL32_CALL QvlTestKeys(const char* userId, const char* keyList, unsigned short* mask);
typedef int(QVL32_CALL* PFN_QvlTestKeys)(const char* userId, const char* keyList, unsigned short* mask);

#ifdef __cplusplus
}
#endif

#endif /* QVL32_H */
