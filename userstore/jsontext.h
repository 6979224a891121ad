// JSON strings, written and read back: the one way this project puts a text
// into JSON (qvladm's lists, the audit trail) and takes it out again. Pure code.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qvl {

// The text in double quotes with JSON's escapes: quotes, backslashes and
// control bytes (DEL too) escaped, every other byte of valid UTF-8 as it is,
// and each byte that is not part of valid UTF-8 as \ufffd, so that the result
// is always valid JSON in valid UTF-8, whatever bytes it was given.
std::string JsonString(std::string_view utf8);

// Reads the JSON string that starts at text[at] (its opening quote) into out,
// in UTF-8, and moves `at` past its closing quote. false for anything that is
// not a whole JSON string (a raw control byte, a bad escape, no closing
// quote); a lone surrogate escape reads as U+FFFD.
bool ReadJsonString(std::string_view text, std::size_t& at, std::string& out);

} // namespace qvl
