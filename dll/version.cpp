// The export QvlVersion: the version of the library a program has loaded,
// for one that loads it by name and so cannot go by the header it was built
// with.
#include "qvl32.h"

extern "C" const char* QVL32_CALL QvlVersion(void) { return QVL32_VERSION_STRING; }
