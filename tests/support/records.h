// User records and user files as the tests make and read them, written with
// the project's own record code.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "userstore/userrec.h"

namespace qvltest {

// A plain record with the given texts and all times 0.
qvl::UserRec MakeRec(const char* userId, const char* password, std::initializer_list<const char*> keys = {});

// n accounts U00000, U00001, ..., each holding the key KEY and with a
// lastLogin of its own, so that each is scrambled with a keystream of its own.
std::vector<qvl::UserRec> NumberedRecs(std::size_t n);

// Records scrambled as the library stores them; the reader ignores a short tail.
std::string ScrambledBytes(const std::vector<qvl::UserRec>& recs);
void WriteUserFile(const std::string& path, const std::vector<qvl::UserRec>& recs);
std::vector<qvl::UserRec> ReadUserFile(const std::string& path);
std::string PlainBytes(const qvl::UserRec& rec);

// The account userId among the records (AccountSieve), as a sign-in finds
// it; null when there is none.
const qvl::UserRec* FirstWithId(const std::vector<qvl::UserRec>& recs, std::string_view userId);

// Equal byte strings; otherwise says where they first differ (and leaves the
// bytes themselves out of the message).
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected);

// Writes ten whole records (USER0 to USER9), then only the first 96 bytes of
// `last` (its user ID among them), and extends the file past the next
// 4096-byte page without writing it: on a file system that is then filled,
// `last` can be found but not written back, because its second half needs a
// page the disk lacks.
void WriteUserFileWithUnallocatedRecord(const std::string& path, const qvl::UserRec& last);

} // namespace qvltest
