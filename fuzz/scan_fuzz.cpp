// Runs of stored records as the file holds them: the scanner's search,
// loading and Delete's compaction against a model over the plain records, and
// the search for another holder of USER MAINTENANCE, which reads the same runs.
#include <cstdint>
#include <set>
#include <vector>

#include "common.h"
#include "userstore/holders.h"
#include "userstore/keylist.h"
#include "userstore/scan.h"

using namespace qvlfuzz;

namespace {

constexpr std::size_t kMaxRecs = 8;

bool MatchModel(const qvl::UserRec& rec, std::string_view id) {
    return !id.empty() && id.size() <= 10 && FoldEqual(FieldModel(rec.userId, qvl::kUserIdSize), id);
}

std::string Folded(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Fold(c);
    return out;
}

// Whether an account other than userId holds the key: only the first record
// of each ID that can be an account's counts.
bool OtherHolderModel(const std::vector<qvl::UserRec>& recs, std::string_view userId) {
    std::set<std::string> seen;
    for (const qvl::UserRec& r : recs) {
        const std::string_view id = FieldModel(r.userId, qvl::kUserIdSize);
        if (id.empty() || id.size() > 10 || !seen.insert(Folded(id)).second) continue;
        if (FoldEqual(id, userId)) continue;
        for (const auto& slot : r.keys)
            if (FoldEqual(FieldModel(slot, qvl::kKeySize), qvl::kMaintenanceKey)) return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string wanted = in.ConsumeRandomLengthString(12);
    const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, kMaxRecs);

    // Plain records from the input; most given an ID near the one searched
    // for, since the search is all about the records that do or nearly match.
    std::vector<qvl::UserRec> plain(count);
    for (qvl::UserRec& r : plain) {
        const std::uint8_t how = in.ConsumeIntegral<std::uint8_t>();
        r = ConsumeRecord(in, in.ConsumeIntegralInRange<std::size_t>(0, qvl::kUserRecSize));
        switch (how % 6) {
        case 0: qvl::SetField(r.userId, CaseVariant(wanted, how)); break;
        case 1: qvl::SetField(r.userId, wanted.substr(0, wanted.size() / 2)); break;
        case 2: qvl::SetField(r.userId, wanted + "X"); break;
        case 3: std::memcpy(r.userId, "ELEVENCHARS", qvl::kUserIdSize); break; // no terminator
        default: break;                                                        // as the input has it
        }
        if (how & 0x40) qvl::SetField(r.keys[how % qvl::kKeySlots], CaseVariant(qvl::kMaintenanceKey, how));
    }

    // The run as the file holds it, in a block of exactly its size.
    std::string run;
    for (qvl::UserRec r : plain) {
        qvl::ScrambleUserRec(r);
        run.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    HeapBytes bytes(run, false);

    // The first match of every leading part of the run, as the model finds it.
    for (std::size_t n = 0; n <= count; ++n) {
        std::size_t first = qvl::kNoRecord;
        for (std::size_t i = 0; i < n && first == qvl::kNoRecord; ++i)
            if (MatchModel(plain[i], wanted)) first = i;
        QVL_REQUIRE(qvl::FindStoredRec(bytes.bytes(), n, wanted) == first);
    }
    for (std::size_t i = 0; i < count; ++i) {
        qvl::UserRec loaded;
        qvl::LoadStoredRec(bytes.bytes(), i, loaded);
        QVL_REQUIRE(std::memcmp(&loaded, &plain[i], sizeof loaded) == 0);
    }
    QVL_REQUIRE(std::memcmp(bytes.bytes(), run.data(), run.size()) == 0); // reading changes nothing

    // Compaction keeps every other record, in order and as stored; the slots
    // behind them are left alone.
    const std::size_t kept = qvl::CompactStoredRecs(bytes.bytes(), count, wanted);
    std::size_t k = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (MatchModel(plain[i], wanted)) continue;
        QVL_REQUIRE(std::memcmp(bytes.bytes() + k * qvl::kUserRecSize, run.data() + i * qvl::kUserRecSize,
                                qvl::kUserRecSize) == 0);
        ++k;
    }
    QVL_REQUIRE(kept == k);
    QVL_REQUIRE(std::memcmp(bytes.bytes() + kept * qvl::kUserRecSize, run.data() + kept * qvl::kUserRecSize,
                            run.size() - kept * qvl::kUserRecSize) == 0);

    // Another holder of the key, fed the same records in file order.
    qvl::OtherHolderSearch search(wanted, qvl::kMaintenanceKey);
    bool found = false;
    for (const qvl::UserRec& r : plain) {
        const bool now = search.Add(r);
        QVL_REQUIRE(!found || now); // once found, found for good
        found = now;
    }
    QVL_REQUIRE(found == OtherHolderModel(plain, wanted));
    QVL_REQUIRE(search.Found() == found);
    return 0;
}
