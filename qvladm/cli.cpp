#include "qvladm/cli.h"

#include <cstddef>
#include <span>

#include "audit/auditline.h"
#include "userstore/adminrules.h"
#include "userstore/catalogue.h"
#include "userstore/keylist.h"
#include "userstore/text.h"
#include "userstore/userrec.h"

namespace qvladm {
namespace {

struct Name {
    Command command;
    const char* text;
};
constexpr Name kNames[] = {{Command::Help, "help"},     {Command::List, "list"},     {Command::Show, "show"},
                           {Command::Add, "add"},       {Command::Delete, "delete"}, {Command::Reset, "reset"},
                           {Command::Zero, "zero"},     {Command::Grant, "grant"},   {Command::Revoke, "revoke"},
                           {Command::Import, "import"}, {Command::Check, "check"},   {Command::Audit, "audit"},
                           {Command::Test, "test"},     {Command::Passwd, "passwd"}, {Command::Disable, "disable"},
                           {Command::Enable, "enable"}, {Command::Rename, "rename"}};

Command CommandNamed(std::string_view text) noexcept {
    for (const Name& n : kNames)
        if (text == n.text) return n.command;
    return Command::None;
}

// How many positional arguments each command takes after its name (a
// command of several accounts: at least this many).
std::size_t OperandCount(Command c) noexcept {
    switch (c) {
    case Command::Show:
    case Command::Add:
    case Command::Delete:
    case Command::Reset:
    case Command::Zero:
    case Command::Import:
    case Command::Passwd:
    case Command::Disable:
    case Command::Enable: return 1;
    case Command::Grant:
    case Command::Revoke:
    case Command::Test:
    case Command::Rename: return 2;
    default: return 0;
    }
}

const char* OperandNames(Command c) noexcept {
    switch (c) {
    case Command::Import: return "FILE.csv";
    case Command::Grant:
    case Command::Revoke: return "USERID... KEY (or --from FILE and KEY)";
    case Command::Test: return "USERID KEYLIST";
    case Command::Rename: return "OLD NEW";
    case Command::Delete:
    case Command::Zero:
    case Command::Disable:
    case Command::Enable: return "USERID... (or --from FILE)";
    default: return "USERID";
    }
}

std::string_view Trimmed(std::string_view s) noexcept {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// A text shown back in an error message: control bytes would garble the
// terminal, and a very long one would bury the message.
std::string Shown(std::string_view s) {
    std::string out = "\"";
    for (char c : s.substr(0, 40)) out += qvl::TypeableByte(static_cast<unsigned char>(c)) ? c : '?';
    return out + (s.size() > 40 ? "...\"" : "\"");
}

// A user ID or key that the command stores, under the dialogs' rules.
template <std::size_t N>
bool Accept(std::string_view typed, const char* what, std::string& out, std::string& error) {
    char text[N];
    const qvl::TypedText result = qvl::AcceptTypedText(typed, text);
    if (result == qvl::TypedText::Accepted) {
        out = text;
        return true;
    }
    error = std::string(what) + " " + Shown(typed) + " " + qvl::TypedTextFault(result, N - 1);
    return false;
}

// A key that the command stores: one that a key list can name, so no comma
// (the lists an application asks with are comma-separated).
bool AcceptKey(std::string_view typed, std::string& out, std::string& error) {
    if (!Accept<qvl::kKeySize>(typed, "key", out, error)) return false;
    if (out.find(',') == std::string::npos) return true;
    error = "key " + Shown(typed) + " holds a comma, which no key list can name";
    out.clear();
    return false;
}

// A text that names a stored account or key: trimmed, and able to match one.
bool AcceptName(std::string_view typed, std::size_t maxChars, const char* what, std::string& out, std::string& error) {
    const std::string_view t = Trimmed(typed);
    if (t.empty()) {
        error = std::string("empty ") + what;
        return false;
    }
    if (t.size() > maxChars) {
        error = std::string(what) + " " + Shown(t) + " has more than " + std::to_string(maxChars) + " characters";
        return false;
    }
    out = t;
    return true;
}

// Decimal digits alone, no more of them than `max` has, and at most `max`.
bool ParseWhole(std::string_view text, std::uint64_t max, std::uint64_t& value) noexcept {
    if (text.empty() || text.size() > std::to_string(max).size()) return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > max) return false;
    value = v;
    return true;
}

class Parser {
public:
    explicit Parser(const std::vector<std::string_view>& args) : args_(args) {}

