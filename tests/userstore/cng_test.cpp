// The system's cryptography as the password fields use it, under Windows (or
// Wine): known answers of the derivation, and derived values stored and
// compared through CNG with the real iteration count.
#include "userstore/cng.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace qvl {
namespace {

std::string Hex(const std::vector<unsigned char>& bytes) {
    std::string hex;
    char two[3];
    for (unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

std::span<const unsigned char> Span(const std::string& s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(Cng, Pbkdf2HmacSha256GivesThePublishedAnswers) {
    struct Case {
        std::string password, salt;
        std::uint32_t iterations;
        std::size_t length;
        const char* expected;
    } cases[] = {
        // RFC 7914, section 11.
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000, 64,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
        // Zero bytes inside both inputs, and a length that is no multiple of the hash.
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16, "89b69d0516f829893c696226650a8687"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iterations);
        std::vector<unsigned char> out(c.length);
        ASSERT_TRUE(Pbkdf2HmacSha256(Span(c.password), Span(c.salt), c.iterations, out));
        EXPECT_EQ(Hex(out), c.expected);
    }
    std::vector<unsigned char> out(8);
    EXPECT_FALSE(Pbkdf2HmacSha256(Span("a"), Span("b"), 0, out)) << "no derivation of 0 rounds";
}

TEST(Cng, AValueStoredThroughTheSystemMatchesItsPasswordOnly) {
    CngDeriver deriver;
    char first[kPasswordSize], second[kPasswordSize];
    ASSERT_TRUE(StoreDerived(first, "Secret1", deriver));
    ASSERT_TRUE(StoreDerived(second, "Secret1", deriver));
    EXPECT_TRUE(IsDerived(first));
    EXPECT_NE(std::string(first, kPasswordSize), std::string(second, kPasswordSize)) << "each value has its own salt";
    EXPECT_EQ(MatchPassword(first, "SECRET1", deriver), PasswordMatch::Matches);
    EXPECT_EQ(MatchPassword(second, "secret1", deriver), PasswordMatch::Matches);
    EXPECT_EQ(MatchPassword(first, "SECRET2", deriver), PasswordMatch::Differs);
}

TEST(Cng, AValueStoredByThisVersionKeepsMatching) {
    // Computed apart from the library: PBKDF2-HMAC-SHA-256 of "secret1",
    // 600,000 rounds, salt 01 11 22 33 44 (the mark and the salt bytes), each
    // of the six digest bytes 1 + (two bytes of the derivation mod 255). A
    // later version that changes the layout, the fold or the rounds without a
    // new mark fails here, and its users could not sign in.
    const char stored[kPasswordSize] = {'\x01', '\x11', '\x22', '\x33', '\x44', '\x7d',
                                        '\x93', '\x27', '\x06', '\x5c', '\xb1'};
    CngDeriver deriver;
    EXPECT_EQ(MatchPassword(stored, "SECRET1", deriver), PasswordMatch::Matches);
    EXPECT_EQ(MatchPassword(stored, "SECRET", deriver), PasswordMatch::Differs);
}

} // namespace
} // namespace qvl
