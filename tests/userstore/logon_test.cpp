// The sign-in sequence over passwords stored as derived values, through the
// store linked directly with a password policy of the test's own: the
// derivations are made while the file is not held, and what another program
// changes meanwhile is kept.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "support/faces.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/records.h"
#include "tests/support/testderiver.h"
#include "testpaths.h"
#include "userstore/clock.h"
#include "userstore/logon.h"

using namespace qvltest;
using qvl::UserRec;

namespace {

// The quick stand-in derivation; the first derivation also runs `meanwhile`,
// as another program would act while it takes its time.
class ActingDeriver final : public qvl::PasswordDeriver {
public:
    std::function<void()> meanwhile;
    TestDeriver inner;
    bool Derive(std::span<const unsigned char> secret, std::span<const unsigned char> salt,
                std::span<unsigned char> out) noexcept override {
        if (meanwhile) std::exchange(meanwhile, nullptr)();
        return inner.Derive(secret, salt, out);
    }
    bool Random(std::span<unsigned char> out) noexcept override { return inner.Random(out); }
};

class LogonDerived : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ScratchDir() + "users.dat";
        alice_ = MakeRec("ALICE", "", {"BACKUP"});
        ASSERT_TRUE(qvl::StoreDerived(alice_.password, "SECRET1", deriver_.inner));
        alice_.lastChange = qvl::NowTime() - 3600;
        bob_ = MakeRec("BOB", "SECRET2");
        bob_.lastChange = alice_.lastChange;
        WriteUserFile(path_, {alice_, bob_});
        deriver_.inner.secrets.clear(); // the derivations of the sign-ins alone
    }

    qvl::UserFile File(bool protect) {
        qvl::UserFile file(path_.c_str(), face_);
        file.UsePasswords({protect, &deriver_});
        return file;
    }

    std::string path_;
    UserRec alice_{}, bob_{};
    ActingDeriver deriver_;
    RecordingFace face_;
};

} // namespace

TEST_F(LogonDerived, ATextAccountTakesOneOpenAndADerivedOneASecondAfterTheDerivation) {
    qvl::UserFile file = File(false);
    EXPECT_EQ(qvl::TryLogin(file, "BOB", "SECRET2", nullptr, qvl::NowTime).status, qvl::LoginStatus::Granted);
    EXPECT_EQ(face_.opensBegun, 1) << "as before: nothing to derive";
    EXPECT_TRUE(deriver_.inner.secrets.empty());

    face_.opensBegun = 0;
    EXPECT_EQ(qvl::TryLogin(file, "ALICE", "secret1", nullptr, qvl::NowTime).status, qvl::LoginStatus::Granted);
    EXPECT_EQ(face_.opensBegun, 2);
    EXPECT_EQ(deriver_.inner.secrets.size(), 1u);
    EXPECT_TRUE(face_.Silent());
}

TEST_F(LogonDerived, APasswordChangedWhileTheDerivationRunsIsKeptAndDecides) {
    // Another program sets ALICE's password while her sign-in derives (it
    // could not, were the file held meanwhile: the peer gives up after 10
    // seconds): the sign-in is settled again on the password as stored now,
    // which is not the one typed.
    deriver_.meanwhile = [&] { EXPECT_EQ(RunPeer(path_, "ALICE", "password", "OTHER1"), 0); };
    qvl::UserFile file = File(true);
    EXPECT_EQ(qvl::TryLogin(file, "ALICE", "SECRET1", nullptr, qvl::NowTime).status, qvl::LoginStatus::WrongPassword);
    const UserRec stored = ReadUserFile(path_)[0];
    EXPECT_STREQ(stored.password, "OTHER1");
    EXPECT_EQ(stored.failedCount, 1);
    EXPECT_EQ(stored.lastLogin, 0);

    // And a change whose history another program rewrote meanwhile is
    // worked out again on that history.
    deriver_.meanwhile = [&] { EXPECT_EQ(RunPeer(path_, "BOB", "password", "SECRET3"), 0); };
    const qvl::ChangeAnswer change =
        qvl::TryPasswordChange(file, "BOB", "SECRET2", "NEWPASS1", "NEWPASS1", qvl::NowTime);
    EXPECT_EQ(change.status, qvl::LoginStatus::WrongPassword);
    EXPECT_STREQ(ReadUserFile(path_)[1].password, "SECRET3");
}

TEST_F(LogonDerived, ADerivationThatFailsIsAFileErrorAndChangesNothing) {
    deriver_.inner.failDerive = true;
    const std::string before = ReadBytes(path_);
    qvl::UserFile file = File(true);
    const qvl::LoginAnswer login = qvl::TryLogin(file, "ALICE", "SECRET1", nullptr, qvl::NowTime);
    EXPECT_EQ(login.status, qvl::LoginStatus::FileUnavailable);
    EXPECT_EQ(login.store.error, qvl::kDerivationFailed);
    EXPECT_EQ(qvl::TryLogin(file, "BOB", "SECRET2", nullptr, qvl::NowTime).status, qvl::LoginStatus::FileUnavailable)
        << "a text account whose take-up fails is not signed in";
    EXPECT_EQ(face_.errors.size(), 2u);
    EXPECT_TRUE(SameBytes(ReadBytes(path_), before));
}
