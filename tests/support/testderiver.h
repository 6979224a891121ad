// A quick stand-in for the system's derivation, for the host tests and the
// fuzz targets of the rules of derived passwords: a keyed mix of salt and
// secret (no hash to rely on), which remembers what it was asked and can be
// made to fail or to give nothing but zero bytes. Pure code.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "userstore/derived.h"

namespace qvltest {

class TestDeriver final : public qvl::PasswordDeriver {
public:
    bool failDerive = false, failRandom = false, zeros = false;
    std::vector<std::string> secrets, salts; // what each derivation was given

    bool Derive(std::span<const unsigned char> secret, std::span<const unsigned char> salt,
                std::span<unsigned char> out) noexcept override {
        if (failDerive) return false;
        secrets.emplace_back(secret.begin(), secret.end());
        salts.emplace_back(salt.begin(), salt.end());
        std::uint64_t h = 1469598103934665603u;
        auto mix = [&h](unsigned char b) { h = (h ^ b) * 1099511628211u; };
        for (unsigned char b : salt) mix(b);
        mix(0xFF);
        for (unsigned char b : secret) mix(b);
        for (unsigned char& b : out) {
            mix(0);
            b = zeros ? 0 : static_cast<unsigned char>(h >> 56);
        }
        return true;
    }
    // Each draw gives bytes of its own.
    bool Random(std::span<unsigned char> out) noexcept override {
        if (failRandom) return false;
        for (unsigned char& b : out) b = zeros ? 0 : static_cast<unsigned char>(++draws_ * 167);
        return true;
    }

private:
    unsigned draws_ = 0;
};

} // namespace qvltest
