// Password fields of either kind over arbitrary bytes and typed texts: a
// text compares as text, a derived value matches its own password in any case
// of A to Z, taking up and copying keep what they must.
#include <cstdint>

#include "common.h"
#include "tests/support/testderiver.h"
#include "userstore/derived.h"
#include "userstore/text.h"

using namespace qvlfuzz;

namespace {

constexpr std::size_t kField = qvl::kPasswordSize;

bool SameField(const char (&a)[kField], const char (&b)[kField]) { return std::memcmp(a, b, kField) == 0; }

void CheckMatch(const char (&field)[kField], const std::string& typed, qvltest::TestDeriver& deriver) {
    const qvl::PasswordMatch match = qvl::MatchPassword(field, typed, deriver);
    QVL_REQUIRE(match != qvl::PasswordMatch::Failed);
    if (!qvl::IsDerived(field))
        QVL_REQUIRE((match == qvl::PasswordMatch::Matches) == FoldEqual(FieldModel(field, kField), typed));
    else if (typed.empty() || typed.size() >= kField)
        QVL_REQUIRE(match == qvl::PasswordMatch::Differs);
}

void CheckStore(const std::string& password, const std::string& other, std::uint8_t flips,
                qvltest::TestDeriver& deriver) {
    HeapArray<kField> field;
    std::memset(field.get(), 'x', kField);
    if (!qvl::StoreDerived(field.get(), password, deriver)) {
        QVL_REQUIRE(password.empty() || password.size() >= kField);
        return;
    }
    QVL_REQUIRE(qvl::IsDerived(field.get()));
    QVL_REQUIRE(FieldModel(field.get(), kField).size() == kField); // longer than any typed text
    QVL_REQUIRE(qvl::MatchPassword(field.get(), CaseVariant(password, flips), deriver) == qvl::PasswordMatch::Matches);
    if (FoldEqual(password, other))
        QVL_REQUIRE(qvl::MatchPassword(field.get(), other, deriver) == qvl::PasswordMatch::Matches);
}

void CheckTakeUp(const char (&stored)[kField], std::uint8_t flips, qvltest::TestDeriver& deriver) {
    HeapArray<kField> field;
    std::memcpy(field.get(), stored, kField);
    QVL_REQUIRE(qvl::TakeUpPassword(field.get(), deriver));
    const std::string_view text = FieldModel(stored, kField);
    if (qvl::IsDerived(stored) || text.empty() || text.size() == kField) {
        QVL_REQUIRE(SameField(field.get(), stored));
        return;
    }
    QVL_REQUIRE(qvl::IsDerived(field.get()));
    QVL_REQUIRE(qvl::MatchPassword(field.get(), CaseVariant(text, flips), deriver) == qvl::PasswordMatch::Matches);
}

void CheckCopy(const char (&from)[kField], const char (&to)[kField]) {
    HeapArray<kField> copy;
    std::memcpy(copy.get(), to, kField);
    qvl::CopyPasswordField(copy.get(), from);
    if (qvl::IsDerived(from)) {
        QVL_REQUIRE(SameField(copy.get(), from));
        return;
    }
    const std::string_view text = FieldModel(from, kField).substr(0, kField - 1);
    QVL_REQUIRE(FieldModel(copy.get(), kField) == text);
    QVL_REQUIRE(std::memcmp(copy.get() + text.size() + 1, to + text.size() + 1, kField - text.size() - 1) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    qvltest::TestDeriver deriver;
    HeapArray<kField> a, b;
    const std::string rawA = in.ConsumeBytesAsString(kField), rawB = in.ConsumeBytesAsString(kField);
    std::memcpy(a.get(), rawA.data(), rawA.size());
    std::memcpy(b.get(), rawB.data(), rawB.size());
    // Now and then a field of the mark and no zero byte, whatever its digest.
    if (in.ConsumeBool()) {
        a.get()[0] = static_cast<char>(qvl::kDerivedMark);
        for (char& c : a.get())
            if (c == '\0') c = 'z';
    }
    const std::uint8_t flips = in.ConsumeIntegral<std::uint8_t>();
    const std::string typed = in.ConsumeRandomLengthString(2 * kField);
    const std::string other = in.ConsumeBool() ? CaseVariant(typed, static_cast<std::uint8_t>(~flips))
                                               : in.ConsumeRemainingBytesAsString();

    CheckMatch(a.get(), typed, deriver);
    CheckMatch(a.get(), std::string(FieldModel(a.get(), kField)), deriver);
    CheckStore(typed, other, flips, deriver);
    CheckTakeUp(a.get(), flips, deriver);
    CheckCopy(a.get(), b.get());
    return 0;
}