    Parsed Run() {
        Parsed p;
        Invocation& inv = p.invocation;
        std::vector<std::string_view> operands;
        std::string firstError;
        bool optionsEnd = false;
        for (std::size_t i = 0; i < args_.size(); ++i) {
            const std::string_view arg = args_[i];
            if (optionsEnd || arg.size() < 2 || arg[0] != '-' || arg == "-") {
                operands.push_back(arg);
                continue;
            }
            if (arg == "--") {
                optionsEnd = true;
                continue;
            }
            // The first error is kept and the rest read all the same, so
            // that a --help anywhere still gets its help.
            if (!Option(arg, i, inv) && firstError.empty()) firstError = error_;
        }
        if (inv.version && !inv.help) return Done(p);
        if (!firstError.empty() && !inv.help) {
            if (!operands.empty()) inv.command = CommandNamed(operands[0]); // for the hint to its help
            error_ = firstError;
            return Fail(p);
        }
        if (operands.empty()) {
            if (inv.help) return Done(p); // qvladm --help
            error_ = "no command given";
            return Fail(p);
        }
        inv.command = CommandNamed(operands[0]);
        if (inv.command == Command::None) {
            error_ = "unknown command " + Shown(operands[0]);
            return Fail(p);
        }
        operands.erase(operands.begin());
        if (inv.command == Command::Help) return HelpTopic(p, operands);
        if (inv.help) {
            inv.helpTopic = inv.command;
            return Done(p); // the help asked for, whatever else the line holds
        }
        if (!AllowsItsOptions(inv.command)) return Fail(p);
        if (!OperandsFit(inv, operands.size())) {
            error_ = std::string(CommandName(inv.command)) + " takes " +
                     (OperandCount(inv.command) == 0 ? std::string("no arguments") : OperandNames(inv.command));
            return Fail(p);
        }
        if (!TakeOperands(inv, operands)) return Fail(p);
        return Done(p);
    }

private:
    // A command of several accounts takes one or more user IDs where the
    // others take one, or none with --from.
    static bool OperandsFit(const Invocation& inv, std::size_t n) noexcept {
        const std::size_t want = OperandCount(inv.command);
        if (!TakesManyAccounts(inv.command)) return n == want;
        return n >= want - (inv.fromPath ? 1 : 0);
    }

    // The value of an option: "--name=VALUE" or the next argument.
    bool Value(std::string_view arg, std::size_t& i, std::string_view name, std::string_view& value) {
        if (arg.size() > name.size() && arg[name.size()] == '=') {
            value = arg.substr(name.size() + 1);
        } else if (i + 1 < args_.size()) {
            value = args_[++i];
        } else {
            error_ = std::string(name) + " needs a value";
            return false;
        }
        return true;
    }

