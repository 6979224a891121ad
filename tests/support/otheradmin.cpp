// Test helper: a second administrator in a process of its own, storing its
// changes through the library's own store code, as another copy of the
// library's User Maintenance window would.
// Usage: otheradmin PATH STEP...
//   remove:USERID:KEY   delete:USERID   add:USERID:KEY
//   random:SEED:COUNT:ID,ID,...  COUNT random removals and additions of
//                                USER MAINTENANCE and deletes among the IDs
//   flip:USERID:COUNT:KEYS:KEYS  COUNT changes that give the account the first
//                                comma-separated keys, then the second, in turn,
//                                each in one change; prints "flipped N"
//   gate:NAME                    waits at a StartGate of the test's
// Prints one line per step. Exit code: 0 when every step ran; 3 when, after a
// step of its own, no account held USER MAINTENANCE any more; 2 for bad usage.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/library.h"
#include "support/processes.h"
#include "userstore/adminrules.h"
#include "userstore/keylist.h"
#include "userstore/process.h"
#include "userstore/store.h"

namespace {

using qvltest::Split;

const char* Name(qvl::StoreResult r) {
    switch (r.status) {
    case qvl::StoreStatus::Stored: return "stored";
    case qvl::StoreStatus::Unchanged: return "unchanged";
    case qvl::StoreStatus::NotFound: return "not found";
    case qvl::StoreStatus::LastHolder: return "last holder";
    case qvl::StoreStatus::KeyHolder: return "key holder";
    case qvl::StoreStatus::Locked:
    case qvl::StoreStatus::FileError: return "failed";
    default: return "?";
    }
}

const char* Remove(const std::string& id, const std::string& key) {
    qvl::UserFile file = qvl::ProcessUserFile();
    qvl::UserRec stored;
    return Name(qvl::RemoveUserKey(file, id.c_str(), key.c_str(), stored));
}

const char* Add(const std::string& id, const std::string& key) {
    qvl::UserFile file = qvl::ProcessUserFile();
    qvl::UserRec stored;
    return Name(qvl::ChangeStoredRec(
        file, id.c_str(),
        [&](qvl::UserRec& r) {
            return qvl::AddKey(r, key) == qvl::KeyAdd::Added ? qvl::Verdict::Store : qvl::Verdict::Leave;
        },
        stored));
}

const char* Delete(const std::string& id) {
    qvl::UserFile file = qvl::ProcessUserFile();
    const qvl::StoreResult r = qvl::DeleteUserRec(file, id.c_str());
    return r.Is(qvl::StoreStatus::Stored) ? "deleted" : Name(r);
}

// The account's keys become exactly these, in this order, in one change.
const char* SetKeys(const std::string& id, const std::vector<std::string>& keys) {
    qvl::UserFile file = qvl::ProcessUserFile();
    qvl::UserRec stored;
    return Name(qvl::ChangeStoredRec(
        file, id.c_str(),
        [&](qvl::UserRec& r) {
            for (auto& slot : r.keys) slot[0] = '\0';
            for (const std::string& key : keys) qvl::AddKey(r, key);
            return qvl::Verdict::Store;
        },
        stored));
}

// No user ID is empty, so every holder counts as "another".
bool SomeoneHoldsTheKey() {
    qvl::UserFile file = qvl::ProcessUserFile();
    return qvl::FindOtherMaintenanceHolder(file, "").Is(qvl::StoreStatus::Found);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    _setmode(_fileno(stdout), _O_BINARY); // lines end in \n alone
    const std::string path = argv[1];
    qvltest::WithSettings(qvltest::SettingsNaming(path).c_str(), [] { qvl::ResolveUserFilePath(); });
    for (int i = 2; i < argc; ++i) {
        const std::vector<std::string> p = Split(argv[i], ':');
        if (p[0] == "remove" && p.size() == 3) {
            std::printf("%s\n", Remove(p[1], p[2]));
        } else if (p[0] == "add" && p.size() == 3) {
            std::printf("%s\n", Add(p[1], p[2]));
        } else if (p[0] == "flip" && p.size() == 5) {
            const int count = std::atoi(p[2].c_str());
            int flipped = 0;
            for (; flipped < count; ++flipped)
                if (std::string(SetKeys(p[1], Split(p[3 + flipped % 2], ','))) != "stored") break;
            std::printf("flipped %d\n", flipped);
        } else if (p[0] == "gate" && p.size() == 2) {
            qvltest::WaitAtGate(p[1]);
        } else if (p[0] == "delete" && p.size() == 2) {
            std::printf("%s\n", Delete(p[1]));
        } else if (p[0] == "random" && p.size() == 4) {
            std::mt19937 gen(static_cast<unsigned>(std::strtoul(p[1].c_str(), nullptr, 10)));
            const std::vector<std::string> ids = Split(p[3], ',');
            const int count = std::atoi(p[2].c_str());
            for (int n = 0; n < count; ++n) {
                const std::string& id = ids[gen() % ids.size()];
                // Mostly removals and additions, so that the key is fought over.
                const unsigned pick = gen() % 20;
                if (pick < 10)
                    std::printf("remove %s: %s\n", id.c_str(), Remove(id, qvl::kMaintenanceKey));
                else if (pick < 17)
                    std::printf("add %s: %s\n", id.c_str(), Add(id, qvl::kMaintenanceKey));
                else
                    std::printf("delete %s: %s\n", id.c_str(), Delete(id));
                if (!SomeoneHoldsTheKey()) {
                    std::printf("no holder left\n");
                    return 3;
                }
            }
        } else {
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
