#include "userstore/derived.h"

#include <cstddef>
#include <cstring>

#include "userstore/text.h"
#include "userstore/wipe.h"

namespace qvl {
namespace {

constexpr std::size_t kMaxPasswordChars = kPasswordSize - 1;
constexpr std::size_t kDigestAt = 1 + kSaltBytes;

// The password and the two before it lie one after another.
static_assert(offsetof(UserRec, oldPasswords) == offsetof(UserRec, password) + kPasswordSize);
constexpr std::size_t kPasswordFieldsSize = kPasswordSize * (1 + kOldPasswords);

const unsigned char* PasswordFields(const UserRec& rec) noexcept {
    return reinterpret_cast<const unsigned char*>(&rec) + offsetof(UserRec, password);
}

constexpr char NonZeroByte(unsigned char high, unsigned char low) noexcept {
    return static_cast<char>(1 + ((high << 8) | low) % 255);
}

constexpr bool CanBePassword(std::string_view password) noexcept {
    return !password.empty() && password.size() <= kMaxPasswordChars;
}

// The digest bytes of the password (1 to 10 characters) under the salt of
// `field`: its mark and salt bytes, so that a value is bound to its format.
bool DigestOf(const char (&field)[kPasswordSize], std::string_view password, PasswordDeriver& deriver,
              char (&digest)[kDigestBytes]) noexcept {
    unsigned char folded[kMaxPasswordChars];
    unsigned char derived[kDerivationBytes];
    const ScopedWipe wipeFolded(folded);
    const ScopedWipe wipeDerived(derived);
    for (std::size_t i = 0; i < password.size(); ++i) folded[i] = static_cast<unsigned char>(FoldChar(password[i]));
    const auto* salt = reinterpret_cast<const unsigned char*>(field);
    if (!deriver.Derive({folded, password.size()}, {salt, kDigestAt}, derived)) return false;
    for (std::size_t i = 0; i < kDigestBytes; ++i) digest[i] = NonZeroByte(derived[2 * i], derived[2 * i + 1]);
    return true;
}

} // namespace

bool IsDerived(const char (&field)[kPasswordSize]) noexcept {
    if (static_cast<unsigned char>(field[0]) != kDerivedMark) return false;
    for (char c : field)
        if (c == '\0') return false;
    return true;
}

PasswordMatch MatchPassword(const char (&field)[kPasswordSize], std::string_view typed,
                            PasswordDeriver& deriver) noexcept {
    if (!IsDerived(field)) return SameText(FieldText(field), typed) ? PasswordMatch::Matches : PasswordMatch::Differs;
    if (!CanBePassword(typed)) return PasswordMatch::Differs;
    char digest[kDigestBytes];
    const ScopedWipe wipe(digest);
    if (!DigestOf(field, typed, deriver, digest)) return PasswordMatch::Failed;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < kDigestBytes; ++i)
        differ |= static_cast<unsigned char>(digest[i] ^ field[kDigestAt + i]);
    return differ == 0 ? PasswordMatch::Matches : PasswordMatch::Differs;
}

bool StoreDerived(char (&field)[kPasswordSize], std::string_view password, PasswordDeriver& deriver) noexcept {
    if (!CanBePassword(password)) return false;
    char fresh[kPasswordSize];
    unsigned char draw[kSaltDrawBytes];
    char digest[kDigestBytes];
    const ScopedWipe wipeFresh(fresh);
    const ScopedWipe wipeDraw(draw);
    const ScopedWipe wipeDigest(digest);
    if (!deriver.Random(draw)) return false;
    fresh[0] = static_cast<char>(kDerivedMark);
    for (std::size_t i = 0; i < kSaltBytes; ++i) fresh[1 + i] = NonZeroByte(draw[2 * i], draw[2 * i + 1]);
    if (!DigestOf(fresh, password, deriver, digest)) return false;
    std::memcpy(fresh + kDigestAt, digest, kDigestBytes);
    std::memcpy(field, fresh, kPasswordSize);
    return true;
}

bool NeedsTakeUp(const char (&field)[kPasswordSize]) noexcept {
    return !IsDerived(field) && CanBePassword(FieldText(field));
}

bool TakeUpPassword(char (&field)[kPasswordSize], PasswordDeriver& deriver) noexcept {
    if (!NeedsTakeUp(field)) return true;
    const std::string_view text = FieldText(field);
    char password[kPasswordSize];
    const ScopedWipe wipe(password);
    SetField(password, text);
    return StoreDerived(field, FieldText(password), deriver);
}

void CopyPasswordField(char (&to)[kPasswordSize], const char (&from)[kPasswordSize]) noexcept {
    if (IsDerived(from))
        std::memcpy(to, from, kPasswordSize);
    else
        SetField(to, FieldText(from));
}

bool TakeUpPasswords(UserRec& rec, PasswordDeriver& deriver) noexcept {
    return TakeUpPassword(rec.password, deriver) && TakeUpPassword(rec.oldPasswords[0], deriver) &&
           TakeUpPassword(rec.oldPasswords[1], deriver);
}

bool SamePasswordFields(const UserRec& a, const UserRec& b) noexcept {
    return std::memcmp(PasswordFields(a), PasswordFields(b), kPasswordFieldsSize) == 0;
}

void CopyPasswordFields(UserRec& to, const UserRec& from) noexcept {
    std::memcpy(reinterpret_cast<unsigned char*>(&to) + offsetof(UserRec, password), PasswordFields(from),
                kPasswordFieldsSize);
}

} // namespace qvl
