#include "userstore/holders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "userstore/disabled.h"
#include "userstore/keylist.h"

namespace qvl {
namespace {

UserRec Rec(const char* id, bool holds) {
    UserRec rec{};
    SetField(rec.userId, id);
    if (holds) SetField(rec.keys[7], "user maintenance");
    return rec;
}

UserRec Disabled(UserRec rec) {
    SetField(rec.password, "SECRET");
    EXPECT_EQ(DisablePassword(rec.password), Disabling::Done);
    return rec;
}

TEST(OtherHolderSearch, CountsOnlyTheFirstRecordOfEachOtherAccount) {
    UserRec noId{}; // a damaged record that no sign-in can match
    SetField(noId.keys[0], kMaintenanceKey);
    UserRec elevenChars = noId;
    std::memcpy(elevenChars.userId, "ELEVENCHARS", kUserIdSize);
    struct Case {
        const char* what;
        const char* userId;
        std::vector<UserRec> file;
        bool found;
    } cases[] = {
        {"another holder", "ADMIN", {Rec("ADMIN", true), Rec("ALICE", true)}, true},
        {"only the user", "ADMIN", {Rec("ADMIN", true), Rec("BOB", false)}, false},
        {"the user's other copies do not count",
         "admin",
         {Rec("ADMIN", true), Rec("BOB", false), Rec("Admin", true)},
         false},
        {"a later copy of another account holds nothing",
         "ADMIN",
         {Rec("BOB", false), Rec("ADMIN", true), Rec("BOB", true)},
         false},
        {"the first copy of another account counts",
         "ADMIN",
         {Rec("bob", true), Rec("ADMIN", true), Rec("BOB", false)},
         true},
        {"damaged IDs hold nothing", "ADMIN", {Rec("ADMIN", true), noId, elevenChars}, false},
        {"an empty file", "ADMIN", {}, false},
        {"a disabled holder cannot use the key", "ADMIN", {Rec("ADMIN", true), Disabled(Rec("BOB", true))}, false},
        {"an enabled holder beside a disabled one",
         "ADMIN",
         {Disabled(Rec("BOB", true)), Rec("ADMIN", true), Rec("CAROL", true)},
         true},
        {"any holder, for an ID no account has", "", {Rec("BOB", false), Rec("CAROL", true)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OtherHolderSearch search(c.userId, kMaintenanceKey);
        for (const UserRec& rec : c.file) search.Add(rec);
        EXPECT_EQ(search.Found(), c.found);
    }
}

TEST(OtherHolderSearch, AHolderWhoseIdNoDialogCanTypeHoldsNothing) {
    const auto canType = [](std::string_view id) { return id.find('\xE9') == std::string_view::npos; };
    for (bool typeable : {false, true}) {
        OtherHolderSearch search("ADMIN", kMaintenanceKey, canType);
        search.Add(Rec("ADMIN", true));
        search.Add(Rec(typeable ? "REN\xC9" : "REN\xE9", true));
        EXPECT_EQ(search.Found(), typeable);
    }
}

} // namespace
} // namespace qvl
