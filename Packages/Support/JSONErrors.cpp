/*
 * Gives the JSON reader's and writer's errors their what() text by looking up `kind` in a
 * compile-time table for each error type. The text names the case only; a handler takes `path` and
 * `detail` from the error object.
 */
#include "Packages/Support/JSONErrors.h"

#include "Packages/Support/CaseText.h"

#include <array>

namespace BatchRenameCore {

namespace {

constexpr std::array kDecodingErrorNames{
    CaseText{DecodingError::Case::dataCorrupted, "dataCorrupted"},
    CaseText{DecodingError::Case::typeMismatch, "typeMismatch"},
    CaseText{DecodingError::Case::keyNotFound, "keyNotFound"},
    CaseText{DecodingError::Case::valueNotFound, "valueNotFound"},
    CaseText{DecodingError::Case::tooDeep, "tooDeep"},
    CaseText{DecodingError::Case::tooLarge, "tooLarge"},
};
static_assert(hasEachCaseOnce(kDecodingErrorNames));

constexpr std::array kEncodingErrorNames{
    CaseText{EncodingError::Case::nonFiniteNumber, "nonFiniteNumber"},
    CaseText{EncodingError::Case::invalidUTF8, "invalidUTF8"},
    CaseText{EncodingError::Case::tooDeep, "tooDeep"},
};
static_assert(hasEachCaseOnce(kEncodingErrorNames));

} // namespace

// The pointer goes out as a C string and nothing here keeps a copy, so table entries must stay
// string literals.
const char* DecodingError::what() const noexcept {
    return caseText(kDecodingErrorNames, kind, "DecodingError").data();
}

const char* EncodingError::what() const noexcept {
    return caseText(kEncodingErrorNames, kind, "EncodingError").data();
}

} // namespace BatchRenameCore
