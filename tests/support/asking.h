// Questions about an account's keys, with every answer each may rightly get,
// asked again and again by the helpers and tests that ask many at once.
#pragma once
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvltest {

struct KeyAnswer {
    int result;
    unsigned short mask;
    bool operator==(const KeyAnswer&) const = default;
};

struct KeyQuestion {
    std::string userId, keys;
    std::vector<KeyAnswer> answers; // any of them is right
};

// "USERID:KEYLIST:RESULT:MASK[:RESULT:MASK]..." (no colon in a key list);
// none for a text of another form.
std::optional<KeyQuestion> ParseKeyQuestion(const std::string& text);
std::string KeyQuestionText(const KeyQuestion& q);

// What asking got: how often each answer of each question came, and the
// wrong answer that ended it (empty when none did).
struct Tally {
    int asked = 0;
    std::vector<std::vector<int>> seen; // [question][answer]
    std::string wrong;
};

// Asks the questions in turn until at least `count` were asked and `stop`
// (null: none) is set, or until an answer was wrong.
Tally AskInTurn(const std::vector<KeyQuestion>& questions, const std::function<KeyAnswer(const KeyQuestion&)>& ask,
                int count, HANDLE stop);

} // namespace qvltest
