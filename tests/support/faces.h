// A face of the user file for tests of the store linked directly: it keeps
// what it was told, and answers the locked question as set; and the store's
// statuses by name in failure messages.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "userstore/fileface.h"
#include "userstore/storeresult.h"

namespace qvltest {

class RecordingFace final : public qvl::UserFileFace {
public:
    struct Told {
        std::string path;
        unsigned long error;
        bool operator==(const Told&) const = default;
    };

    void* OpenBegins() noexcept override {
        ++opensBegun;
        return this;
    }
    void OpenEnded(void* token) noexcept override {
        if (token == this) ++opensEnded;
    }
    bool RetryLocked(const char* path) noexcept override {
        locked.emplace_back(path);
        return retries-- > 0;
    }
    void FileError(const char* path, unsigned long systemError) noexcept override {
        errors.push_back({path, systemError});
    }

    bool Silent() const { return errors.empty() && locked.empty(); }
    void Clear() {
        errors.clear();
        locked.clear();
    }

    std::vector<Told> errors;
    std::vector<std::string> locked;
    int retries = 0; // Retry answers left before Cancel
    int opensBegun = 0, opensEnded = 0;
};

inline std::ostream& operator<<(std::ostream& os, const RecordingFace::Told& t) {
    return os << t.path << " (error " << t.error << ")";
}

} // namespace qvltest

namespace qvl {

inline const char* StatusName(StoreStatus s) {
    switch (s) {
    case StoreStatus::Found: return "Found";
    case StoreStatus::NotFound: return "NotFound";
    case StoreStatus::Stored: return "Stored";
    case StoreStatus::Unchanged: return "Unchanged";
    case StoreStatus::LastHolder: return "LastHolder";
    case StoreStatus::KeyHolder: return "KeyHolder";
    case StoreStatus::IdTaken: return "IdTaken";
    case StoreStatus::NotPermitted: return "NotPermitted";
    case StoreStatus::Locked: return "Locked";
    case StoreStatus::FileError: return "FileError";
    case StoreStatus::NotLogged: return "NotLogged";
    }
    return "?";
}

inline void PrintTo(StoreStatus s, std::ostream* os) { *os << StatusName(s); }

} // namespace qvl
