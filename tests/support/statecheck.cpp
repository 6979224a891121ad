#include "support/statecheck.h"

#include <cstring>
#include <map>

#include "userstore/keylist.h"
#include "userstore/text.h"

namespace qvltest {
namespace {

using qvl::UserRec;

struct Decoded {
    bool exists = false;
    std::vector<UserRec> recs;
    std::string tail;
};

Decoded Decode(const std::optional<std::string>& file) {
    Decoded d;
    d.exists = file.has_value();
    if (!file) return d;
    const std::size_t n = file->size() / qvl::kUserRecSize;
    d.recs.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(&d.recs[i], file->data() + i * qvl::kUserRecSize, qvl::kUserRecSize);
        qvl::ScrambleUserRec(d.recs[i]);
    }
    d.tail = file->substr(n * qvl::kUserRecSize);
    return d;
}

unsigned StampsOf(const FileState& s, std::size_t i) { return i < s.stamps.size() ? s.stamps[i] : kStampsNone; }

// `got` is `want`, byte for byte, but for the stamped fields, which may hold
// any time of the window.
bool IsState(const UserRec& got, const UserRec& want, unsigned stamps, TimeWindow w) {
    UserRec a = got, b = want;
    bool inWindow = true;
    auto free = [&](std::int32_t UserRec::*field, unsigned stamp) {
        if (!(stamps & stamp)) return;
        inWindow = inWindow && a.*field >= w.from && a.*field <= w.to;
        a.*field = b.*field = 0;
    };
    free(&UserRec::lastLogin, kStampLogin);
    free(&UserRec::lastChange, kStampChange);
    free(&UserRec::lastFailed, kStampFailed);
    return inWindow && std::memcmp(&a, &b, sizeof a) == 0;
}

bool Is(const Decoded& d, const FileState& s, TimeWindow w) {
    if (d.exists != s.exists) return false;
    if (!d.exists) return true;
    if (d.recs.size() != s.recs.size() || d.tail != s.tail) return false;
    for (std::size_t i = 0; i < d.recs.size(); ++i)
        if (!IsState(d.recs[i], s.recs[i], StampsOf(s, i), w)) return false;
    return true;
}

const UserRec* FirstWithId(const std::vector<UserRec>& recs, std::string_view id, std::size_t* index = nullptr) {
    for (std::size_t i = 0; i < recs.size(); ++i) {
        if (qvl::SameText(qvl::FieldText(recs[i].userId), id)) {
            if (index) *index = i;
            return &recs[i];
        }
    }
    return nullptr;
}

// A state an account had: its record before or after the change.
struct State {
    const UserRec* rec;
    unsigned stamps;
};
struct Account {
    std::string id; // as first met
    std::vector<State> states;
    std::size_t inStates = 0; // how many of the file's states have it
};

// The accounts of all states, by folded user ID: each one's first record in
// each state is what a sign-in would meet.
std::map<std::string, Account> Accounts(const std::vector<FileState>& states) {
    std::map<std::string, Account> accounts;
    for (const FileState& s : states) {
        std::map<std::string, bool> seen;
        for (std::size_t i = 0; i < s.recs.size(); ++i) {
            const std::string_view id = qvl::FieldText(s.recs[i].userId);
            if (!qvl::CanBeUserId(id)) continue;
            const std::string folded = qvl::FoldCase(id);
            if (seen[folded]) continue; // a later copy: no sign-in meets it
            seen[folded] = true;
            Account& a = accounts[folded];
            ++a.inStates;
            if (a.id.empty()) a.id = std::string(id);
            a.states.push_back({&s.recs[i], StampsOf(s, i)});
        }
    }
    return accounts;
}

// A text fit for a message: bytes no dialog can type shown as '?'.
std::string Shown(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c < ' ' || c > '~') c = '?';
    return out;
}

bool HadPassword(const Account& a, const UserRec& rec) {
    for (const State& s : a.states)
        if (qvl::SameText(qvl::FieldText(s.rec->password), qvl::FieldText(rec.password))) return true;
    return false;
}

bool HadEveryKey(const Account& a, const UserRec& rec) {
    for (const auto& slot : rec.keys) {
        const std::string_view key = qvl::FieldText(slot);
        if (key.empty()) continue;
        bool had = false;
        for (const State& s : a.states) had = had || qvl::FindKeySlot(*s.rec, key) >= 0;
        if (!had) return false;
    }
    return true;
}

template <class File>
std::string Size(const File& f) {
    if (!f.exists) return "absent";
    return std::to_string(f.recs.size()) + (f.recs.size() == 1 ? " record" : " records") +
           (f.tail.empty() ? "" : " and a piece");
}

std::vector<std::string> Problems(const Decoded& d, const std::vector<FileState>& states, TimeWindow w) {
    std::vector<std::string> problems;
    std::string sizes;
    for (const FileState& s : states) sizes += (sizes.empty() ? "" : ", ") + Size(s);
    problems.push_back("in none of its states (" + sizes + "): " + Size(d));
    const std::map<std::string, Account> accounts = Accounts(states);
    for (std::size_t i = 0; i < d.recs.size(); ++i) {
        const std::string_view id = qvl::FieldText(d.recs[i].userId);
        if (!accounts.count(qvl::FoldCase(id)))
            problems.push_back("record " + std::to_string(i) + ": the user ID \"" + Shown(id) + "\" is no account's");
    }
    bool administrator = false;
    for (const auto& [folded, a] : accounts) {
        std::size_t at = 0;
        const UserRec* first = FirstWithId(d.recs, a.id, &at);
        if (!first) {
            // Only an account the operation adds or deletes may be missing.
            if (a.inStates == states.size()) problems.push_back(a.id + ": no record matches it");
            continue;
        }
        bool own = false;
        for (const State& s : a.states) own = own || IsState(*first, *s.rec, s.stamps, w);
        if (own) {
            administrator = administrator || qvl::FindKeySlot(*first, qvl::kMaintenanceKey) >= 0;
            continue;
        }
        std::string line = a.id + ": its first record (" + std::to_string(at) + ") is no state it had";
        if (!HadPassword(a, *first)) line += ", with a password it never had";
        if (!HadEveryKey(a, *first)) line += ", with a key it never had";
        problems.push_back(line);
    }
    if (d.exists && !administrator)
        problems.push_back("no administrator can sign in: no account's own record holds USER MAINTENANCE");
    return problems;
}

} // namespace

StateCheck CheckStates(const std::optional<std::string>& file, const std::vector<FileState>& states,
                       TimeWindow window) {
    const Decoded d = Decode(file);
    for (std::size_t i = 0; i < states.size(); ++i)
        if (Is(d, states[i], window)) return {static_cast<int>(i), {}};
    return {kNoState, Problems(d, states, window)};
}

} // namespace qvltest
