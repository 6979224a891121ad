// The login and password rules over arbitrary stored records and typed texts:
// what each outcome may change in the record, and nothing else.
#include <cstdint>

#include "common.h"
#include "tests/support/testderiver.h"
#include "userstore/derived.h"
#include "userstore/loginrules.h"
#include "userstore/keylist.h"

using namespace qvlfuzz;

namespace {

std::int32_t g_now = 0;
std::int32_t Clock() noexcept { return g_now; }

// Passwords stored as text, as the library stores them without its setting; a
// stored field that looks derived is compared by derivation.
qvltest::TestDeriver g_deriver;

// A typed text as a dialog field gives it: at most 10 characters, no zero
// byte; now and then one of the record's own passwords, in another case.
std::string Typed(FuzzedDataProvider& in, const qvl::UserRec& rec) {
    const std::uint8_t pick = in.ConsumeIntegral<std::uint8_t>();
    std::string text;
    switch (pick % 4) {
    case 0: text = FieldModel(rec.password, qvl::kPasswordSize); break;
    case 1: text = FieldModel(rec.oldPasswords[pick / 4 % 2], qvl::kPasswordSize); break;
    default: text = UpToZero(in.ConsumeRandomLengthString(qvl::kPasswordSize)); break;
    }
    return CaseVariant(text.substr(0, qvl::kPasswordSize - 1), pick);
}

// Whether the records agree in every byte outside the given (offset, length) ranges.
using Range = std::pair<std::size_t, std::size_t>; // offset and length in the record

bool SameOutside(const qvl::UserRec& a, const qvl::UserRec& b, std::initializer_list<Range> changed) {
    const auto* pa = reinterpret_cast<const unsigned char*>(&a);
    const auto* pb = reinterpret_cast<const unsigned char*>(&b);
    for (std::size_t i = 0; i < qvl::kUserRecSize; ++i) {
        bool inside = false;
        for (const auto& [from, n] : changed) inside |= i >= from && i < from + n;
        if (!inside && pa[i] != pb[i]) return false;
    }
    return true;
}

constexpr Range kFailedCount{offsetof(qvl::UserRec, failedCount), 2};
constexpr Range kLastFailed{offsetof(qvl::UserRec, lastFailed), 4};
constexpr Range kLastLogin{offsetof(qvl::UserRec, lastLogin), 4};
constexpr Range kLastChange{offsetof(qvl::UserRec, lastChange), 4};
constexpr Range kPasswords{offsetof(qvl::UserRec, password), 33};

void CheckFailure(const qvl::UserRec& before, const qvl::UserRec& after) {
    QVL_REQUIRE(after.failedCount == static_cast<std::uint16_t>(before.failedCount + 1));
    QVL_REQUIRE(after.lastFailed == g_now);
    QVL_REQUIRE(SameOutside(before, after, {kFailedCount, kLastFailed}));
}

void CheckLogin(const qvl::UserRec& rec, const std::string& typed, const char* keys) {
    qvl::UserRec after = rec;
    HeapBytes password(typed, true);
    qvl::DirectSteps steps(false, g_deriver);
    const qvl::LoginOutcome out = qvl::SettleLogin(after, password.chars(), keys, Clock, steps);
    if (!FoldEqual(FieldModel(rec.password, qvl::kPasswordSize), typed)) {
        QVL_REQUIRE(out.status == qvl::LoginStatus::WrongPassword && out.mustWrite && !out.changeDue);
        CheckFailure(rec, after);
    } else if (keys && !qvl::TestKeys(rec, keys, nullptr)) {
        QVL_REQUIRE(out.status == qvl::LoginStatus::KeysMissing && !out.mustWrite && !out.changeDue);
        QVL_REQUIRE(std::memcmp(&after, &rec, sizeof rec) == 0);
    } else {
        QVL_REQUIRE(out.status == qvl::LoginStatus::Granted && out.mustWrite);
        const bool due = rec.lastChange == 0 || static_cast<std::int64_t>(g_now) - rec.lastChange > 90 * 86400;
        QVL_REQUIRE(out.changeDue == due);
        QVL_REQUIRE(after.lastLogin == g_now);
        QVL_REQUIRE(SameOutside(rec, after, {kLastLogin}));
    }
}

void CheckChange(const qvl::UserRec& rec, const std::string& current, const std::string& fresh,
                 const std::string& confirmation) {
    qvl::UserRec after = rec;
    HeapBytes c(current, true), f(fresh, true), k(confirmation, true);
    qvl::DirectSteps steps(false, g_deriver);
    const qvl::ChangeOutcome out = qvl::SettlePasswordChange(after, c.chars(), f.chars(), k.chars(), Clock, steps);
    const std::string_view password = FieldModel(rec.password, qvl::kPasswordSize);
    const std::string_view old0 = FieldModel(rec.oldPasswords[0], qvl::kPasswordSize);
    const std::string_view old1 = FieldModel(rec.oldPasswords[1], qvl::kPasswordSize);
    if (!FoldEqual(password, current)) {
        QVL_REQUIRE(out.status == qvl::LoginStatus::WrongPassword && !out.message);
        CheckFailure(rec, after);
        return;
    }
    QVL_REQUIRE(after.lastLogin == g_now); // a right current password counts as a login
    const char* broken = fresh.size() < qvl::kMinPasswordLength ? qvl::kTooShort
                         : !FoldEqual(fresh, confirmation)      ? qvl::kNotConfirmed
                         : FoldEqual(fresh, password) || FoldEqual(fresh, old0) || FoldEqual(fresh, old1)
                             ? qvl::kUsedRecently
                             : nullptr;
    if (broken) {
        QVL_REQUIRE(out.status == qvl::LoginStatus::PasswordRejected && out.message == broken);
        QVL_REQUIRE(SameOutside(rec, after, {kLastLogin}));
        return;
    }
    QVL_REQUIRE(out.status == qvl::LoginStatus::PasswordChanged && !out.message);
    QVL_REQUIRE(after.lastChange == g_now);
    // The history moves down one place; the texts are cut to their fields, a
    // derived value moves whole.
    const auto moved = [](const char* field) {
        const std::string_view text = FieldModel(field, qvl::kPasswordSize);
        return qvl::IsDerived(*reinterpret_cast<const char(*)[qvl::kPasswordSize]>(field))
                   ? text
                   : text.substr(0, qvl::kPasswordSize - 1);
    };
    QVL_REQUIRE(FieldModel(after.password, qvl::kPasswordSize) == fresh);
    QVL_REQUIRE(FieldModel(after.oldPasswords[0], qvl::kPasswordSize) == moved(rec.password));
    QVL_REQUIRE(FieldModel(after.oldPasswords[1], qvl::kPasswordSize) == moved(rec.oldPasswords[0]));
    // A new password is none of the three it replaces.
    for (std::string_view used : {password, old0, old1})
        QVL_REQUIRE(!FoldEqual(FieldModel(after.password, qvl::kPasswordSize), used));
    QVL_REQUIRE(SameOutside(rec, after, {kLastLogin, kLastChange, kPasswords}));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    qvl::UserRec rec = ConsumeRecord(in);
    g_now = in.ConsumeIntegral<std::int32_t>();

    const std::string login = Typed(in, rec);
    const std::string current = Typed(in, rec);
    const std::string fresh = Typed(in, rec);
    const std::string confirmation = in.ConsumeBool() ? fresh : Typed(in, rec);
    const bool withKeys = in.ConsumeBool();
    HeapBytes keys(in.ConsumeRemainingBytesAsString(), true);

    CheckLogin(rec, login, withKeys ? keys.chars() : nullptr);
    CheckChange(rec, current, fresh, confirmation);
    return 0;
}
