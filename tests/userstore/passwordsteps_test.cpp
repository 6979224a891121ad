#include "userstore/passwordsteps.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/testderiver.h"

namespace qvl {
namespace {

using qvltest::TestDeriver;

std::string Bytes(const char (&field)[kPasswordSize]) { return std::string(field, kPasswordSize); }

TEST(PasswordSteps, DirectStepsStoreAsThePolicySays) {
    TestDeriver deriver;
    DirectSteps text(false, deriver), derived(true, deriver);
    char a[kPasswordSize] = "OLD", b[kPasswordSize] = "OLD";
    ASSERT_TRUE(text.Store(a, "Secret1"));
    EXPECT_STREQ(a, "Secret1");
    ASSERT_TRUE(text.TakeUp(a));
    EXPECT_STREQ(a, "Secret1") << "nothing is taken up while passwords are not protected";
    EXPECT_TRUE(deriver.secrets.empty());
    ASSERT_TRUE(derived.Store(b, "Secret1"));
    EXPECT_TRUE(IsDerived(b));
    ASSERT_TRUE(derived.TakeUp(a));
    EXPECT_TRUE(IsDerived(a));
    // A derived value is compared by derivation whichever way new passwords go.
    EXPECT_EQ(text.Match(a, "SECRET1"), PasswordMatch::Matches);
    EXPECT_FALSE(text.Store(a, "")) << "no password of no characters";
}

// One run of steps as the rules make them: a comparison, a take-up, a store.
struct StepsRun {
    PasswordMatch match;
    char current[kPasswordSize], history[kPasswordSize];
};

StepsRun RunSteps(PasswordSteps& steps, const char* stored, const char* typed) {
    StepsRun r{};
    SetField(r.current, stored);
    r.match = steps.Match(r.current, typed);
    SetField(r.history, stored);
    steps.TakeUp(r.history);
    steps.Store(r.current, "Newpass1");
    return r;
}

TEST(PasswordSteps, AReplayOnTheSameFieldsGivesTheSameOutcomeWithoutDeriving) {
    TestDeriver deriver;
    RecordedSteps recording(true, deriver);
    const StepsRun first = RunSteps(recording, "Secret1", "SECRET1");
    EXPECT_FALSE(recording.Failed());
    const std::size_t derivations = deriver.secrets.size();
    EXPECT_EQ(derivations, 2u) << "the take-up and the new password";

    ReplayedSteps replay(recording);
    const StepsRun second = RunSteps(replay, "Secret1", "SECRET1");
    EXPECT_FALSE(replay.Refused());
    EXPECT_EQ(second.match, first.match);
    EXPECT_EQ(Bytes(second.current), Bytes(first.current));
    EXPECT_EQ(Bytes(second.history), Bytes(first.history));
    EXPECT_EQ(deriver.secrets.size(), derivations);
}

TEST(PasswordSteps, AReplayThatMeetsOtherFieldsOrOtherStepsIsRefused) {
    TestDeriver deriver;
    RecordedSteps recording(true, deriver);
    RunSteps(recording, "Secret1", "SECRET1");
    {
        SCOPED_TRACE("another program changed the password meanwhile");
        ReplayedSteps replay(recording);
        const StepsRun r = RunSteps(replay, "Changed1", "SECRET1");
        EXPECT_TRUE(replay.Refused());
        EXPECT_EQ(r.match, PasswordMatch::Failed);
        EXPECT_STREQ(r.current, "Changed1") << "nothing stored from a refused step";
        EXPECT_STREQ(r.history, "Changed1");
    }
    {
        SCOPED_TRACE("another typed text");
        ReplayedSteps replay(recording);
        RunSteps(replay, "Secret1", "SECRET2");
        EXPECT_TRUE(replay.Refused());
    }
    {
        SCOPED_TRACE("a step more than were written down");
        ReplayedSteps replay(recording);
        StepsRun r = RunSteps(replay, "Secret1", "SECRET1");
        EXPECT_FALSE(replay.Refused()) << "fewer steps can be trusted";
        EXPECT_FALSE(replay.Store(r.history, "Newpass2"));
        EXPECT_TRUE(replay.Refused());
    }
}

TEST(PasswordSteps, TextStepsRefuseEveryStepThatNeedsADerivation) {
    TestDeriver deriver;
    char derived[kPasswordSize];
    ASSERT_TRUE(StoreDerived(derived, "Secret1", deriver));
    char text[kPasswordSize] = "Secret1", empty[kPasswordSize] = {};
    {
        TextSteps steps(false);
        EXPECT_EQ(steps.Match(text, "SECRET1"), PasswordMatch::Matches);
        EXPECT_EQ(steps.Match(text, "SECRET2"), PasswordMatch::Differs);
        EXPECT_TRUE(steps.TakeUp(text));
        EXPECT_TRUE(steps.Store(text, "Newpass1"));
        EXPECT_STREQ(text, "Newpass1");
        EXPECT_FALSE(steps.NeedsDerivation());
        EXPECT_EQ(steps.Match(derived, "SECRET1"), PasswordMatch::Failed);
        EXPECT_TRUE(steps.NeedsDerivation());
    }
    {
        TextSteps steps(true);
        EXPECT_TRUE(steps.TakeUp(empty));
        EXPECT_TRUE(steps.TakeUp(derived));
        EXPECT_FALSE(steps.NeedsDerivation()) << "nothing to take up in either";
        EXPECT_FALSE(steps.TakeUp(text));
        EXPECT_STREQ(text, "Newpass1");
        EXPECT_TRUE(steps.NeedsDerivation());
    }
    {
        TextSteps steps(true);
        EXPECT_FALSE(steps.Store(empty, "Newpass1"));
        EXPECT_TRUE(steps.NeedsDerivation());
    }
    EXPECT_EQ(deriver.secrets.size(), 1u) << "none of them derived";
}

TEST(PasswordSteps, ARecordingWhoseDerivationFailedSaysSo) {
    TestDeriver deriver;
    deriver.failDerive = true;
    RecordedSteps recording(true, deriver);
    const StepsRun r = RunSteps(recording, "Secret1", "SECRET1");
    EXPECT_TRUE(recording.Failed());
    EXPECT_STREQ(r.history, "Secret1");
    EXPECT_STREQ(r.current, "Secret1");
}

} // namespace
} // namespace qvl
