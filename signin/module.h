// The library's own module handle: kept when the library is loaded, read by
// every dialog and resource lookup afterwards.
#pragma once
#include <windows.h>

namespace qvl {
void SetModuleInstance(HINSTANCE module) noexcept;
HINSTANCE ModuleInstance() noexcept;
}
