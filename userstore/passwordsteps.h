// The password steps of the sign-in rules (compare a typed password with a
// field, store a new one, take a field up), and how the rules run them twice:
// once on the record as read, while the user file is not held, making every
// derivation then (a good part of a second each, and every other program
// waits while the file is held); and again under the exclusive open, on the
// record as stored, from what the first run found, which takes no time. Pure
// code.
#pragma once
#include <cstddef>
#include <string_view>

#include "userstore/derived.h"
#include "userstore/userrec.h"

namespace qvl {

class PasswordSteps {
public:
    // Whether the typed password is the one the field holds (MatchPassword).
    virtual PasswordMatch Match(const char (&field)[kPasswordSize], std::string_view typed) noexcept = 0;
    // Stores a new password (1 to 10 characters) in the field: derived when
    // passwords are protected, else as text (SetField). false: nothing stored.
    virtual bool Store(char (&field)[kPasswordSize], std::string_view password) noexcept = 0;
    // Takes the field up when passwords are protected (TakeUpPassword); else
    // leaves it. false: a derivation failed, the field as it was.
    virtual bool TakeUp(char (&field)[kPasswordSize]) noexcept = 0;

protected:
    ~PasswordSteps() = default;
};

// The steps that need no derivation: every step while passwords are stored
// as text and the fields compared hold texts, as in every file of an earlier
// version. A step that would need one is refused (Failed, or false with the
// field as it was), and NeedsDerivation says so: the run must then be made
// again with steps that derive.
class TextSteps final : public PasswordSteps {
public:
    explicit TextSteps(bool protect) noexcept : protect_(protect) {}
    PasswordMatch Match(const char (&field)[kPasswordSize], std::string_view typed) noexcept override;
    bool Store(char (&field)[kPasswordSize], std::string_view password) noexcept override;
    bool TakeUp(char (&field)[kPasswordSize]) noexcept override;
    bool NeedsDerivation() const noexcept { return refused_; }

private:
    bool protect_;
    bool refused_ = false;
};

// Each step made as it comes.
class DirectSteps final : public PasswordSteps {
public:
    DirectSteps(bool protect, PasswordDeriver& deriver) noexcept : protect_(protect), deriver_(deriver) {}
    PasswordMatch Match(const char (&field)[kPasswordSize], std::string_view typed) noexcept override;
    bool Store(char (&field)[kPasswordSize], std::string_view password) noexcept override;
    bool TakeUp(char (&field)[kPasswordSize]) noexcept override;

private:
    bool protect_;
    PasswordDeriver& deriver_;
};

// Each step made as it comes, and written down: the field it was given and
// what came of it, for a ReplayedSteps to give back.
class RecordedSteps final : public PasswordSteps {
public:
    static constexpr std::size_t kMaxSteps = 8; // more than any run of the rules makes

    RecordedSteps(bool protect, PasswordDeriver& deriver) noexcept : direct_(protect, deriver) {}
    ~RecordedSteps();
    RecordedSteps(const RecordedSteps&) = delete;
    RecordedSteps& operator=(const RecordedSteps&) = delete;

    PasswordMatch Match(const char (&field)[kPasswordSize], std::string_view typed) noexcept override;
    bool Store(char (&field)[kPasswordSize], std::string_view password) noexcept override;
    bool TakeUp(char (&field)[kPasswordSize]) noexcept override;

    // A derivation failed on the way: the run's outcome cannot be trusted.
    bool Failed() const noexcept { return failed_; }

private:
    friend class ReplayedSteps;
    enum class Kind : unsigned char { Match, Store, TakeUp };
    struct Step {
        Kind kind;
        PasswordMatch match;
        bool done;
        char before[kPasswordSize]; // the field as the step found it
        char after[kPasswordSize];  // and as it left it
        char text[kPasswordSize];   // the typed or new password, as far as a field holds one
        std::size_t textSize;
    };
    Step* Begin(Kind kind, const char (&field)[kPasswordSize], std::string_view text) noexcept;

    DirectSteps direct_;
    Step steps_[kMaxSteps];
    std::size_t count_ = 0;
    bool failed_ = false;
};

// The steps of a recording given back in their order, with no derivation. A
// step that is not the one written down (another kind, another field or text
// than it was made on, or one more than were made) is refused as a failed one,
// and Refused says so: the run then cannot be trusted and must be made again.
// A run may take fewer steps than were written down (a rule decided sooner on
// the record as stored), which it can trust.
class ReplayedSteps final : public PasswordSteps {
public:
    explicit ReplayedSteps(const RecordedSteps& recording) noexcept : recording_(recording) {}
    PasswordMatch Match(const char (&field)[kPasswordSize], std::string_view typed) noexcept override;
    bool Store(char (&field)[kPasswordSize], std::string_view password) noexcept override;
    bool TakeUp(char (&field)[kPasswordSize]) noexcept override;

    bool Refused() const noexcept { return refused_; }

private:
    const RecordedSteps::Step* Next(RecordedSteps::Kind kind, const char (&field)[kPasswordSize],
                                    std::string_view text) noexcept;

    const RecordedSteps& recording_;
    std::size_t next_ = 0;
    bool refused_ = false;
};

} // namespace qvl
