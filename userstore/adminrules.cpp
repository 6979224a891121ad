#include "userstore/adminrules.h"

#include "userstore/disabled.h"
#include "userstore/keylist.h"

namespace qvl {

UserRec MakeNewUserRec(std::string_view userId) noexcept {
    UserRec rec{};
    SetField(rec.userId, userId);
    SetField(rec.password, userId);
    return rec;
}

KeyAdd AddKey(UserRec& rec, std::string_view key) noexcept {
    if (key.empty() || FindKeySlot(rec, key) >= 0) return KeyAdd::AlreadyHeld;
    for (auto& slot : rec.keys) {
        if (slot[0] != '\0') continue;
        SetField(slot, key);
        return KeyAdd::Added;
    }
    return KeyAdd::NoSlot;
}

void ZeroFailures(UserRec& rec, std::int32_t now) noexcept {
    rec.failedCount = 0;
    rec.failedSince = now;
}

bool ResetPassword(UserRec& rec, PasswordSteps& steps) noexcept {
    char id[kUserIdSize];
    SetField(id, FieldText(rec.userId));
    return SetTemporaryPassword(rec, FieldText(id), steps);
}

bool SetTemporaryPassword(UserRec& rec, std::string_view password, PasswordSteps& steps) noexcept {
    const bool disabled = IsDisabled(rec);
    rec.lastChange = 0;
    if (!steps.Store(rec.password, password) || !steps.TakeUp(rec.oldPasswords[0]) ||
        !steps.TakeUp(rec.oldPasswords[1]))
        return false;
    if (disabled) DisablePassword(rec.password); // a new password just stored: always Done
    return true;
}

std::string TemporaryPasswordFault(std::string_view password, std::size_t minLength) {
    for (char c : password)
        if (c < 0x20 || c > 0x7E) return "may hold printable ASCII characters only";
    if (password.empty() || password.size() < minLength)
        return "is too short: it needs at least " + std::to_string(minLength < 1 ? 1 : minLength) + " characters";
    if (password.size() > kPasswordSize - 1)
        return "has more than " + std::to_string(kPasswordSize - 1) + " characters";
    if (password.front() == ' ' || password.back() == ' ')
        return "begins or ends with a blank (cmd's echo leaves one before the line end)";
    return {};
}

std::size_t PasswordFromRandom(const unsigned char* random, std::size_t count,
                               char (&out)[kRandomPasswordChars + 1]) noexcept {
    constexpr std::size_t kAlphabet = sizeof kPasswordAlphabet - 1;
    constexpr std::size_t kLimit = 256 / kAlphabet * kAlphabet;
    std::size_t made = 0, used = 0;
    while (made < kRandomPasswordChars && used < count) {
        const unsigned char b = random[used++];
        if (b < kLimit) out[made++] = kPasswordAlphabet[b % kAlphabet];
    }
    out[made] = '\0';
    return made == kRandomPasswordChars ? used : 0;
}

} // namespace qvl
