/*
 * Gives the JSON decoding and encoding errors their what() texts, which are the bare names of
 * their cases. The texts are literals, so nothing is allocated; the final returns serve a kind
 * outside the listed cases.
 */
#include "Packages/BatchRenameCore/OperationContracts/JSONErrors.h"

namespace BatchRenameCore {

const char* DecodingError::what() const noexcept {
    switch (kind) {
    case Case::dataCorrupted: return "dataCorrupted";
    case Case::typeMismatch: return "typeMismatch";
    case Case::keyNotFound: return "keyNotFound";
    case Case::valueNotFound: return "valueNotFound";
    case Case::tooDeep: return "tooDeep";
    case Case::tooLarge: return "tooLarge";
    }
    return "DecodingError";
}

const char* EncodingError::what() const noexcept {
    switch (kind) {
    case Case::nonFiniteNumber: return "nonFiniteNumber";
    case Case::invalidUTF8: return "invalidUTF8";
    case Case::tooDeep: return "tooDeep";
    }
    return "EncodingError";
}

} // namespace BatchRenameCore
