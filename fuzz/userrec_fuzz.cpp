// The record over arbitrary 400 bytes: the scramble's round trip, the stored
// ID unscrambled alone, and the bounded field texts and copies.
#include <cstdint>

#include "common.h"
#include "qvl_build_settings.h"
#include "userstore/userrec.h"

using namespace qvlfuzz;

namespace {

template <std::size_t N>
void CheckFieldText(const char (&field)[N]) {
    const std::string_view text = qvl::FieldText(field);
    QVL_REQUIRE(text.data() == field);
    QVL_REQUIRE(text == FieldModel(field, N));
}

template <std::size_t N>
void CheckSetField(char (&field)[N], std::string_view text) {
    char before[N];
    std::memcpy(before, field, N);
    qvl::SetField(field, text);
    const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    QVL_REQUIRE(std::memcmp(field, text.data(), n) == 0);
    QVL_REQUIRE(field[n] == '\0');
    QVL_REQUIRE(std::memcmp(field + n + 1, before + n + 1, N - n - 1) == 0); // the bytes behind stay
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const qvl::UserRec plain = ConsumeRecord(in);
    const std::uint16_t constant = in.ConsumeIntegral<std::uint16_t>();
    const std::string text = in.ConsumeRemainingBytesAsString();

    // Scrambling is its own inverse under any constant, and lastLogin, its
    // seed, stays plain.
    qvl::UserRec rec = plain;
    qvl::ScrambleUserRec(rec, constant);
    QVL_REQUIRE(rec.lastLogin == plain.lastLogin);
    qvl::ScrambleUserRec(rec, constant);
    QVL_REQUIRE(std::memcmp(&rec, &plain, sizeof rec) == 0);

    // The build's own constant, and the ID as a search sees it in the file.
    qvl::UserRec stored = plain, withConstant = plain;
    qvl::ScrambleUserRec(stored);
    qvl::ScrambleUserRec(withConstant, qvl::build::kScrambleConstant);
    QVL_REQUIRE(std::memcmp(&stored, &withConstant, sizeof stored) == 0);
    HeapBytes storedBytes(std::string_view(reinterpret_cast<const char*>(&stored), sizeof stored), false);
    HeapArray<qvl::kUserIdSize> id;
    qvl::StoredUserId(storedBytes.bytes(), id.get());
    QVL_REQUIRE(std::memcmp(id.get(), plain.userId, qvl::kUserIdSize) == 0);

    // Field texts never reach past their field, whatever the bytes.
    CheckFieldText(plain.userId);
    CheckFieldText(plain.password);
    for (const auto& old : plain.oldPasswords) CheckFieldText(old);
    for (const auto& key : plain.keys) CheckFieldText(key);
    const std::string_view fieldId = qvl::FieldText(plain.userId);
    QVL_REQUIRE(qvl::CanBeUserId(fieldId) == (!fieldId.empty() && fieldId.size() <= 10));

    // Copies into a field are cut to fit, whatever the text's length.
    qvl::UserRec changed = plain;
    CheckSetField(changed.userId, text);
    CheckSetField(changed.keys[15], text);
    CheckSetField(changed.oldPasswords[1], text);
    QVL_REQUIRE(std::memcmp(changed.password, plain.password, sizeof plain.password) == 0);
    QVL_REQUIRE(std::memcmp(&changed.lastLogin, &plain.lastLogin, 20) == 0); // the numbers behind the keys
    return 0;
}
