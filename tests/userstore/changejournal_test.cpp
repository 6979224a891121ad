// The user file's journal on real files: made for a change and gone with
// it, the change undone from it, and a journal left by a change cut short
// rolled back (or, not whole, removed) by the next open; a link or folder
// under its name is never followed.
#include <gtest/gtest.h>

#include <string>

#include "support/files.h"
#include "support/records.h"
#include "userstore/changejournal.h"

using namespace qvltest;

namespace {

class Journal : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ScratchDir() + "users.dat";
        journalPath_ = path_ + ".jnl";
        before_ = ScrambledBytes(NumberedRecs(4));
        WriteBytes(path_, before_);
    }

    qvl::UniqueFile OpenUser() {
        qvl::UniqueFile f(
            CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        EXPECT_TRUE(f) << "cannot open " << path_;
        return f;
    }

    // A delete of record 1 as the store makes it: the later records one place
    // down, the file cut by a record.
    static qvl::JournalPlan DeletePlan() {
        qvl::JournalPlan plan;
        const qvl::ByteRange moved{400, 1200};
        EXPECT_TRUE(qvl::PlanJournal(1600, {&moved, 1}, 1200, plan));
        return plan;
    }
    void Delete(HANDLE user) {
        EXPECT_TRUE(qvl::WriteAt(user, qvl::FileRole::User, 400, before_.data() + 800, 800, 2));
        EXPECT_TRUE(qvl::SetLength(user, qvl::FileRole::User, 1200));
    }
    std::string After() const { return before_.substr(0, 400) + before_.substr(800); }

    std::string path_, journalPath_, before_;
};

} // namespace

TEST_F(Journal, AChangeHasItsJournalWhileItIsMadeAndNoneOnceItIsDone) {
    qvl::UniqueFile user = OpenUser(), journal;
    ASSERT_EQ(qvl::BeginJournal(user.get(), path_.c_str(), DeletePlan(), journal), 0u);
    EXPECT_TRUE(Exists(journalPath_));
    EXPECT_TRUE(qvl::JournalLeftBeside(path_.c_str()));
    Delete(user.get());
    ASSERT_EQ(qvl::CommitJournal(user.get(), journal), 0u);
    EXPECT_FALSE(journal);
    EXPECT_FALSE(Exists(journalPath_));
    EXPECT_FALSE(qvl::JournalLeftBeside(path_.c_str()));
    user.Close();
    EXPECT_TRUE(SameBytes(ReadBytes(path_), After()));
}

TEST_F(Journal, AChangeUndoneLeavesTheFileAsItWasAndNoJournal) {
    qvl::UniqueFile user = OpenUser(), journal;
    ASSERT_EQ(qvl::BeginJournal(user.get(), path_.c_str(), DeletePlan(), journal), 0u);
    Delete(user.get());
    EXPECT_EQ(qvl::UndoJournal(user.get(), journal), 0u);
    user.Close();
    EXPECT_TRUE(SameBytes(ReadBytes(path_), before_));
    EXPECT_FALSE(Exists(journalPath_));
}

TEST_F(Journal, TheNextOpenRollsBackAWholeJournalAndRemovesOneThatIsNot) {
    // The journal a change leaves when the power goes in its middle: whole,
    // the user file half changed. Written here with the journal's own steps.
    std::string journalBytes;
    {
        qvl::UniqueFile user = OpenUser();
        qvl::UniqueFile j(qvl::MakeFreshFile(journalPath_.c_str(), qvl::FileRole::Journal));
        ASSERT_TRUE(j);
        qvl::OsFile u(user.get(), qvl::FileRole::User), jf(j.get(), qvl::FileRole::Journal);
        ASSERT_TRUE(qvl::WriteJournal(u, jf, DeletePlan()));
    }
    journalBytes = ReadBytes(journalPath_);
    const std::string halfDone = before_.substr(0, 400) + before_.substr(800, 400) + before_.substr(800);
    struct Case {
        const char* what;
        std::string journal;
        std::string expected;
    } cases[] = {
        {"whole", journalBytes, before_},
        {"torn", journalBytes.substr(0, journalBytes.size() - 1), halfDone},
        {"empty", "", halfDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(path_, halfDone);
        WriteBytes(journalPath_, c.journal);
        qvl::UniqueFile user = OpenUser();
        DWORD error = 0;
        EXPECT_TRUE(qvl::RecoverUserFile(user.get(), path_.c_str(), error)) << error;
        user.Close();
        EXPECT_TRUE(SameBytes(ReadBytes(path_), c.expected));
        EXPECT_FALSE(Exists(journalPath_));
    }
}

TEST_F(Journal, AFolderUnderTheJournalsNameStopsEveryChangeBeforeItStarts) {
    ASSERT_TRUE(CreateDirectoryA(journalPath_.c_str(), nullptr));
    qvl::UniqueFile user = OpenUser();
    DWORD error = 0;
    EXPECT_TRUE(qvl::RecoverUserFile(user.get(), path_.c_str(), error)) << "a folder is no journal: " << error;
    qvl::UniqueFile journal;
    EXPECT_NE(qvl::BeginJournal(user.get(), path_.c_str(), DeletePlan(), journal), 0u);
    EXPECT_FALSE(journal);
    user.Close();
    EXPECT_TRUE(SameBytes(ReadBytes(path_), before_));
    RemoveDirectoryA(journalPath_.c_str());
}
