// The operating system's cryptography (CNG, bcrypt.dll): the derivation and
// the random draw behind passwords stored as derived values. No hash of the
// library's own: only what Windows provides.
#pragma once
#include <cstdint>
#include <span>

#include "userstore/derived.h"

namespace qvl {

// PBKDF2 with HMAC-SHA-256, `iterations` rounds, filling out whole; false
// when CNG refuses.
bool Pbkdf2HmacSha256(std::span<const unsigned char> secret, std::span<const unsigned char> salt,
                      std::uint32_t iterations, std::span<unsigned char> out) noexcept;

// Bytes from the system's preferred random number generator; false when it refuses.
bool SystemRandom(std::span<unsigned char> out) noexcept;

// The derivation the password fields use: kPasswordIterations rounds.
class CngDeriver final : public PasswordDeriver {
public:
    bool Derive(std::span<const unsigned char> secret, std::span<const unsigned char> salt,
                std::span<unsigned char> out) noexcept override {
        return Pbkdf2HmacSha256(secret, salt, kPasswordIterations, out);
    }
    bool Random(std::span<unsigned char> out) noexcept override { return SystemRandom(out); }
};

// The one the store uses; it keeps no state (each derivation opens and closes
// its own provider), so every thread may use it at once.
PasswordDeriver& SystemDeriver() noexcept;

} // namespace qvl
