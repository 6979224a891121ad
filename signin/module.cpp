#include "signin/module.h"

namespace qvl {
namespace {
HINSTANCE g_module = nullptr; // written once at process attach
}

void SetModuleInstance(HINSTANCE module) noexcept { g_module = module; }
HINSTANCE ModuleInstance() noexcept { return g_module; }

} // namespace qvl
