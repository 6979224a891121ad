#include "qvladm/help.h"

#include "userstore/adminrules.h"
#include "userstore/lockwait.h"
#include "userstore/userrec.h"

namespace qvladm {
namespace {

// The limits, as the help names them.
const std::string kIdChars = std::to_string(qvl::kMinTypedChars) + " to " + std::to_string(qvl::kUserIdSize - 1);
const std::string kKeyChars = std::to_string(qvl::kMinTypedChars) + " to " + std::to_string(qvl::kKeySize - 1);
const std::string kSlots = std::to_string(qvl::kKeySlots);

constexpr char kSynopsis[] =
    "usage: qvladm [--file PATH] [--as USERID] [--password-stdin] [-q] COMMAND ...\n"
    "       qvladm --version\n";

constexpr char kCommands[] =
    "commands:\n"
    "  list [--csv | --json] [--key KEY] [--failed] [--locked] [--idle DAYS]\n"
    "                     the accounts: last login, failed logins, keys\n"
    "  show USERID [--json]\n"
    "                     one account in full\n"
    "  add USERID [--key KEY]...\n"
    "                     a new account; its password is its user ID, to be changed\n"
    "                     at its first sign-in\n"
    "  delete USERID      remove an account\n"
    "  reset USERID       password := user ID, change forced at the next sign-in\n"
    "  zero USERID        failed logins := 0\n"
    "  grant USERID KEY   give the account a key\n"
    "  revoke USERID KEY  take a key from the account\n"
    "  import FILE.csv    columns: user ID, then keys; all accounts or none\n"
    "  check              exit 0 when the file is sound, else 1 with one line per problem\n"
    "  audit [--since TIME] [--user USERID] [--event NAME] [--json]\n"
    "                     the audit trail: sign-ins, failures, lockouts and changes\n"
    "  test USERID KEYLIST [--wait MS]\n"
    "                     exit 0 when the account holds every key of the list, else 1\n"
    "  passwd USERID [--random]\n"
    "                     a temporary password, to be changed at the next sign-in\n"
    "  disable USERID...  the accounts sign in nowhere, keeping keys and history\n"
    "  enable USERID...   they sign in with their passwords again\n"
    "  rename OLD NEW     give an account another user ID\n"
    "  help [COMMAND]     this text, or a command's\n"
    "delete, zero, grant, revoke, disable and enable take several user IDs, or\n"
    "--from FILE with one a line, under one sign-in; add and import take --random.\n";

constexpr char kOptions[] =
    "options (anywhere on the line, before a \"--\"):\n"
    "  --file PATH        the user file; without it, the one the library uses: UserFile\n"
    "                     in section [Quorvel] of QVL32.INI in the Windows directory, or\n"
    "                     else QVL32.DAT there. The file is never created here.\n"
    "  --as USERID        sign in as this holder of USER MAINTENANCE (else asked on the\n"
    "                     console)\n"
    "  --password-stdin   read the password from the first line of standard input (else\n"
    "                     asked on the console, without echo; never asked when standard\n"
    "                     input is not a console)\n"
    "  -q, --quiet        no confirmations or notes on standard error; errors are still\n"
    "                     told\n"
    "  -h, --help         the help of the command, or of the program\n"
    "  --version          the version of the library this qvladm is built with\n";

constexpr char kSignIn[] =
    "Every command but check, test and help signs in first, under the Login dialog's rules:\n"
    "the right password (a wrong one counts a failed login in the account), the key\n"
    "USER MAINTENANCE, and a password that is not due: a new or expired one must be\n"
    "changed in an application first. Nothing ever shows a password. With\n"
    "ProtectPasswords=1 in section [Quorvel] of QVL32.INI (read whichever file is\n"
    "named), the passwords it stores and those of the account signing in are stored\n"
    "as derived values.\n";

const std::string kStatuses =
    "exit status:\n"
    "  0  done; check: the file is sound; test: every key of the list is held\n"
    "  1  check: the file has problems (one line each on standard output); audit:\n"
    "     lines of the trail are damaged (counted on standard error); test: a key\n"
    "     of the list is not held\n"
    "  2  usage: the command line cannot be run; nothing was done\n"
    "  3  refused: wrong user ID or password, USER MAINTENANCE not held, password\n"
    "     due, no such account, user ID already used, key already held or not held,\n"
    "     no free key slot, the last holder of USER MAINTENANCE, a holder deleted,\n"
    "     wrong lines in an import, the signed-in account's USER MAINTENANCE taken\n"
    "     away since it signed in; nothing was changed\n"
    "  4  file error: the user file (or the import file) cannot be read or written;\n"
    "     nothing was changed\n"
    "  5  locked: another program held the user file for the whole " +
    std::to_string(qvl::LockWait::kWindowSeconds) +
    "-second wait\n"
    "     (test --wait: the wait asked); nothing was changed\n"
    "Messages go to standard error, data to standard output.\n";

struct Topic {
    Command command;
    const char* usage;
    std::string text;
};

const Topic kTopics[] = {
    {Command::List, "list [--csv | --json] [--key KEY] [--failed] [--locked] [--idle DAYS]",
     "The accounts in file order, as a sign-in sees them: the first record of each\n"
     "user ID. Without --csv or --json a table for people, with the times as the\n"
     "User Maintenance window shows them; --csv (with a header line; the keys as one\n"
     "comma-separated key list) and --json (an array of objects) give the times as\n"
     "local ISO 8601 times with their offset (2024-07-01T14:00:00+02:00); a time\n"
     "never set is an empty field in CSV and null in JSON, and a time the window\n"
     "leaves blank (the clock past 2038) is blank in the table and CSV and null in\n"
     "JSON. A CSV cell that begins with =, +, -, @, a tab or a carriage return gets\n"
     "a ' before it and quotes around it, so that no spreadsheet takes it for a\n"
     "formula. Control bytes show as ? in the table.\n"
     "  --key KEY     only accounts that hold KEY\n"
     "  --failed      only accounts with failed logins\n"
     "  --locked      only accounts locked now (LockoutThreshold in QVL32.INI); with\n"
     "                a lockout set, every form says which accounts are locked\n"
     "  --idle DAYS   only accounts whose last login is more than DAYS days ago, or\n"
     "                that never signed in\n"
     "Filters given together must all hold.\n"},
    {Command::Show, "show USERID [--json]",
     "Every field of one account but its passwords: the times, the failed logins and\n"
     "the time they are counted since, and the keys in slot order.\n"
     "  --json        one JSON object, with the fields and times of list --json\n"},
    {Command::Add, "add USERID [--key KEY]... [--random]",
     "A new account, appended to the user file, as the User Maintenance window's New\n"
     "User makes it: its password is its user ID and must be changed at its first\n"
     "sign-in. A user ID has " +
         kIdChars + " characters and a key " + kKeyChars +
         ", blanks at either\n"
         "end removed, letters a to z taken as capitals; at most " +
         kSlots +
         " keys. Refused (3)\n"
         "when an account has the user ID already, in any case.\n"
         "  --random   a generated password instead (10 letters and digits), printed\n"
         "             once on standard output as USERID,PASSWORD; still to be changed\n"
         "             at the first sign-in. A key holding a comma is refused (2).\n"},
    {Command::Delete, "delete USERID... | --from FILE",
     "Removes the account; the later records move down. A holder of USER MAINTENANCE\n"
     "cannot be deleted (3): take the key away first, while another account holds it.\n"},
    {Command::Reset, "reset USERID",
     "Sets the account's password to its user ID and its last change to never, so\n"
     "that the password must be changed at its next sign-in. Its old passwords, its\n"
     "other times and its failed logins stay as they are: a locked account stays\n"
     "locked until it is zeroed too.\n"},
    {Command::Zero, "zero USERID... | --from FILE",
     "Sets the account's failed logins to 0, counted from now, as the window's Zero.\n"
     "This unlocks an account that a lockout (LockoutThreshold) has locked.\n"},
    {Command::Grant, "grant USERID... KEY | --from FILE KEY",
     "Puts KEY (" + kKeyChars +
         " characters) into the account's lowest empty key slot.\n"
         "Refused (3) when the account holds it already or holds " +
         kSlots + " keys.\n"},
    {Command::Revoke, "revoke USERID... KEY | --from FILE KEY",
     "Empties the account's slot of KEY; the other keys stay in their slots. Refused\n"
     "(3) when the account does not hold it, and for USER MAINTENANCE when no other\n"
     "account holds that key, as the file stands at that moment.\n"},
    {Command::Import, "import FILE.csv [--random] [--dry-run]",
     "New accounts from a CSV file, one per line: the user ID, then its keys, each in\n"
     "a field of its own (\"quoted\" when it holds a comma); no header line, blank\n"
     "lines skipped, texts in the Windows code page. Every line is checked first, by\n"
     "add's rules and for user IDs already used, in the file or on an earlier line;\n"
     "then all accounts are appended under one open of the user file, or none:\n"
     "wrong lines are named on standard error (3) and a write that fails is undone\n"
     "(4).\n"
     "A first line whose first column is user_id is a header, as list --csv writes\n"
     "it: then the columns it names are read, user_id, keys (the key list in one\n"
     "cell) and password (a first password, under passwd's rules; empty: the user\n"
     "ID), the other columns of list --csv passed over; a first line that names such\n"
     "a column elsewhere, or an unknown one, is refused.\n"
     "  --random    each account without a password in the file gets a generated\n"
     "              one, printed once on standard output as USERID,PASSWORD lines\n"
     "  --dry-run   every check, the IDs already used among them; nothing written\n"},
    {Command::Check, "check",
     "Reads the user file, changing nothing and signing nobody in, and prints one\n"
     "line per problem: a length that is not a whole number of " +
         std::to_string(qvl::kUserRecSize) +
         "-byte records,\n"
         "fields without their terminator or with bytes no dialog can type, user IDs and\n"
         "keys outside the window's rules, duplicate user IDs (and which record counts),\n"
         "no holder of USER MAINTENANCE, times in the future or before 1970, failed\n"
         "logins with no time of a failure; with ProtectPasswords=1 in QVL32.INI, every\n"
         "record that still holds a password as text. Other programs may read the file\n"
         "meanwhile; none can write it.\n"},
    {Command::Audit, "audit [--since TIME] [--user USERID] [--event NAME] [--json]",
     "The lines of the audit trail that AuditLog in section [Quorvel] of QVL32.INI\n"
     "names, oldest first: the time (UTC), the event, the account, the administrator\n"
     "who made a change, the outcome, a detail (the key, the rule broken), and the\n"
     "program, machine and Windows account the line came from. Without --json a\n"
     "table for people; --json gives the matching lines as they are stored, one JSON\n"
     "object per line.\n"
     "  --since TIME     only lines from TIME on: 2024-07-01 or 2024-07-01T14:00 in\n"
     "                   local time, 2024-07-01T12:00Z or 2024-07-01T14:00+02:00\n"
     "  --user USERID    only lines about USERID, or of changes USERID made\n"
     "  --event NAME     only that event, or a group of them: signin (granted,\n"
     "                   failed, keys_missing, locked), password (changed, refused,\n"
     "                   reset), account (created, deleted, disabled, enabled,\n"
     "                   renamed), accounts.imported, key\n"
     "                   (added, removed), failures.zeroed, userfile.created\n"
     "Filters given together must all hold. Lines that are not whole audit lines\n"
     "are counted on standard error and make the exit status 1; a last line still\n"
     "being written is passed over.\n"},
    {Command::Test, "test USERID KEYLIST [--wait MS]",
     "Whether the account holds every key of KEYLIST, a comma-separated list (\"Edit\n"
     "Record,Backup\"), as an application's key query answers: \"granted\" and exit 0,\n"
     "or \"not granted\" and 1, each with the key mask (bit k set: item k of the list\n"
     "held; items after the 16th count but have no bit). The user ID is compared as\n"
     "given and the keys as a key list's are: blanks around them dropped, the first\n"
     "20 characters, the case of A to Z ignored. Signs nobody in and changes\n"
     "nothing; it opens the user file as an application's query does, for reading\n"
     "and writing.\n"
     "  --wait MS     wait at most MS milliseconds for a user file another program\n"
     "                holds (0: try once), instead of " +
         std::to_string(qvl::LockWait::kWindowSeconds) + " seconds\n"},
    {Command::Passwd, "passwd USERID [--random]",
     "Gives the account a temporary password, which it must change at its next\n"
     "sign-in, as a new account's; its old passwords and keys stay. The password is\n"
     "the next line of standard input after the sign-in's (with --password-stdin),\n"
     "else asked twice on the console without echo: at least the minimum length\n"
     "(MinPasswordLength, 5 without it), at most 10 characters, printable ASCII, no\n"
     "blank at either end (cmd's echo leaves one). A disabled account stays disabled.\n"
     "  --random   a generated password (10 letters and digits) instead, printed\n"
     "             once on standard output as USERID,PASSWORD\n"},
    {Command::Disable, "disable USERID... | --from FILE",
     "The accounts can sign in nowhere, in any application or here: the dialogs say\n"
     "the account is disabled and to ask an administrator. Their passwords, history\n"
     "and keys stay, and list, show and check say which are disabled. Release 1.1.0\n"
     "of the library on the same file refuses them too, as wrong passwords. Refused\n"
     "(3) for the last enabled account that holds USER MAINTENANCE.\n"},
    {Command::Enable, "enable USERID... | --from FILE", "Disabled accounts sign in with their own passwords again.\n"},
    {Command::Rename, "rename OLD NEW",
     "Gives the account OLD the user ID NEW, by add's rules; its password, history,\n"
     "keys and times stay (a password that is still the old user ID stays so).\n"
     "Refused (3) when an account has NEW already.\n"},
    {Command::Help, "help [COMMAND]", "The program's help, or a command's.\n"},
};

const Topic* TopicOf(Command command) {
    for (const Topic& t : kTopics)
        if (t.command == command) return &t;
    return nullptr;
}

} // namespace

std::string HelpText(Command topic) {
    const Topic* t = TopicOf(topic);
    if (!t)
        return std::string("qvladm: administer and check a user file from the command line\n\n") + kSynopsis + "\n" +
               kCommands + "\n" + kOptions + "\n" + kSignIn + "\n" + kStatuses;
    // The command's own lines; what every command shares is in the whole help.
    const char* before = topic == Command::Help ? "usage: qvladm "
                         : topic == Command::Check || topic == Command::Test
                             ? "usage: qvladm [--file PATH] "
                             : "usage: qvladm [--file PATH] [--as USERID] "
                               "[--password-stdin] ";
    return before + std::string(t->usage) + "\n\n" + t->text +
           "\nThe options of every command, the sign-in and the exit statuses: qvladm help\n";
}

std::string UsageHint(Command command) {
    const std::string name = command == Command::None ? std::string() : std::string(CommandName(command)) + " ";
    return "see: qvladm " + (name.empty() ? std::string("help") : name + "--help") + "\n";
}

} // namespace qvladm
