#include "userstore/heldkeys.h"

#include "userstore/keylist.h"
#include "userstore/store.h"
#include "userstore/wipe.h"

namespace qvl {

StoreResult FindHeldKeys(UserFile& file, const char* userId, const char* keyList, int& held,
                         std::uint16_t& mask) noexcept {
    held = 0;
    mask = 0;
    UserRec rec;
    const ScopedWipe wipe(rec);
    const StoreResult result = FindUserRec(file, userId, rec);
    if (result.Is(StoreStatus::Found)) held = TestKeys(rec, keyList, &mask);
    return result;
}

} // namespace qvl