    static bool Is(std::string_view arg, std::string_view name) {
        return arg == name ||
               (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=');
    }

    bool Once(bool given, std::string_view name) {
        if (given) error_ = std::string(name) + " given twice";
        return !given;
    }

    bool Option(std::string_view arg, std::size_t& i, Invocation& inv) {
        std::string_view value;
        if (arg == "--help" || arg == "-h") {
            inv.help = true;
        } else if (arg == "--version") {
            inv.version = true;
        } else if (arg == "-q" || arg == "--quiet") {
            inv.quiet = true;
        } else if (arg == "--password-stdin") {
            inv.passwordStdin = true;
        } else if (Is(arg, "--file")) {
            if (!Once(inv.file.has_value(), "--file") || !Value(arg, i, "--file", value)) return false;
            if (value.empty()) {
                error_ = "--file needs a path";
                return false;
            }
            inv.file = std::string(value);
        } else if (Is(arg, "--as")) {
            if (!Once(inv.as.has_value(), "--as") || !Value(arg, i, "--as", value)) return false;
            // Compared as typed, as the Login dialog compares it.
            if (!qvl::CanBeUserId(value)) {
                error_ = "--as needs a user ID of 1 to " + std::to_string(qvl::kUserIdSize - 1) + " characters";
                return false;
            }
            inv.as = std::string(value);
        } else if (arg == "--csv" || arg == "--json") {
            const ListFormat f = arg == "--csv" ? ListFormat::Csv : ListFormat::Json;
            if (inv.format != ListFormat::Table && inv.format != f) {
                error_ = "--csv and --json exclude each other";
                return false;
            }
            inv.format = f;
            Note(Bit(Command::List) | (f == ListFormat::Json ? Bit(Command::Audit) | Bit(Command::Show) : 0), arg);
        } else if (Is(arg, "--since")) {
            if (!Once(inv.since.has_value(), "--since") || !Value(arg, i, "--since", value)) return false;
            qvl::IsoTime since;
            if (!qvl::ParseIsoTime(value, since)) {
                error_ =
                    "--since needs a date or a time: 2024-07-01, 2024-07-01T14:00 (local time) or "
                    "2024-07-01T12:00Z";
                return false;
            }
            inv.since = since;
            Note(Bit(Command::Audit), arg);
        } else if (Is(arg, "--user")) {
            if (!Once(inv.auditUser.has_value(), "--user") || !Value(arg, i, "--user", value)) return false;
            std::string user;
            if (!AcceptName(value, qvl::kUserIdSize - 1, "user ID", user, error_)) return false;
            inv.auditUser = user;
            Note(Bit(Command::Audit), arg);
        } else if (Is(arg, "--event")) {
            if (!Once(inv.eventFilter.has_value(), "--event") || !Value(arg, i, "--event", value)) return false;
            if (!qvl::IsAuditEventOrGroup(value)) {
                error_ = "unknown event " + Shown(value) + " (qvladm help audit lists them)";
                return false;
            }
            inv.eventFilter = std::string(value);
            Note(Bit(Command::Audit), arg);
        } else if (Is(arg, "--from")) {
            if (!Once(inv.fromPath.has_value(), "--from") || !Value(arg, i, "--from", value)) return false;
            if (value.empty()) {
                error_ = "--from needs a path";
                return false;
            }
            inv.fromPath = std::string(value);
            Note(ManyAccounts(), arg);
        } else if (arg == "--update") {
            inv.update = true;
            Note(Bit(Command::Import), arg);
        } else if (arg == "--dry-run") {
            inv.dryRun = true;
            Note(Bit(Command::Import), arg);
        } else if (arg == "--random") {
            inv.random = true;
            Note(Bit(Command::Add) | Bit(Command::Import) | Bit(Command::Passwd), arg);
        } else if (arg == "--failed") {
            inv.failedOnly = true;
            Note(Bit(Command::List), arg);
        } else if (arg == "--locked") {
            inv.lockedOnly = true;
            Note(Bit(Command::List), arg);
        } else if (Is(arg, "--idle")) {
            return WholeOption(arg, i, "--idle", kMaxIdleDays, "days", inv.idleDays, Bit(Command::List));
        } else if (Is(arg, "--wait")) {
            return WholeOption(arg, i, "--wait", kMaxWaitMilliseconds, "milliseconds", inv.waitMs, Bit(Command::Test));
        } else if (Is(arg, "--key")) {
            if (!Value(arg, i, "--key", value)) return false;
            keyValues_.push_back(value);
            Note(Bit(Command::List) | Bit(Command::Add), arg);
        } else {
            error_ = "unknown option " + Shown(arg);
            return false;
        }
        return true;
    }

    static constexpr unsigned Bit(Command c) noexcept { return 1u << static_cast<unsigned>(c); }
    static constexpr unsigned ManyAccounts() noexcept {
        return Bit(Command::Grant) | Bit(Command::Revoke) | Bit(Command::Zero) | Bit(Command::Disable) |
               Bit(Command::Enable) | Bit(Command::Delete);
    }

    // "--name N", once: a whole number from 0 to max, for the given commands.
    template <class T>
    bool WholeOption(std::string_view arg, std::size_t& i, const char* name, std::uint64_t max, const char* unit,
                     std::optional<T>& out, unsigned commands) {
        std::string_view value;
        if (!Once(out.has_value(), name) || !Value(arg, i, name, value)) return false;
        std::uint64_t v = 0;
        if (!ParseWhole(value, max, v)) {
            error_ = std::string(name) + " needs a whole number of " + unit + " from 0 to " + std::to_string(max);
            return false;
        }
        out = static_cast<T>(v);
        Note(commands, arg);
        return true;
    }

    // Command options are read wherever they stand; which command may have
    // them is known only once the command is.
    void Note(unsigned commands, std::string_view option) {
        commandOptions_.push_back({commands, std::string(option.substr(0, option.find('=')))});
    }

    bool AllowsItsOptions(Command command) {
        for (const CommandOption& o : commandOptions_) {
            if (o.commands & Bit(command)) continue;
            error_ = std::string(CommandName(command)) + " has no option " + o.option;
            return false;
        }
        return true;
    }

    bool TakeOperands(Invocation& inv, const std::vector<std::string_view>& operands) {
        switch (inv.command) {
        case Command::List:
            if (keyValues_.size() > 1) {
                error_ = "list takes one --key";
                return false;
            }
            if (!keyValues_.empty()) {
                std::string key;
                if (!AcceptName(keyValues_[0], qvl::kKeySize - 1, "key", key, error_)) return false;
                inv.keyFilter = key;
            }
            return true;
        case Command::Add:
            if (!Accept<qvl::kUserIdSize>(operands[0], "user ID", inv.userId, error_)) return false;
            return AddKeys(inv);
        case Command::Grant:
            return AcceptIds(inv, {operands.data(), operands.size() - 1}) &&
                   AcceptKey(operands.back(), inv.key, error_);
        case Command::Revoke:
            return AcceptIds(inv, {operands.data(), operands.size() - 1}) &&
                   AcceptName(operands.back(), qvl::kKeySize - 1, "key", inv.key, error_);
        case Command::Delete:
        case Command::Zero:
        case Command::Disable:
        case Command::Enable: return AcceptIds(inv, operands);
        case Command::Rename:
            return AcceptName(operands[0], qvl::kUserIdSize - 1, "user ID", inv.userId, error_) &&
                   Accept<qvl::kUserIdSize>(operands[1], "new user ID", inv.newUserId, error_);
        case Command::Import: inv.importPath = operands[0]; return true;
        case Command::Test:
            // As an application asks: the ID as given, the list as given.
            if (!qvl::CanBeUserId(operands[0])) {
                error_ = "test needs a user ID of 1 to " + std::to_string(qvl::kUserIdSize - 1) + " characters";
                return false;
            }
            inv.userId = operands[0];
            inv.keyList = operands[1];
            if (!qvl::NamesAKey(inv.keyList.c_str())) {
                error_ = "the key list " + Shown(operands[1]) + " names no key";
                return false;
            }
            return true;
        case Command::Show:
        case Command::Reset:
        case Command::Passwd: return AcceptName(operands[0], qvl::kUserIdSize - 1, "user ID", inv.userId, error_);
        default: return true;
        }
    }

    // The user IDs of a command of several accounts, named on the line.
    bool AcceptIds(Invocation& inv, std::span<const std::string_view> ids) {
        for (std::string_view typed : ids) {
            std::string id;
            if (!AcceptName(typed, qvl::kUserIdSize - 1, "user ID", id, error_)) return false;
            inv.userIds.push_back(id);
        }
        if (!inv.userIds.empty()) inv.userId = inv.userIds.front();
        return true;
    }

    bool AddKeys(Invocation& inv) {
        for (std::string_view typed : keyValues_) {
            std::string key;
            if (!AcceptKey(typed, key, error_)) return false;
            for (const std::string& earlier : inv.keys)
                if (qvl::SameText(earlier, key)) {
                    error_ = "key " + Shown(key) + " given twice";
                    return false;
                }
            inv.keys.push_back(key);
        }
        if (inv.keys.size() > qvl::kKeySlots) {
            error_ = "an account holds at most " + std::to_string(qvl::kKeySlots) + " keys";
            return false;
        }
        return true;
    }

    Parsed HelpTopic(Parsed& p, const std::vector<std::string_view>& operands) {
        Invocation& inv = p.invocation;
        inv.help = true;
        if (operands.size() > 1) {
            error_ = "help takes at most one command";
            return Fail(p);
        }
        if (operands.size() == 1) {
            inv.helpTopic = CommandNamed(operands[0]);
            if (inv.helpTopic == Command::None) {
                error_ = "unknown command " + Shown(operands[0]);
                return Fail(p);
            }
        }
        return Done(p);
    }

    Parsed Fail(Parsed& p) {
        p.ok = false;
        p.error = error_;
        return p;
    }
    static Parsed Done(Parsed& p) {
        p.ok = true;
        return p;
    }

    const std::vector<std::string_view>& args_;
    std::vector<std::string_view> keyValues_;
    struct CommandOption {
        unsigned commands; // the commands that have it, as bits
        std::string option;
    };
    std::vector<CommandOption> commandOptions_;
    std::string error_;
};

} // namespace

const char* CommandName(Command command) noexcept {
    for (const Name& n : kNames)
        if (n.command == command) return n.text;
    return "";
}

Parsed ParseArguments(const std::vector<std::string_view>& args) { return Parser(args).Run(); }

bool TakesManyAccounts(Command command) noexcept {
    switch (command) {
    case Command::Grant:
    case Command::Revoke:
    case Command::Zero:
    case Command::Disable:
    case Command::Enable:
    case Command::Delete: return true;
    default: return false;
    }
}

bool ParseIdList(std::string_view bytes, std::vector<std::string>& ids, std::string& error) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    for (std::size_t number = 1; !bytes.empty(); ++number) {
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (Trimmed(line).empty()) continue;
        std::string id, why;
        if (line.find('\0') != std::string_view::npos || !AcceptName(line, qvl::kUserIdSize - 1, "user ID", id, why)) {
            error = "line " + std::to_string(number) + ": " + (why.empty() ? "a NUL byte" : why);
            return false;
        }
        ids.push_back(id);
    }
    return true;
}

} // namespace qvladm
