// The export QvlTestKeys: which keys of a list a named user holds, without any dialog.
#include "qvl32.h"

#include "userstore/heldkeys.h"

extern "C" int QVL32_CALL QvlTestKeys(const char* userId, const char* keyList, unsigned short* mask) {
    if (mask) *mask = 0;
    // Null texts are a caller's mistake; answer "not held" rather than fault.
    if (!userId || !keyList) return 0;
    // No account has an empty ID or one of more than 10 characters; a damaged
    // record must not answer for one, and nothing needs the file to say so.
    if (!qvl::CanBeUserIdText(userId)) return 0;

    qvl::UserFile file = qvl::ProcessUserFile();
    int held = 0;
    std::uint16_t bits = 0;
    if (!qvl::FindHeldKeys(file, userId, keyList, held, bits).Is(qvl::StoreStatus::Found)) return 0;
    if (mask) *mask = bits;
    return held;
}
