#include "qvladm/import.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "qvladm/render.h"
#include "userstore/adminrules.h"
#include "userstore/catalogue.h"
#include "userstore/keylist.h"
#include "userstore/text.h"
#include "userstore/wipe.h"

namespace qvladm {
namespace {

// Splits one line into its fields. A field may be quoted ("a, b"), a quote
// in it doubled; blanks outside the quotes go. false with a reason for a
// line that is no CSV.
bool SplitFields(std::string_view line, std::vector<std::string>& fields, std::string& why) {
    fields.clear();
    std::size_t at = 0;
    for (;;) {
        while (at < line.size() && line[at] == ' ') ++at;
        std::string field;
        if (at < line.size() && line[at] == '"') {
            ++at;
            for (;;) {
                if (at >= line.size()) {
                    why = "a quote is not closed";
                    return false;
                }
                if (line[at] == '"') {
                    if (at + 1 < line.size() && line[at + 1] == '"') {
                        field += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                field += line[at++];
            }
            while (at < line.size() && line[at] == ' ') ++at;
            if (at < line.size() && line[at] != ',') {
                why = "text follows a closing quote";
                return false;
            }
        } else {
            while (at < line.size() && line[at] != ',') field += line[at++];
        }
        fields.push_back(std::move(field));
        if (at >= line.size()) return true;
        ++at; // the comma
    }
}

// The columns of a header line, as `list --csv` writes them and an import
// reads them.
enum class Column { UserId, Keys, Password, Other };
struct ColumnName {
    const char* name;
    Column column;
};
constexpr ColumnName kColumns[] = {
    {"user_id", Column::UserId},     {"keys", Column::Keys},          {"password", Column::Password},
    {"last_login", Column::Other},   {"last_change", Column::Other},  {"last_failed", Column::Other},
    {"failed_count", Column::Other}, {"failed_since", Column::Other}, {"locked", Column::Other},
    {"disabled", Column::Other},
};

const ColumnName* ColumnNamed(std::string_view text) noexcept {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    for (const ColumnName& c : kColumns)
        if (qvl::SameText(text, c.name)) return &c;
    return nullptr;
}

// A key list's cell, as `list --csv` joins the keys: split at its commas.
std::vector<std::string> SplitKeyList(std::string_view cell) {
    std::vector<std::string> keys;
    for (;;) {
        const std::size_t comma = cell.find(',');
        keys.emplace_back(cell.substr(0, comma));
        if (comma == std::string_view::npos) return keys;
        cell.remove_prefix(comma + 1);
    }
}

class Planner {
public:
    explicit Planner(std::size_t minPasswordLength) : minPasswordLength_(minPasswordLength) {}

    ImportPlan Run(std::string_view bytes) {
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
        std::size_t number = 0;
        while (!bytes.empty() && !tooMany_) {
            const std::size_t end = bytes.find('\n');
            std::string_view line = bytes.substr(0, end);
            bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
            ++number;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            Line(number, line);
        }
        return std::move(plan_);
    }

private:
    void Error(std::size_t number, const std::string& what) {
        if (plan_.errorCount++ < kMaxImportErrorsKept)
            plan_.errors.push_back({number, "line " + std::to_string(number) + ": " + what});
    }

    void Line(std::size_t number, std::string_view line) {
        if (line.find_first_not_of(' ') == std::string_view::npos) return;
        // The rest of a file that holds too many is not read: its IDs alone
        // could exhaust the memory.
        if (++accountLines_ > kMaxImportAccounts) {
            Error(number, "more than " + std::to_string(kMaxImportAccounts) + " accounts in one import");
            tooMany_ = true;
            return;
        }
        if (line.size() > kMaxImportLine) {
            Error(number, "longer than " + std::to_string(kMaxImportLine) + " characters");
            return;
        }
        line_ = line.substr(0, 60);
        std::string why;
        if (!SplitFields(line, fields_, why)) {
            Error(number, why);
            return;
        }
        if (!firstSeen_) {
            firstSeen_ = true;
            if (Header(number)) return;
        }
        if (header_) {
            // The columns the header names, in their places.
            if (fields_.size() > columns_.size()) {
                Error(number, "more cells than the header names");
                return;
            }
            fields_.resize(columns_.size());
            std::string id, password;
            std::vector<std::string> keys;
            for (std::size_t i = 0; i < columns_.size(); ++i) {
                switch (columns_[i]) {
                // A cell that list --csv marked so that no spreadsheet runs it
                // is read without the mark.
                case Column::UserId: id = WithoutFormulaMark(fields_[i]); break;
                case Column::Keys: keys = SplitKeyList(WithoutFormulaMark(fields_[i])); break;
                case Column::Password: password = fields_[i]; break;
                case Column::Other: break;
                }
            }
            fields_.assign(1, id);
            fields_.insert(fields_.end(), keys.begin(), keys.end());
            password_ = password;
            qvl::WipeBytes(password.data(), password.size());
        } else {
            for (std::string& field : fields_) field = std::string(WithoutFormulaMark(field));
        }
        ImportAccount account{number, {}};
        char id[qvl::kUserIdSize];
        if (const qvl::TypedText r = qvl::AcceptTypedText(fields_[0], id); r != qvl::TypedText::Accepted) {
            Error(number, fields_[0].find_first_not_of(' ') == std::string::npos
                              ? std::string("no user ID")
                              : "user ID " + Quoted(fields_[0]) + " " + qvl::TypedTextFault(r, sizeof id - 1));
            return;
        }
        account.rec = qvl::MakeNewUserRec(id);
        bool ok = true;
        if (!password_.empty()) {
            const std::string fault = qvl::TemporaryPasswordFault(password_, minPasswordLength_);
            if (fault.empty()) {
                qvl::SetField(account.rec.password, password_);
                account.passwordGiven = true;
            } else {
                Error(number, "the password " + fault); // never the password itself
                ok = false;
            }
            qvl::WipeBytes(password_.data(), password_.size());
            password_.clear();
        }
        for (std::size_t i = 1; i < fields_.size(); ++i) {
            // Empty fields are no keys: a spreadsheet pads its rows with them.
            if (fields_[i].find_first_not_of(' ') == std::string::npos) continue;
            char key[qvl::kKeySize];
            if (const qvl::TypedText r = qvl::AcceptTypedText(fields_[i], key); r != qvl::TypedText::Accepted) {
                Error(number, "key " + Quoted(fields_[i]) + " " + qvl::TypedTextFault(r, sizeof key - 1));
                ok = false;
                continue;
            }
            if (std::strchr(key, ',')) {
                Error(number, "key " + Quoted(key) + " holds a comma, which no key list can name");
                ok = false;
                continue;
            }
            switch (qvl::AddKey(account.rec, key)) {
            case qvl::KeyAdd::Added: break;
            case qvl::KeyAdd::AlreadyHeld:
                Error(number, "key " + Quoted(key) + " given twice");
                ok = false;
                break;
            case qvl::KeyAdd::NoSlot:
                // Appended: GCC 12 takes "text" + string + "text" here for an overlapping copy (its bug 105329).
                Error(number, std::string("more than ").append(std::to_string(qvl::kKeySlots)).append(" keys"));
                return;
            }
        }
        const auto [earlier, fresh] = lines_.emplace(qvl::FoldCase(id), number);
        if (!fresh) {
            Error(number, "user ID " + Quoted(id) + " already on line " + std::to_string(earlier->second));
            return;
        }
        if (ok) plan_.accounts.push_back(account);
    }

    // The first line that is not blank: a header when its first cell is
    // user_id, read then into columns_ (true: the line is done with). A first
    // line that names a column elsewhere is no account either, but a header
    // that cannot be read, and refused.
    bool Header(std::size_t number) {
        const ColumnName* first = ColumnNamed(fields_[0]);
        if (!first || first->column != Column::UserId) {
            for (const std::string& f : fields_) {
                if (!ColumnNamed(f)) continue;
                Error(number, "a header whose first column is not user_id: " + Quoted(line_));
                return true;
            }
            return false;
        }
        header_ = true;
        for (const std::string& f : fields_) {
            const ColumnName* c = ColumnNamed(f);
            if (!c) {
                Error(number, "a header with the unknown column " + Quoted(f) +
                                  " (import reads user_id, keys, password and the other columns of list --csv)");
                return true;
            }
            for (std::size_t i = 0; i < columns_.size(); ++i)
                if (c->column != Column::Other && columns_[i] == c->column) {
                    Error(number, "a header that names the column " + Quoted(f) + " twice");
                    return true;
                }
            columns_.push_back(c->column);
        }
        return true;
    }

    std::size_t minPasswordLength_;
    bool firstSeen_ = false, header_ = false;
    std::vector<Column> columns_;
    std::string line_;     // the line being read, for a header's message
    std::string password_; // the password cell of the line being read; wiped after
    ImportPlan plan_;
    std::vector<std::string> fields_;
    std::unordered_map<std::string, std::size_t> lines_; // folded user ID -> its line
    std::size_t accountLines_ = 0;                       // lines that are not blank
    bool tooMany_ = false;
};

} // namespace

ImportPlan PlanImport(std::string_view bytes, std::size_t minPasswordLength) {
    return Planner(minPasswordLength).Run(bytes);
}

void WipePlan(ImportPlan& plan) noexcept {
    for (ImportAccount& a : plan.accounts) qvl::WipeBytes(&a.rec, sizeof a.rec);
}

void AddLineError(ImportPlan& plan, std::size_t line, const std::string& what) {
    if (plan.errorCount++ >= kMaxImportErrorsKept) return;
    plan.errors.push_back({line, "line " + std::to_string(line) + ": " + what});
    std::stable_sort(plan.errors.begin(), plan.errors.end(),
                     [](const ImportError& x, const ImportError& y) { return x.line < y.line; });
}

void AddTakenIds(ImportPlan& plan, const bool* taken) {
    for (std::size_t i = 0; i < plan.accounts.size(); ++i) {
        if (!taken[i]) continue;
        const ImportAccount& a = plan.accounts[i];
        if (plan.errorCount++ < kMaxImportErrorsKept)
            plan.errors.push_back({a.line, "line " + std::to_string(a.line) +
                                               ": User ID already used: " + Quoted(qvl::FieldText(a.rec.userId))});
    }
    std::stable_sort(plan.errors.begin(), plan.errors.end(),
                     [](const ImportError& x, const ImportError& y) { return x.line < y.line; });
}

} // namespace qvladm
