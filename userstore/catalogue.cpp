#include "userstore/catalogue.h"

namespace qvl {

std::string TypedTextFault(TypedText result, std::size_t maxChars) {
    switch (result) {
    case TypedText::TooShort: return "has fewer than " + std::to_string(kMinTypedChars) + " characters";
    case TypedText::TooLong: return "has more than " + std::to_string(maxChars) + " characters";
    case TypedText::Untypeable: return "holds a control character";
    case TypedText::Accepted: break;
    }
    return {};
}

std::string PasswordTooShort(std::size_t minLength) {
    if (minLength <= 5) return kTooShort;
    return "New password too short: it needs at least " + std::to_string(minLength) + " characters.";
}

std::string AuditMissed(std::string_view logPath) {
    return "The audit log " + std::string(logPath) +
           " cannot be written. Work goes on, but sign-ins and changes are not being logged.";
}

std::string PasswordExpiresSoon(int days) {
    return "Your password expires in " + std::to_string(days) + (days == 1 ? " day" : " days") + ". Change it now?";
}

} // namespace qvl
