// Which keys of a list a named account holds, as stored now: the question an
// application asks without any dialog.
#pragma once
#include <cstdint>

#include "userstore/storeresult.h"
#include "userstore/userfile.h"

namespace qvl {

// Found, with `held` as TestKeys answers for the stored record of userId and
// `mask` its bits (none for a disabled account); NotFound or the file's
// failure otherwise, held 0 and mask 0.
StoreResult FindHeldKeys(UserFile& file, const char* userId, const char* keyList, int& held,
                         std::uint16_t& mask) noexcept;

} // namespace qvl
