#include "userstore/logon.h"

#include "userstore/store.h"
#include "userstore/wipe.h"

namespace qvl {
namespace {

const char* RuleName(BrokenRule rule) noexcept {
    switch (rule) {
    case BrokenRule::TooShort: return "too_short";
    case BrokenRule::NotConfirmed: return "not_confirmed";
    case BrokenRule::UsedRecently: return "used_recently";
    case BrokenRule::None: break;
    }
    return nullptr;
}

// An attempt's witness, told while the file is held: of the settled record
// by the sequence itself, and of an unknown user ID when the operation ends
// without having found one, before the file is closed.
class HeldWitness final : public ChangeWitness {
public:
    HeldWitness(UserFile& file, SignInWitness* witness) noexcept : file_(file), witness_(witness) {
        file_.Witness(this);
    }
    ~HeldWitness() { file_.Witness(nullptr); }
    HeldWitness(const HeldWitness&) = delete;
    HeldWitness& operator=(const HeldWitness&) = delete;

    // The settled attempt: false when the witness refused it.
    bool Tell(const SignInNote& note) noexcept {
        told_ = true;
        refused_ = witness_ && !witness_->Witness(note);
        return !refused_;
    }
    bool Refused() const noexcept { return refused_; }

    bool BeforeChange() noexcept override { return true; } // told before the sequence decided to store
    bool BeforeClose(StoreResult result) noexcept override {
        if (told_ || !result.Is(StoreStatus::NotFound)) return true;
        return Tell({SignInEvent::UnknownUser, nullptr, nullptr});
    }

private:
    UserFile& file_;
    SignInWitness* witness_;
    bool told_ = false, refused_ = false;
};

SignInEvent Failure(bool lockedNow) noexcept { return lockedNow ? SignInEvent::LockedNow : SignInEvent::WrongPassword; }

// The note of a settled attempt, with the account's ID as a text of its own
// (a damaged field may hold no terminator).
struct NoteOf {
    NoteOf(SignInEvent event, const UserRec& rec, const char* detail) noexcept {
        SetField(id, FieldText(rec.userId));
        note = {event, id, detail};
    }
    operator const SignInNote&() const noexcept { return note; }
    char id[kUserIdSize + 1];
    SignInNote note;
};

LoginStatus Answered(const HeldWitness& held, StoreResult result, LoginStatus settled) noexcept {
    return held.Refused() ? LoginStatus::NotLogged : StatusOf(result, settled);
}

} // namespace

LoginAnswer TryLogin(UserFile& file, const char* userId, const char* password, const char* requiredKeys, Clock now,
                     const Policy& policy, SignInWitness* witness) noexcept {
    LoginOutcome outcome{LoginStatus::NoSuchUser, false, false};
    UserRec rec;
    const ScopedWipe wipeRec(rec);
    HeldWitness held(file, witness);
    const StoreResult result = ChangeByRules(
        file, userId,
        [&](UserRec& r, PasswordSteps& steps) { outcome = SettleLogin(r, password, requiredKeys, now, steps, policy); },
        [&](UserRec& r) {
            SignInEvent event = SignInEvent::Locked;
            const char* detail = nullptr;
            switch (outcome.status) {
            case LoginStatus::Granted: event = outcome.changeDue ? SignInEvent::ChangeDue : SignInEvent::Granted; break;
            case LoginStatus::WrongPassword: event = Failure(outcome.lockedNow); break;
            case LoginStatus::KeysMissing:
                event = SignInEvent::KeysMissing;
                detail = requiredKeys;
                break;
            case LoginStatus::Disabled: event = SignInEvent::Disabled; break;
            default: break;
            }
            const NoteOf note(event, r, detail);
            if (!held.Tell(note)) return Verdict::Leave;
            return outcome.mustWrite ? Verdict::Store : Verdict::Leave;
        },
        rec);
    return {Answered(held, result, outcome.status), outcome.changeDue, result, outcome.warnDays};
}

ChangeAnswer TryPasswordChange(UserFile& file, const char* userId, const char* current, const char* fresh,
                               const char* confirmation, Clock now, const Policy& policy,
                               SignInWitness* witness) noexcept {
    ChangeOutcome outcome{LoginStatus::NoSuchUser, nullptr};
    UserRec rec;
    const ScopedWipe wipeRec(rec);
    HeldWitness held(file, witness);
    const StoreResult result = ChangeByRules(
        file, userId,
        [&](UserRec& r, PasswordSteps& steps) {
            outcome = SettlePasswordChange(r, current, fresh, confirmation, now, steps, policy);
        },
        [&](UserRec& r) {
            SignInEvent event = SignInEvent::Locked;
            switch (outcome.status) {
            case LoginStatus::PasswordChanged: event = SignInEvent::PasswordChanged; break;
            case LoginStatus::PasswordRejected: event = SignInEvent::PasswordRefused; break;
            case LoginStatus::WrongPassword: event = Failure(outcome.lockedNow); break;
            case LoginStatus::Disabled: event = SignInEvent::Disabled; break;
            default: break;
            }
            const NoteOf note(event, r, RuleName(outcome.broken));
            if (!held.Tell(note)) return Verdict::Leave;
            return outcome.status == LoginStatus::Locked || outcome.status == LoginStatus::Disabled ? Verdict::Leave
                                                                                                    : Verdict::Store;
        },
        rec);
    return {Answered(held, result, outcome.status), outcome.message, result, outcome.broken};
}

} // namespace qvl
