/*
 * Checks how a command line becomes an Invocation, or an error that says why it cannot, and that
 * each help text fits its command. Parse hands a list of strings to ParseArguments, and the tests
 * compare the fields of the result or look for a part of the error. File names are just text here:
 * the tests create no files, and the list of IDs is given to ParseIdList as a string.
 */
#include "qvladm/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvladm/help.h"

namespace qvladm {
namespace {

// The views point into args, which is often a temporary that is gone after the statement, while
// the tests go on reading the result. What Parsed holds must therefore be its own copy.
Parsed Parse(const std::vector<std::string>& args) {
    const std::vector<std::string_view> views(args.begin(), args.end());
    return ParseArguments(views);
}

TEST(ParseArguments, ReadsOptionsWhereverTheyStand) {
    // Options stand on both sides of the command, and a value comes either as the next argument or
    // behind an equals sign.
    const Parsed a = Parse({"--file", "C:\\u.dat", "--as=ADMIN", "list", "--password-stdin", "--csv", "--key",
                            " Backup ", "--failed", "--idle=30"});
    ASSERT_TRUE(a.ok) << a.error;
    const Invocation& i = a.invocation;
    EXPECT_EQ(i.command, Command::List);
    EXPECT_EQ(i.file.value_or(""), "C:\\u.dat");
    EXPECT_EQ(i.as.value_or(""), "ADMIN");
    EXPECT_TRUE(i.passwordStdin);
    EXPECT_EQ(i.format, ListFormat::Csv);
    EXPECT_EQ(i.keyFilter.value_or(""), "Backup") << "a key that names a stored one is trimmed only";
    EXPECT_TRUE(i.failedOnly);
    // The fallback -1 is a value that --idle refuses, so a missing number cannot pass for a given
    // one.
    EXPECT_EQ(i.idleDays.value_or(-1), 30);
    EXPECT_TRUE(i.SignsIn());

    const Parsed j = Parse({"list", "--json"});
    ASSERT_TRUE(j.ok) << j.error;
    EXPECT_EQ(j.invocation.format, ListFormat::Json);
    EXPECT_FALSE(j.invocation.as.has_value()) << "asked on the console";
    EXPECT_FALSE(Parse({"check"}).invocation.SignsIn());
    EXPECT_TRUE(Parse({"list", "--locked"}).invocation.lockedOnly);
}

TEST(ParseArguments, TakesWhatItStoresByTheDialogsRules) {
    // An ID and keys that are to be stored lose the blanks at their ends and are put in capitals.
    const Parsed add = Parse({"add", " alice ", "--key", "edit record", "--key=backup"});
    ASSERT_TRUE(add.ok) << add.error;
    EXPECT_EQ(add.invocation.userId, "ALICE");
    EXPECT_EQ(add.invocation.keys, (std::vector<std::string>{"EDIT RECORD", "BACKUP"}));

    // Both rules meet in one line: the ID names an existing account and keeps its case, while the
    // key is to be stored, so "reports " becomes "REPORTS".
    const Parsed grant = Parse({"grant", " bob", "reports "});
    ASSERT_TRUE(grant.ok) << grant.error;
    EXPECT_EQ(grant.invocation.userId, "bob") << "an ID that names an account is only trimmed";
    EXPECT_EQ(grant.invocation.key, "REPORTS");

    // A damaged account or key, shorter than the rules allow, can still be named.
    const Parsed revoke = Parse({"revoke", "ab", "x"});
    ASSERT_TRUE(revoke.ok) << revoke.error;
    EXPECT_EQ(revoke.invocation.userId, "ab");
    EXPECT_EQ(revoke.invocation.key, "x");

    // What follows a bare -- is no option, so an account called --help can be named and no help is
    // asked for.
    const Parsed dashes = Parse({"delete", "--", "--help"});
    ASSERT_TRUE(dashes.ok) << dashes.error;
    EXPECT_EQ(dashes.invocation.userId, "--help");
    EXPECT_FALSE(dashes.invocation.help);

    // A key query takes the user ID and the list as an application gives them.
    const Parsed test = Parse({"test", "Anna ", " edit record , backup", "--wait=250"});
    ASSERT_TRUE(test.ok) << test.error;
    EXPECT_EQ(test.invocation.userId, "Anna ");
    EXPECT_EQ(test.invocation.keyList, " edit record , backup");
    // The fallback 1 is none of the expected waits, so a lost option fails the test. A wait of 0
    // is a given value and differs from no --wait at all; 4294967295 is the largest that fits in
    // 32 bits.
    EXPECT_EQ(test.invocation.waitMs.value_or(1), 250u);
    EXPECT_FALSE(test.invocation.SignsIn());
    EXPECT_EQ(Parse({"test", "A", "B", "--wait", "0"}).invocation.waitMs.value_or(1), 0u);
    EXPECT_EQ(Parse({"test", "A", "B", "--wait", "4294967295"}).invocation.waitMs.value_or(1), 4294967295u);
    EXPECT_FALSE(Parse({"test", "A", "B"}).invocation.waitMs.has_value()) << "the window, as every command";

    const Parsed import = Parse({"import", "new users.csv"});
    ASSERT_TRUE(import.ok) << import.error;
    EXPECT_EQ(import.invocation.importPath, "new users.csv");

    // Several accounts: the key last; with --from, the line's IDs first.
    const Parsed many = Parse({"grant", "bob", " Carol", "reports", "--from=more.txt"});
    ASSERT_TRUE(many.ok) << many.error;
    EXPECT_EQ(many.invocation.userIds, (std::vector<std::string>{"bob", "Carol"}));
    EXPECT_EQ(many.invocation.userId, "bob");
    EXPECT_EQ(many.invocation.key, "REPORTS");
    EXPECT_EQ(many.invocation.fromPath.value_or(""), "more.txt");
    // With --from, no ID is needed on the line. The list is then empty, so code that uses userIds
    // must not count on a first one.
    const Parsed fromOnly = Parse({"disable", "--from", "ids.txt"});
    ASSERT_TRUE(fromOnly.ok) << fromOnly.error;
    EXPECT_TRUE(fromOnly.invocation.userIds.empty());
    const Parsed rename = Parse({"rename", "bob", " robert "});
    ASSERT_TRUE(rename.ok) << rename.error;
    EXPECT_EQ(rename.invocation.newUserId, "ROBERT") << "a user ID it stores, by New User's rules";
    EXPECT_TRUE(Parse({"passwd", "BOB", "--random"}).invocation.random);
    EXPECT_TRUE(Parse({"import", "a.csv", "--dry-run", "--random"}).invocation.dryRun);
}

TEST(ParseIdList, TakesOneUserIdALineAndNamesAWrongOne) {
    // ParseIdList appends, so FIRST stays in front; this keeps the IDs of the line before those of
    // the file.
    std::vector<std::string> ids{"FIRST"};
    std::string error;
    // A byte order mark, carriage returns, blanks around an ID, blank lines and a missing line end
    // at the bottom are all accepted.
    ASSERT_TRUE(ParseIdList("\xEF\xBB\xBF alice \r\n\r\n   \nBob", ids, error)) << error;
    EXPECT_EQ(ids, (std::vector<std::string>{"FIRST", "alice", "Bob"}));
    for (const std::string& wrong : {std::string("ALICE\nELEVENCHARS\n"), std::string("ALICE\nNUL\0X\n", 12)}) {
        std::vector<std::string> none;
        EXPECT_FALSE(ParseIdList(wrong, none, error));
        EXPECT_EQ(error.substr(0, 7), "line 2:") << error;
    }
}

TEST(ParseArguments, TheAuditTrailsFilters) {
    // The value of --user starts right behind the equals sign, blank included, and is then
    // trimmed. Its case is kept, as the filter itself ignores case.
    const Parsed a = Parse({"audit", "--since", "2024-07-01T14:00", "--user= alice ", "--event", "signin", "--json"});
    ASSERT_TRUE(a.ok) << a.error;
    const Invocation& i = a.invocation;
    EXPECT_EQ(i.command, Command::Audit);
    // Stops the test if there is no value, since the next lines read through since.
    ASSERT_TRUE(i.since.has_value());
    EXPECT_FALSE(i.since->zoned) << "a time without its zone is the machine's local time";
    EXPECT_EQ(i.since->civil.hour, 14);
    EXPECT_EQ(i.auditUser.value_or(""), "alice");
    EXPECT_EQ(i.eventFilter.value_or(""), "signin");
    EXPECT_EQ(i.format, ListFormat::Json);
    EXPECT_TRUE(i.SignsIn());

    // The Z marks the time as zoned. An event may be a group such as signin or a full name such as
    // password.changed, and without a format option the trail is a table.
    const Parsed z = Parse({"audit", "--since=2024-07-01T12:00Z", "--event=password.changed"});
    ASSERT_TRUE(z.ok) << z.error;
    EXPECT_TRUE(z.invocation.since->zoned);
    EXPECT_EQ(z.invocation.format, ListFormat::Table);
}

TEST(ParseArguments, VersionAndQuietAndShowJson) {
    // --version wins even over an unknown option behind it, so the third line is no error, and
    // none of these lines signs in. Quiet works before and after the command and leaves signing in
    // as it was.
    struct Case {
        std::vector<std::string> args;
        bool version, quiet, signsIn;
    } cases[] = {
        {{"--version"}, true, false, false},
        {{"list", "--version"}, true, false, false},
        {{"--version", "--bogus"}, true, false, false},
        {{"-q", "zero", "BOB"}, false, true, true},
        {{"delete", "BOB", "--quiet"}, false, true, true},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(c.args);
        SCOPED_TRACE(c.args[0]);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.invocation.version, c.version);
        EXPECT_EQ(p.invocation.quiet, c.quiet);
        EXPECT_EQ(p.invocation.SignsIn(), c.signsIn);
    }
    const Parsed show = Parse({"show", "BOB", "--json"});
    ASSERT_TRUE(show.ok) << show.error;
    EXPECT_EQ(show.invocation.format, ListFormat::Json);
}

TEST(ParseArguments, HelpWinsOverAnythingElseOnTheLine) {
    // The topic is the command on the line, or None if there is none. An unknown option is refused
    // by itself but not beside --help, so help can be had for a line that is wrong.
    struct Case {
        std::vector<std::string> args;
        Command topic;
    } cases[] = {
        {{"help"}, Command::None},
        {{"--help"}, Command::None},
        {{"-h"}, Command::None},
        {{"help", "import"}, Command::Import},
        {{"list", "--help"}, Command::List},
        {{"add", "-h"}, Command::Add},
        {{"grant", "--bogus", "--help"}, Command::Grant},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(c.args);
        SCOPED_TRACE(c.args[0]);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_TRUE(p.invocation.help);
        EXPECT_EQ(p.invocation.helpTopic, c.topic);
        EXPECT_FALSE(p.invocation.SignsIn());
    }
}

TEST(ParseArguments, RefusesALineItCannotRunAndSaysWhy) {
    // The keys KEY0 to KEY16 all differ and have a length the rules allow, so their number is the
    // one thing left to refuse.
    std::vector<std::string> seventeen = {"add", "BOB"};
    for (int k = 0; k < 17; ++k) {
        seventeen.push_back("--key");
        seventeen.push_back("KEY" + std::to_string(k));
    }
    // Several values stand one step outside a limit: 100001 days, 4294967296 milliseconds (2^32),
    // 21 characters for a key, 11 for an ID. A -1 after --idle or --wait is taken as its value,
    // not as another option.
    struct Case {
        // Keys are compared in capitals, so Keys and KEYS are one key given twice. A comma is
        // refused in a key to be stored because it separates the keys of a list. With --from,
        // grant still needs a key on the line, as the file gives IDs only.
        std::vector<std::string> args;
        // A part of the message, looked for anywhere in it. --file at the end of the line lacks a
        // value, while --file= has an empty one, and the two errors differ.
        const char* error;
    } cases[] = {
        {{}, "no command"},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{"list", "extra"}, "list takes no arguments"},
        {{"show"}, "show takes USERID"},
        {{"grant", "BOB"}, "grant takes USERID... KEY"},
        {{"list", "--csv", "--json"}, "--csv and --json exclude each other"},
        {{"list", "--file"}, "--file needs a value"},
        {{"--file=", "list"}, "--file needs a path"},
        {{"--file", "a", "--file", "b", "list"}, "--file given twice"},
        {{"--as", "", "list"}, "--as needs a user ID of 1 to 10 characters"},
        {{"--as", "ELEVENCHARS", "list"}, "--as needs a user ID"},
        {{"list", "--idle", "-1"}, "--idle needs a whole number of days"},
        {{"list", "--idle", "100001"}, "--idle needs a whole number of days"},
        {{"list", "--idle=3x"}, "--idle needs a whole number of days"},
        {{"list", "--key", "A", "--key", "B"}, "list takes one --key"},
        {{"list", "--bogus"}, "unknown option \"--bogus\""},
        {{"show", "--csv", "BOB"}, "show has no option --csv"},
        {{"check", "--key=X"}, "check has no option --key"},
        {{"audit", "--csv"}, "audit has no option --csv"},
        {{"audit", "--failed"}, "audit has no option --failed"},
        {{"audit", "--locked"}, "audit has no option --locked"},
        {{"list", "--since=2024-07-01"}, "list has no option --since"},
        {{"audit", "extra"}, "audit takes no arguments"},
        {{"audit", "--since", "yesterday"}, "--since needs a date or a time"},
        {{"audit", "--since", "2024-02-30"}, "--since needs a date or a time"},
        {{"audit", "--event", "login"}, "unknown event \"login\""},
        {{"audit", "--user", "ELEVENCHARS"}, "has more than 10 characters"},
        {{"audit", "--user", "A", "--user", "B"}, "--user given twice"},
        {{"add", "AB"}, "user ID \"AB\" has fewer than 3 characters"},
        {{"add", "ELEVENCHARS"}, "has more than 10 characters"},
        {{"add", "A\tB"}, "holds a control character"},
        {{"add", "BOB", "--key", "XY"}, "key \"XY\" has fewer than 3 characters"},
        {{"add", "BOB", "--key", "K12345678901234567890"}, "has more than 20 characters"},
        {{"add", "BOB", "--key", "Keys", "--key", "KEYS"}, "key \"KEYS\" given twice"},
        {seventeen, "at most 16 keys"},
        {{"grant", "BOB", "  "}, "has fewer than 3 characters"},
        {{"show", "   "}, "empty user ID"},
        {{"delete", "ELEVENCHARS"}, "more than 10 characters"},
        {{"test", "ANNA"}, "test takes USERID KEYLIST"},
        {{"test", "", "Backup"}, "test needs a user ID of 1 to 10 characters"},
        {{"test", "ELEVENCHARS", "Backup"}, "test needs a user ID"},
        {{"test", "ANNA", " , ,"}, "the key list \" , ,\" names no key"},
        {{"test", "ANNA", "X", "--wait", "-1"}, "--wait needs a whole number of milliseconds"},
        {{"test", "ANNA", "X", "--wait=4294967296"}, "--wait needs a whole number of milliseconds"},
        {{"test", "ANNA", "X", "--wait=1s"}, "--wait needs a whole number of milliseconds"},
        {{"test", "ANNA", "X", "--wait=1", "--wait=2"}, "--wait given twice"},
        {{"list", "--wait", "10"}, "list has no option --wait"},
        {{"passwd"}, "passwd takes USERID"},
        {{"passwd", "A", "B"}, "passwd takes USERID"},
        {{"show", "BOB", "--random"}, "show has no option --random"},
        {{"reset", "BOB", "--from", "ids.txt"}, "reset has no option --from"},
        {{"reset", "ALICE", "BOB"}, "reset takes USERID"},
        {{"zero", "--from", ""}, "--from needs a path"},
        {{"zero"}, "zero takes USERID... (or --from FILE)"},
        {{"grant", "--from", "ids.txt"}, "grant takes USERID... KEY"},
        {{"grant", "BOB", "ELEVENCHARS", "KEY"}, "more than 10 characters"},
        {{"grant", "BOB", "A,B"}, "key \"A,B\" holds a comma"},
        {{"add", "BOB", "--key", "A,B"}, "key \"A,B\" holds a comma"},
        {{"rename", "BOB"}, "rename takes OLD NEW"},
        {{"rename", "BOB", "AB"}, "new user ID \"AB\" has fewer than 3 characters"},
        {{"list", "--dry-run"}, "list has no option --dry-run"},
        {{"help", "nope"}, "unknown command"},
        {{"help", "list", "show"}, "help takes at most one command"},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(c.args);
        // The trace shows the error and not args[0], as the first case has no arguments to index.
        SCOPED_TRACE(c.error);
        EXPECT_FALSE(p.ok);
        EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
    }
}

