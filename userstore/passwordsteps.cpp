#include "userstore/passwordsteps.h"

#include <cstring>

#include "userstore/text.h"
#include "userstore/wipe.h"

namespace qvl {

namespace {

bool StoreText(char (&field)[kPasswordSize], std::string_view password) noexcept {
    if (password.empty() || password.size() >= kPasswordSize) return false;
    SetField(field, password);
    return true;
}

} // namespace

PasswordMatch TextSteps::Match(const char (&field)[kPasswordSize], std::string_view typed) noexcept {
    if (IsDerived(field)) {
        refused_ = true;
        return PasswordMatch::Failed;
    }
    return SameText(FieldText(field), typed) ? PasswordMatch::Matches : PasswordMatch::Differs;
}

bool TextSteps::Store(char (&field)[kPasswordSize], std::string_view password) noexcept {
    if (!protect_) return StoreText(field, password);
    refused_ = true;
    return false;
}

bool TextSteps::TakeUp(char (&field)[kPasswordSize]) noexcept {
    if (!protect_ || !NeedsTakeUp(field)) return true;
    refused_ = true;
    return false;
}

PasswordMatch DirectSteps::Match(const char (&field)[kPasswordSize], std::string_view typed) noexcept {
    return MatchPassword(field, typed, deriver_);
}

bool DirectSteps::Store(char (&field)[kPasswordSize], std::string_view password) noexcept {
    return protect_ ? StoreDerived(field, password, deriver_) : StoreText(field, password);
}

bool DirectSteps::TakeUp(char (&field)[kPasswordSize]) noexcept { return !protect_ || TakeUpPassword(field, deriver_); }

RecordedSteps::~RecordedSteps() { WipeBytes(steps_, sizeof steps_); }

namespace {

// The text as far as a step keeps it: enough to tell any two texts of a field apart.
std::size_t KeptSize(std::string_view text) noexcept {
    return text.size() < kPasswordSize ? text.size() : kPasswordSize;
}

} // namespace

RecordedSteps::Step* RecordedSteps::Begin(Kind kind, const char (&field)[kPasswordSize],
                                          std::string_view text) noexcept {
    if (count_ == kMaxSteps) {
        failed_ = true;
        return nullptr;
    }
    Step& step = steps_[count_++];
    step.kind = kind;
    std::memcpy(step.before, field, kPasswordSize);
    step.textSize = text.size();
    if (const std::size_t n = KeptSize(text)) std::memcpy(step.text, text.data(), n);
    return &step;
}

PasswordMatch RecordedSteps::Match(const char (&field)[kPasswordSize], std::string_view typed) noexcept {
    Step* step = Begin(Kind::Match, field, typed);
    if (!step) return PasswordMatch::Failed;
    step->match = direct_.Match(field, typed);
    failed_ |= step->match == PasswordMatch::Failed;
    std::memcpy(step->after, field, kPasswordSize);
    return step->match;
}

bool RecordedSteps::Store(char (&field)[kPasswordSize], std::string_view password) noexcept {
    Step* step = Begin(Kind::Store, field, password);
    if (!step) return false;
    step->done = direct_.Store(field, password);
    failed_ |= !step->done;
    std::memcpy(step->after, field, kPasswordSize);
    return step->done;
}

bool RecordedSteps::TakeUp(char (&field)[kPasswordSize]) noexcept {
    Step* step = Begin(Kind::TakeUp, field, {});
    if (!step) return false;
    step->done = direct_.TakeUp(field);
    failed_ |= !step->done;
    std::memcpy(step->after, field, kPasswordSize);
    return step->done;
}

const RecordedSteps::Step* ReplayedSteps::Next(RecordedSteps::Kind kind, const char (&field)[kPasswordSize],
                                               std::string_view text) noexcept {
    if (refused_ || next_ == recording_.count_) {
        refused_ = true;
        return nullptr;
    }
    const RecordedSteps::Step& step = recording_.steps_[next_++];
    const std::size_t n = KeptSize(text);
    if (step.kind != kind || std::memcmp(step.before, field, kPasswordSize) != 0 || step.textSize != text.size() ||
        (n > 0 && std::memcmp(step.text, text.data(), n) != 0)) {
        refused_ = true;
        return nullptr;
    }
    return &step;
}

PasswordMatch ReplayedSteps::Match(const char (&field)[kPasswordSize], std::string_view typed) noexcept {
    const RecordedSteps::Step* step = Next(RecordedSteps::Kind::Match, field, typed);
    return step ? step->match : PasswordMatch::Failed;
}

bool ReplayedSteps::Store(char (&field)[kPasswordSize], std::string_view password) noexcept {
    const RecordedSteps::Step* step = Next(RecordedSteps::Kind::Store, field, password);
    if (!step || !step->done) return false;
    std::memcpy(field, step->after, kPasswordSize);
    return true;
}

bool ReplayedSteps::TakeUp(char (&field)[kPasswordSize]) noexcept {
    const RecordedSteps::Step* step = Next(RecordedSteps::Kind::TakeUp, field, {});
    if (!step || !step->done) return false;
    std::memcpy(field, step->after, kPasswordSize);
    return true;
}

} // namespace qvl
