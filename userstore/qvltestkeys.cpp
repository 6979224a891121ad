// The export QvlTestKeys: which keys of a list a named user holds, without any dialog.
#include "qvl32.h"

#include "userstore/keylist.h"
#include "userstore/userfile.h"

extern "C" int QVL32_CALL QvlTestKeys(const char* userId, const char* keyList, unsigned short* mask) {
    if (mask) *mask = 0;
    // Null texts are a caller's mistake; answer "not held" rather than fault.
    if (!userId || !keyList) return 0;

    qvl::UniqueFile file = qvl::OpenUserFile();
    if (!file) return 0;
    qvl::UserRec rec;
    if (!qvl::FindUserRec(file.get(), userId, rec)) return 0;
    file.Close();

    std::uint16_t bits = 0;
    const int result = qvl::TestKeys(rec, keyList, &bits);
    if (mask) *mask = bits;
    return result;
}