TEST(ParseArguments, EchoesAHostileArgumentShortAndHarmless) {
    // The message quotes the argument, so it has to cut it: of 100000 characters, fewer than 80
    // may be left, with the words around them.
    const Parsed p = Parse({std::string(100000, 'x') + "\x1b[2J"});
    ASSERT_FALSE(p.ok);
    EXPECT_LT(p.error.size(), 80u) << p.error;
    // This argument is too short to be cut, so the escape byte has to be kept out of the message
    // in another way than by length.
    const Parsed q = Parse({"add", "\x1b[2J\x07"});
    ASSERT_FALSE(q.ok);
    EXPECT_EQ(q.error.find('\x1b'), std::string::npos) << "no control byte reaches the terminal";
}

TEST(Help, TheProgramsHelpHasEverythingACommandsOnlyItsOwn) {
    // None asks for the program's own help, which has the exit statuses and the options that hold
    // for each command.
    const std::string whole = HelpText(Command::None);
    for (const char* part : {"  2  usage", "  3  refused", "  4  file error", "  5  locked", "--version", "-q, --quiet",
                             "show USERID [--json]"})
        EXPECT_NE(whole.find(part), std::string::npos) << part;
    // The list is written out by hand, so a new command is tested only once it is added here.
    for (Command c : {Command::List, Command::Show, Command::Add, Command::Delete, Command::Reset, Command::Zero,
                      Command::Grant, Command::Revoke, Command::Import, Command::Check, Command::Audit, Command::Test,
                      Command::Help, Command::Passwd, Command::Disable, Command::Enable, Command::Rename}) {
        const std::string text = HelpText(c);
        SCOPED_TRACE(CommandName(c));
        // A position of 0 means that the text begins with the usage line, which the check for --as
        // below counts on.
        EXPECT_EQ(text.find("usage: qvladm"), 0u);
        EXPECT_NE(text.find(std::string(" ") + CommandName(c)), std::string::npos);
        EXPECT_EQ(text.find("exit status:"), std::string::npos) << "the general lines are not repeated";
        EXPECT_EQ(text.find("Every command but check"), std::string::npos);
        EXPECT_NE(text.find("qvladm help\n"), std::string::npos) << "it says where they are";
        // Only a command that signs in takes --as.
        const bool signsIn = c != Command::Check && c != Command::Test && c != Command::Help;
        // Only the first line is searched, as a later one may speak of --as in a command that does
        // not take it.
        EXPECT_EQ(text.substr(0, text.find('\n')).find("--as") != std::string::npos, signsIn);
    }
    // The help of reset must say that the last change is cleared, so a sentence saying that times
    // stay would contradict it.
    const std::string reset = HelpText(Command::Reset);
    EXPECT_NE(reset.find("last change to never"), std::string::npos) << reset;
    EXPECT_EQ(reset.find("times and failed logins stay"), std::string::npos) << reset;
}

} // namespace
} // namespace qvladm
