// The export QvlTestKeys: which keys of a list a named user holds, without any dialog.
#include "qvl32.h"

#include "userstore/keylist.h"
#include "userstore/store.h"
#include "userstore/wipe.h"

extern "C" int QVL32_CALL QvlTestKeys(const char* userId, const char* keyList, unsigned short* mask) {
    if (mask) *mask = 0;
    // Null texts are a caller's mistake; answer "not held" rather than fault.
    if (!userId || !keyList) return 0;
    // No account has an empty ID or one of more than 10 characters; a damaged
    // record must not answer for one, and nothing needs the file to say so.
    std::size_t idChars = 0; // counted no further than one past the longest ID
    while (idChars < qvl::kUserIdSize && userId[idChars] != '\0') ++idChars;
    if (!qvl::CanBeUserId(std::string_view(userId, idChars))) return 0;

    qvl::UserFile file = qvl::ProcessUserFile();
    qvl::UserRec rec;
    const qvl::ScopedWipe wipe(rec);
    if (!qvl::FindUserRec(file, userId, rec).Is(qvl::StoreStatus::Found)) return 0;

    std::uint16_t bits = 0;
    const int result = qvl::TestKeys(rec, keyList, &bits);
    if (mask) *mask = bits;
    return result;
}
