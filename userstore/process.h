// What a process fixes once and every operation reads afterwards: where the
// user file lies, how passwords are stored in it, the face that tells a
// person what the store did, and, in
// the library, its module handle and the slots its dialogs are kept in. All
// of it is set before the first operation (the library's at load, qvladm's
// at its start) and read-only afterwards.
#pragma once
#include <windows.h>

#include "userstore/fileface.h"
#include "userstore/passwords.h"
#include "userstore/userfile.h"

namespace qvl {

inline constexpr char kSettingsFile[] = "QVL32.INI";
inline constexpr char kSettingsSection[] = "Quorvel";
inline constexpr char kSettingsKey[] = "UserFile";

// Reads the settings file and fixes the user file's path for the life of the
// process. Called once, when the library is loaded.
void ResolveUserFilePath() noexcept;

// The path fixed by ResolveUserFilePath; empty when no usable path could be
// formed (every operation then ends in a file error).
const char* UserFilePath() noexcept;

// Fixes the user file's path as given, instead of the settings file's, for a
// program that is told which file to work on. false (the path is then empty)
// for an empty path or one longer than 255 characters.
bool SetUserFilePath(const char* path) noexcept;

// Fixes how the process stores passwords for its life: as derived values
// when the policy's ProtectPasswords is 1 (set once, when the policy is read
// at load or when qvladm starts, whichever user file it is given).
void SetProtectPasswords(bool on) noexcept;
// The process's way, with the system's derivation in any case.
PasswordPolicy ProcessPasswordPolicy() noexcept;

// The face of the process, set once before its first operation on the user
// file (the library sets its dialogs' face when it is loaded); null puts back
// the silent face.
void SetUserFileFace(UserFileFace* face) noexcept;
UserFileFace& ProcessFace() noexcept;

// The process's user file: its path, its face (or the one given) and its
// password policy.
UserFile ProcessUserFile() noexcept;
UserFile ProcessUserFile(UserFileFace& face) noexcept;

// The library's own, set when it is loaded and registers its dialog class.
struct LibraryState {
    HINSTANCE module = nullptr;                // for every dialog and resource lookup
    int dialogParamSlot = 0;                   // offset of the parameter slot in a dialog's window bytes
    DWORD runningDialogs = TLS_OUT_OF_INDEXES; // thread-local slot: each thread's innermost running dialog
};
LibraryState& Library() noexcept;

} // namespace qvl
