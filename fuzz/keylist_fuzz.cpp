// Key lists and TestKeys against arbitrary records: the items against a model
// of the list, the answer and the mask against a model of the test.
#include <cstdint>
#include <vector>

#include "common.h"
#include "userstore/keylist.h"

using namespace qvlfuzz;

namespace {

// Split at commas, leading blanks dropped, cut to 20 characters, trailing
// blanks dropped, empty items skipped.
std::vector<std::string> ItemsModel(const std::string& list) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t first = item.find_first_not_of(' ');
        item = first == std::string::npos ? std::string() : item.substr(first, qvl::kMaxItemChars);
        while (!item.empty() && item.back() == ' ') item.pop_back();
        if (!item.empty()) items.push_back(item);
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

int SlotModel(const qvl::UserRec& rec, std::string_view key) {
    if (key.empty()) return -1;
    for (std::size_t s = 0; s < qvl::kKeySlots; ++s)
        if (FoldEqual(FieldModel(rec.keys[s], qvl::kKeySize), key)) return static_cast<int>(s);
    return -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    qvl::UserRec rec = ConsumeRecord(in);
    const std::uint16_t plant = in.ConsumeIntegral<std::uint16_t>();
    const std::uint8_t flips = in.ConsumeIntegral<std::uint8_t>();
    const std::string listBytes = in.ConsumeRemainingBytesAsString();
    const std::string list = UpToZero(listBytes);
    const std::vector<std::string> items = ItemsModel(list);

    // Some items planted into slots of the record, in another case, so that
    // held and missing keys both turn up, and lists past 16 items all held.
    for (std::size_t k = 0; k < items.size(); ++k)
        if ((plant >> (k % 16)) & 1)
            qvl::SetField(rec.keys[(k * 7 + plant) % qvl::kKeySlots], CaseVariant(items[k], flips));

    // The reader gives exactly the model's items, and nothing once at the end.
    HeapBytes text(listBytes, true);
    qvl::KeyListReader reader(text.chars());
    char item[qvl::kKeySize];
    for (const std::string& want : items) {
        QVL_REQUIRE(reader.Next(item));
        QVL_REQUIRE(std::string(item) == want);
    }
    for (int again = 0; again < 2; ++again) {
        QVL_REQUIRE(!reader.Next(item));
        QVL_REQUIRE(item[0] == '\0');
    }

    // TestKeys: every item required; only the first 16 take a bit.
    bool all = !items.empty();
    std::uint16_t bits = 0;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const int slot = SlotModel(rec, items[k]);
        QVL_REQUIRE(qvl::FindKeySlot(rec, items[k]) == slot);
        if (slot < 0)
            all = false;
        else if (k < qvl::kMaskBits)
            bits = static_cast<std::uint16_t>(bits | (1u << k));
    }
    const qvl::UserRec before = rec;
    std::uint16_t mask = 0xBEEF;
    const int held = qvl::TestKeys(rec, text.chars(), &mask);
    QVL_REQUIRE(held == (all ? 1 : 0));
    QVL_REQUIRE(mask == bits);
    if (items.size() < qvl::kMaskBits) QVL_REQUIRE((mask >> items.size()) == 0); // no bit beyond the items
    QVL_REQUIRE(qvl::TestKeys(rec, text.chars(), nullptr) == held);
    QVL_REQUIRE(std::memcmp(&before, &rec, sizeof rec) == 0);
    QVL_REQUIRE(qvl::FindKeySlot(rec, "") == -1);
    return 0;
}
