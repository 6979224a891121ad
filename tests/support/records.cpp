#include "support/records.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "support/files.h"
#include "userstore/accounts.h"
#include "userstore/text.h"

namespace qvltest {

qvl::UserRec MakeRec(const char* userId, const char* password, std::initializer_list<const char*> keys) {
    qvl::UserRec rec{};
    qvl::SetField(rec.userId, userId);
    qvl::SetField(rec.password, password);
    std::size_t slot = 0;
    for (const char* k : keys) qvl::SetField(rec.keys[slot++], k);
    return rec;
}

std::vector<qvl::UserRec> NumberedRecs(std::size_t n) {
    std::vector<qvl::UserRec> recs;
    for (std::size_t i = 0; i < n; ++i) {
        char id[12];
        std::snprintf(id, sizeof id, "U%05u", static_cast<unsigned>(i));
        recs.push_back(MakeRec(id, "PW", {"KEY"}));
        recs.back().lastLogin = static_cast<std::int32_t>(1000 + i * 7919);
    }
    return recs;
}

std::string PlainBytes(const qvl::UserRec& rec) { return std::string(reinterpret_cast<const char*>(&rec), sizeof rec); }

::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " were expected; first difference at offset " << at << " (record "
                                         << at / sizeof(qvl::UserRec) << ", byte " << at % sizeof(qvl::UserRec) << ")";
}

std::string ScrambledBytes(const std::vector<qvl::UserRec>& recs) {
    std::string out;
    for (qvl::UserRec rec : recs) {
        qvl::ScrambleUserRec(rec);
        out += PlainBytes(rec);
    }
    return out;
}

void WriteUserFile(const std::string& path, const std::vector<qvl::UserRec>& recs) {
    WriteBytes(path, ScrambledBytes(recs));
}

std::vector<qvl::UserRec> ReadUserFile(const std::string& path) {
    const std::string bytes = ReadBytes(path);
    std::vector<qvl::UserRec> recs;
    for (std::size_t at = 0; at + sizeof(qvl::UserRec) <= bytes.size(); at += sizeof(qvl::UserRec)) {
        qvl::UserRec rec;
        std::memcpy(&rec, bytes.data() + at, sizeof rec);
        qvl::ScrambleUserRec(rec);
        recs.push_back(rec);
    }
    return recs;
}

const qvl::UserRec* FirstWithId(const std::vector<qvl::UserRec>& recs, std::string_view userId) {
    qvl::AccountSieve sieve;
    for (const qvl::UserRec& r : recs)
        if (sieve.IsAccount(r) && qvl::SameText(qvl::FieldText(r.userId), userId)) return &r;
    return nullptr;
}

void WriteUserFileWithUnallocatedRecord(const std::string& path, const qvl::UserRec& last) {
    std::vector<qvl::UserRec> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(MakeRec(("USER" + std::to_string(i)).c_str(), "PW"));
    WriteBytes(path, ScrambledBytes(ten) + ScrambledBytes({last}).substr(0, 96));
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Wine extends a file by writing its last byte: that allocates only the
    // page of the new end, leaving the page after the first one unallocated.
    SetFilePointer(h, 8192 + 400, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    CloseHandle(h);
}

} // namespace qvltest
