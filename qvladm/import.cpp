#include "qvladm/import.h"

#include <algorithm>
#include <unordered_map>

#include "qvladm/render.h"
#include "userstore/adminrules.h"
#include "userstore/catalogue.h"
#include "userstore/keylist.h"
#include "userstore/text.h"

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

class Planner {
public:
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
        std::string why;
        if (!SplitFields(line, fields_, why)) {
            Error(number, why);
            return;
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
        for (std::size_t i = 1; i < fields_.size(); ++i) {
            // Empty fields are no keys: a spreadsheet pads its rows with them.
            if (fields_[i].find_first_not_of(' ') == std::string::npos) continue;
            char key[qvl::kKeySize];
            if (const qvl::TypedText r = qvl::AcceptTypedText(fields_[i], key); r != qvl::TypedText::Accepted) {
                Error(number, "key " + Quoted(fields_[i]) + " " + qvl::TypedTextFault(r, sizeof key - 1));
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

    ImportPlan plan_;
    std::vector<std::string> fields_;
    std::unordered_map<std::string, std::size_t> lines_; // folded user ID -> its line
    std::size_t accountLines_ = 0;                       // lines that are not blank
    bool tooMany_ = false;
};

} // namespace

ImportPlan PlanImport(std::string_view bytes) { return Planner().Run(bytes); }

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
