// The lockout through the built library and qvladm.exe: failed sign-ins in a
// row lock an account in every place one can sign in, whatever the password
// then typed; an administrator unlocks it; two processes failing at once lock
// it at exactly the threshold.
#include <gtest/gtest.h>

#include <string>

#include "policy/policyfiles.h"
#include "qvladm/qvladmrun.h"
#include "support/library.h"

using namespace qvltest;

namespace {

Result Qvladm(const std::string& settings, const std::string& args, const std::string& as = "ADMIN",
              const std::string& password = "ADMINPW") {
    Result r{};
    WithPolicies(settings, [&] { r = RunQvladm("--as " + as + " --password-stdin " + args, password + "\n"); });
    return r;
}

TEST(LockoutOfQvladm, ListAndShowSayWhichAccountsAreLockedAndZeroUnlocks) {
    PolicyFiles f;
    f.alice.failedCount = 3;
    f.alice.lastFailed = Now() - 60;
    f.bob.failedCount = 2;
    f.bob.lastFailed = Now() - 60;
    f.Write();
    const std::string settings = f.Settings({"LockoutThreshold=3"});

    Result r = Qvladm(settings, "list");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("FAILED  LOCKED  KEYS\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("     3  yes     EDIT RECORD, BACKUP\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("BOB"), std::string::npos) << r.out;
    r = Qvladm(settings, "list --locked --csv");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1, 6), "ALICE,") << r.out;
    EXPECT_EQ(r.out.find("BOB"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(",true\n"), std::string::npos) << r.out;
    r = Qvladm(settings, "show ALICE");
    EXPECT_NE(r.out.find("Locked:             yes, until an administrator zeroes its failed logins\n"),
              std::string::npos)
        << r.out;

    EXPECT_EQ(Qvladm(settings, "zero ALICE").status, 0);
    r = Qvladm(settings, "list --locked --json");
    EXPECT_EQ(r.out, "[\n]\n");
    r = Qvladm(settings, "show ALICE");
    EXPECT_NE(r.out.find("Locked:             no\n"), std::string::npos) << r.out;
}

} // namespace
