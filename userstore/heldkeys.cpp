#include "userstore/heldkeys.h"

#include "userstore/disabled.h"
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
    // A disabled account keeps its keys for the day it is enabled, but holds
    // none for an application's question: one that signed the user in before
    // the account was disabled loses the rights at its next question.
    if (result.Is(StoreStatus::Found) && !IsDisabled(rec)) held = TestKeys(rec, keyList, &mask);
    return result;
}

} // namespace qvl
