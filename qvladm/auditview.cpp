#include "qvladm/auditview.h"

#include "userstore/text.h"

namespace qvladm {
namespace {

constexpr std::size_t kTimeColumn = 26;    // 24 and two
constexpr std::size_t kEventColumn = 21;   // signin.keys_missing and two
constexpr std::size_t kIdColumn = 12;      // 10 and two
constexpr std::size_t kOutcomeColumn = 16; // wrong_password and two
constexpr std::size_t kDetailColumn = 22;  // a key of 20 and two

std::string Column(std::string text, std::size_t width) {
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    else
        text += "  ";
    return text;
}

} // namespace

bool AuditFilter::Matches(const qvl::AuditRecord& r) const noexcept {
    if (since && r.seconds < *since) return false;
    if (user && !qvl::SameText(r.user, *user) && !qvl::SameText(r.operatorId, *user)) return false;
    if (event && !qvl::EventMatches(r.event, *event)) return false;
    return true;
}

std::string AuditTableHeader() {
    return Column("TIME", kTimeColumn) + Column("EVENT", kEventColumn) + Column("USER", kIdColumn) +
           Column("OPERATOR", kIdColumn) + Column("OUTCOME", kOutcomeColumn) + Column("DETAIL", kDetailColumn) +
           "FROM\n";
}

std::string AuditTableLine(const qvl::AuditRecord& r, AuditTime time, AuditText text) {
    // Where the line came from: the program, on which machine, under which account.
    std::string from = text(r.program);
    const auto put = [&](const char* word, const std::string& field) {
        if (field.empty()) return;
        if (!from.empty()) from += ' ';
        from += word;
        from += text(field);
    };
    put("on ", r.machine);
    put("as ", r.account);
    std::string line = Column(time(r), kTimeColumn) + Column(text(r.event), kEventColumn) +
                       Column(text(r.user), kIdColumn) + Column(text(r.operatorId), kIdColumn) +
                       Column(text(r.outcome), kOutcomeColumn) + Column(text(r.detail), kDetailColumn) + from;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + "\n";
}

} // namespace qvladm
