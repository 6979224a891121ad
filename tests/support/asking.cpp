#include "support/asking.h"

#include <cstdlib>

#include "support/processes.h"

namespace qvltest {

std::optional<KeyQuestion> ParseKeyQuestion(const std::string& text) {
    const std::vector<std::string> p = Split(text, ':');
    if (p.size() < 4 || p.size() % 2 != 0) return std::nullopt;
    KeyQuestion q{p[0], p[1], {}};
    for (std::size_t i = 2; i < p.size(); i += 2)
        q.answers.push_back(
            {std::atoi(p[i].c_str()), static_cast<unsigned short>(std::strtoul(p[i + 1].c_str(), nullptr, 10))});
    return q;
}

std::string KeyQuestionText(const KeyQuestion& q) {
    std::string text = q.userId + ":" + q.keys;
    for (const KeyAnswer& a : q.answers) text += ":" + std::to_string(a.result) + ":" + std::to_string(a.mask);
    return text;
}

Tally AskInTurn(const std::vector<KeyQuestion>& questions, const std::function<KeyAnswer(const KeyQuestion&)>& ask,
                int count, HANDLE stop) {
    Tally tally;
    for (const KeyQuestion& q : questions) tally.seen.emplace_back(q.answers.size(), 0);
    while (tally.wrong.empty() && (tally.asked < count || (stop && WaitForSingleObject(stop, 0) != WAIT_OBJECT_0))) {
        const std::size_t n = static_cast<std::size_t>(tally.asked++) % questions.size();
        const KeyQuestion& q = questions[n];
        const KeyAnswer got = ask(q);
        std::size_t which = 0;
        while (which < q.answers.size() && !(q.answers[which] == got)) ++which;
        if (which < q.answers.size()) {
            ++tally.seen[n][which];
            continue;
        }
        tally.wrong = "wrong: " + q.userId + " " + q.keys + " gave " + std::to_string(got.result) + " mask " +
                      std::to_string(got.mask);
    }
    return tally;
}

} // namespace qvltest
