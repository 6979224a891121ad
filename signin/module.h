// The library's own module handle, kept at load.
#pragma once
#include <windows.h>

namespace qvl {
HINSTANCE ModuleInstance() noexcept;
}
