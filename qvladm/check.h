// The soundness check of a user file: every problem a reader of the file can
// meet, one line each, from the records as they are stored. Pure code: the
// caller reads the file and gives the time of the check.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "userstore/accounts.h"
#include "userstore/userrec.h"

namespace qvladm {

class FileCheck {
public:
    // Problems beyond this many are counted but not kept, so that a file of
    // garbage cannot exhaust the memory.
    static constexpr std::size_t kMaxKept = 10000;

    // protectPasswords: ProtectPasswords=1 as the library reads it; a
    // password still stored as text is then a problem, one line per record.
    // canType: whether a dialog can type a user ID (the code page's rule,
    // handed in); an account whose ID none can type is a problem, and holds
    // no key anyone could use. Null: every ID of typeable bytes can be typed.
    using CanType = bool (*)(std::string_view userId);
    explicit FileCheck(std::int32_t now, bool protectPasswords = false, CanType canType = nullptr)
        : now_(now), protect_(protectPasswords), canType_(canType) {}

    // The next whole record of the file, unscrambled.
    void Add(const qvl::UserRec& rec);

    // After the last record: the file's length in bytes.
    void Finish(std::uint64_t length);

    const std::vector<std::string>& Problems() const noexcept { return kept_; }
    std::size_t ProblemCount() const noexcept { return count_; }
    std::size_t Records() const noexcept { return records_; }
    // The accounts an administrator disabled: no problem, but said.
    std::size_t DisabledAccounts() const noexcept { return disabled_; }

private:
    void Report(std::string line);
    void CheckText(std::string_view where, std::string_view what, const char* field, std::size_t size, bool required,
                   bool typedRules);
    void CheckTime(std::string_view where, const char* what, std::int32_t time);
    void CheckPassword(std::string_view where, const char* what, const char (&field)[qvl::kPasswordSize], bool required,
                       std::string& asText);

    std::int32_t now_;
    bool protect_;
    CanType canType_;
    std::size_t records_ = 0;
    qvl::AccountSieve sieve_;
    bool holder_ = false;         // an enabled account holds USER MAINTENANCE
    bool disabledHolder_ = false; // a disabled one does
    std::size_t disabled_ = 0;
    std::vector<std::string> kept_;
    std::size_t count_ = 0;
};

// The whole check over the bytes of a file scrambled under the build's constant.
FileCheck CheckFileBytes(std::string_view bytes, std::int32_t now, bool protectPasswords = false);

} // namespace qvladm
