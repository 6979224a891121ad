// The dialogs' face of the user file: the library's two message boxes about
// the file and its wait cursor, shown for the store's outcomes. Linked
// directly with the store it tells of.
#include <gtest/gtest.h>

#include <string>

#include "signin/dialogface.h"
#include "support/driver.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/records.h"
#include "userstore/store.h"

using namespace qvltest;
using qvl::StoreStatus;
using qvl::UserRec;

namespace {

class DialogFace : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ScratchDir() + "users.dat";
        cross_ = LoadCursorA(nullptr, IDC_CROSS);
        SetCursor(cross_);
    }
    qvl::UserFile File() { return qvl::UserFile(path_.c_str(), qvl::DialogFace()); }

    std::string path_;
    HCURSOR cross_ = nullptr;
};

} // namespace

TEST_F(DialogFace, AFileErrorIsTheErrorBoxWithoutAnOwner) {
    {
        Driver d(ExpectUserFileError());
        qvl::UserFile file = File();
        UserRec rec;
        EXPECT_EQ(qvl::FindUserRec(file, "ALICE", rec).status, StoreStatus::FileError);
    }
    EXPECT_EQ(GetCursor(), cross_) << "the cursor is put back after the message";
    EXPECT_FALSE(Exists(path_));
}

TEST_F(DialogFace, ALongHoldAsksEachWindowAndCancelGivesUp) {
    WriteUserFile(path_, {MakeRec("ALICE", "PW")});
    const std::string before = ReadBytes(path_);
    int questions = 0;
    {
        FileHolder holder(path_, 60000);
        Driver d([&] {
            for (int answer : {IDRETRY, IDCANCEL}) {
                const MessageBoxInfo box = WaitForMessageBox();
                ++questions;
                EXPECT_EQ(box.text, "User file is locked.");
                EXPECT_EQ(box.icon, BoxIcon::Information);
                EXPECT_EQ(box.ButtonTexts(), "&Retry|Cancel");
                EXPECT_EQ(box.DefaultButton(), IDRETRY);
                EXPECT_EQ(box.owner, nullptr);
                if (box.hwnd) Press(box.hwnd, answer);
            }
        });
        qvl::UserFile file = File();
        EXPECT_EQ(file.Open(qvl::FileAccess::ReadWrite).status, StoreStatus::Locked);
        d.Finish();
        EXPECT_FALSE(holder.Done(0)) << "the holder let go too early for this test to mean anything";
    }
    EXPECT_EQ(questions, 2) << "Retry must open a fresh window that ends in the question again";
    EXPECT_EQ(GetCursor(), cross_);
    EXPECT_TRUE(SameBytes(ReadBytes(path_), before));
}

TEST_F(DialogFace, RetryAfterTheHolderLetGoOpensTheFile) {
    WriteUserFile(path_, {MakeRec("ALICE", "PW")});
    FileHolder holder(path_, 7000);
    Driver d([&] {
        const MessageBoxInfo box = WaitForMessageBox();
        EXPECT_EQ(box.text, "User file is locked.");
        EXPECT_TRUE(holder.Done(kWaitMs));
        if (box.hwnd) Press(box.hwnd, IDRETRY);
    });
    qvl::UserFile file = File();
    EXPECT_EQ(file.Open(qvl::FileAccess::ReadWrite).status, StoreStatus::Found);
}
