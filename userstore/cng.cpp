#include "userstore/cng.h"

#include <windows.h>

#include <bcrypt.h>

namespace qvl {
namespace {

// An algorithm provider, closed on every path out.
class UniqueAlgorithm {
public:
    UniqueAlgorithm(const wchar_t* algorithm, ULONG flags) noexcept {
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h_, algorithm, nullptr, flags))) h_ = nullptr;
    }
    ~UniqueAlgorithm() {
        if (h_) BCryptCloseAlgorithmProvider(h_, 0);
    }
    UniqueAlgorithm(const UniqueAlgorithm&) = delete;
    UniqueAlgorithm& operator=(const UniqueAlgorithm&) = delete;
    BCRYPT_ALG_HANDLE get() const noexcept { return h_; }

private:
    BCRYPT_ALG_HANDLE h_ = nullptr;
};

} // namespace

bool Pbkdf2HmacSha256(std::span<const unsigned char> secret, std::span<const unsigned char> salt,
                      std::uint32_t iterations, std::span<unsigned char> out) noexcept {
    if (iterations == 0 || out.empty()) return false;
    // The provider is opened for each derivation: that costs microseconds,
    // the derivation a good part of a second, and no state outlives the call.
    const UniqueAlgorithm hmac(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    if (!hmac.get()) return false;
    // CNG takes the inputs through non-const pointers but only reads them.
    const NTSTATUS status = BCryptDeriveKeyPBKDF2(hmac.get(), const_cast<PUCHAR>(secret.data()),
                                                  static_cast<ULONG>(secret.size()), const_cast<PUCHAR>(salt.data()),
                                                  static_cast<ULONG>(salt.size()), iterations, out.data(),
                                                  static_cast<ULONG>(out.size()), 0);
    return BCRYPT_SUCCESS(status);
}

PasswordDeriver& SystemDeriver() noexcept {
    static CngDeriver deriver;
    return deriver;
}

bool SystemRandom(std::span<unsigned char> out) noexcept {
    return BCRYPT_SUCCESS(
        BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

} // namespace qvl
