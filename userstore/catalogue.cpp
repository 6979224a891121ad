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

} // namespace qvl
