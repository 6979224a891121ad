// The User Maintenance window, opened by a sign-in that needs the key
// USER MAINTENANCE.
#pragma once
#include <windows.h>

namespace qvl {

// The Login dialog for an account holding USER MAINTENANCE, then the window,
// both owned by `owner`; a refused sign-in ends in the warning "Access to
// User Maintenance denied.". userIdOut (null, or at least 11 bytes) gets what
// the sign-in reported. 1 when the window was closed after a sign-in. The
// caller has made sure that the user file exists.
int UserMaintenance(HWND owner, char* userIdOut) noexcept;

} // namespace qvl
