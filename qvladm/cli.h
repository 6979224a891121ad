// The command line of qvladm: what it asks for, parsed and checked before
// anything touches the user file. Pure code.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "userstore/timetext.h"

namespace qvladm {

// The exit statuses, as `qvladm help` documents them.
inline constexpr int kExitOk = 0;
inline constexpr int kExitProblems = 1;  // check found problems
inline constexpr int kExitUsage = 2;     // a command line that cannot be run
inline constexpr int kExitRefused = 3;   // the sign-in or the rules refused
inline constexpr int kExitFileError = 4; // a file cannot be read or written
inline constexpr int kExitLocked = 5;    // the user file stayed held for the whole window

enum class Command {
    None,
    Help,
    List,
    Show,
    Add,
    Delete,
    Reset,
    Zero,
    Grant,
    Revoke,
    Import,
    Check,
    Audit,
    Test,
    Passwd,
    Disable,
    Enable,
    Rename,
};

// The commands that act on several accounts, named on the line or in --from FILE.
bool TakesManyAccounts(Command command) noexcept;

// The name on the command line ("list"), or "" for None.
const char* CommandName(Command command) noexcept;

enum class ListFormat { Table, Csv, Json };

inline constexpr std::int32_t kMaxIdleDays = 100000;
inline constexpr std::uint32_t kMaxWaitMilliseconds = 0xFFFFFFFF; // what QvlQueryKeys takes

struct Invocation {
    Command command = Command::None;
    // help, `help COMMAND` or `COMMAND --help`: the text of helpTopic (None: the whole program).
    bool help = false;
    Command helpTopic = Command::None;
    bool version = false; // --version: the version, whatever else the line holds
    bool quiet = false;   // -q: no confirmations or notes, errors still told

    std::optional<std::string> file; // --file
    std::optional<std::string> as;   // --as, exactly as given
    bool passwordStdin = false;

    std::string userId; // show, add, delete, reset, zero, grant, revoke: trimmed; add: as stored; test: as given
    // The accounts a command of several acts on, in the order given (the
    // line's first, then those of --from); userId is the first of them.
    std::vector<std::string> userIds;
    std::optional<std::string> fromPath; // --from FILE: one user ID a line
    std::string newUserId;               // rename: as stored
    bool random = false;                 // --random: add, import and passwd generate the password
    bool dryRun = false;                 // import --dry-run: every check, nothing written
    bool update = false;                 // import --update: accounts there already take the file's keys
    std::string key;                     // grant: as stored; revoke: trimmed
    std::string keyList;                 // test, as given
    std::vector<std::string> keys;       // add --key, as stored
    std::string importPath;

    ListFormat format = ListFormat::Table;
    std::optional<std::string> keyFilter; // list --key, trimmed
    bool failedOnly = false;
    std::optional<std::int32_t> idleDays;
    bool lockedOnly = false; // list --locked

    std::optional<qvl::IsoTime> since;      // audit --since: a local time unless it names its zone
    std::optional<std::string> auditUser;   // audit --user, trimmed
    std::optional<std::string> eventFilter; // audit --event: an event's name or its group's
    std::optional<std::uint32_t> waitMs;    // test --wait: the longest wait for a held file, instead of the window

    // Whether the command signs in first (all but help, check and test).
    bool SignsIn() const noexcept {
        return command != Command::Help && command != Command::Check && command != Command::Test && !help && !version;
    }
};

struct Parsed {
    bool ok = false;
    Invocation invocation;
    std::string error; // when !ok: what is wrong, in one line
};

// The arguments after the program's name. Options may stand anywhere before
// "--", as "--name VALUE" or "--name=VALUE". User IDs and keys that a command
// stores follow the New User and Add Key rules (trimmed, 3 to 10 or 3 to 20
// characters, capitals); those that name a stored account or key are only
// trimmed, so that even a damaged one can be reached.
Parsed ParseArguments(const std::vector<std::string_view>& args);

// The user IDs of a --from file, added to ids: one a line, trimmed, blank
// lines passed over, a UTF-8 byte order mark at the start and a carriage
// return at each line's end dropped. false with the first wrong line named.
bool ParseIdList(std::string_view bytes, std::vector<std::string>& ids, std::string& error);

} // namespace qvladm
