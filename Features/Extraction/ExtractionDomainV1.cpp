/*
 * Gives the extraction planner's errors their texts. One table, indexed by the error case,
 * supplies the case name and the stable code, and tells whether the payload is the text member.
 * The description adds the payload, while what() returns the bare name.
 */
#include "Features/Extraction/ExtractionDomainV1.h"

#include <array>

namespace LQBatchRename {

namespace {

struct CaseText {
    std::string_view name;
    std::string_view code;
    bool hasTextPayload;
};

// Indexed by ExtractionPlanErrorV1::Case.
constexpr std::array kCaseTexts{
    CaseText{"outputExtensionMismatch", "output-extension-mismatch", true},
    CaseText{"duplicateField", "duplicate-field", false},
    CaseText{"duplicateItemID", "duplicate-item-id", true},
    CaseText{"duplicateStableIdentity", "duplicate-stable-identity", true},
    CaseText{"sourceKindMismatch", "source-kind-mismatch", true},
    CaseText{"invalidSource", "invalid-source", true},
    CaseText{"invalidRequestID", "invalid-request-id", false},
    CaseText{"invalidTargetGrantID", "invalid-target-grant-id", false},
    CaseText{"emptySources", "empty-sources", false},
    CaseText{"invalidOutputName", "invalid-output-name", false},
    CaseText{"nameFieldRequired", "name-field-required", false},
    CaseText{"extensionUnavailableForFolders", "extension-unavailable-for-folders", false},
    CaseText{"sourceNameNotUTF8", "source-name-not-utf8", false},
};

// The enum value is the index, so the rows must follow the declaration order of Case. The array
// takes its size from its rows, so a case added without a row would compile and then read past the
// end.
const CaseText& textOf(ExtractionPlanErrorV1::Case kind) {
    return kCaseTexts[static_cast<std::size_t>(kind)];
}

} // namespace

std::string_view ExtractionPlanErrorV1::caseName() const { return textOf(kind).name; }
std::string_view ExtractionPlanErrorV1::stableCode() const { return textOf(kind).code; }

std::string ExtractionPlanErrorV1::description() const {
    std::string out(caseName());
    // These two payloads live in other members than text, which is why their rows say false for a
    // text payload. Examples are "duplicateField(extension)" and "sourceNameNotUTF8(3)".
    if (kind == Case::duplicateField) {
        out += "(" + std::string(BatchRenameCore::rawValue(field)) + ")";
    } else if (kind == Case::sourceNameNotUTF8) {
        out += "(" + std::to_string(itemCount) + ")";
    } else if (textOf(kind).hasTextPayload) {
        out += "(" + text + ")";
    }
    return out;
}

// The pointer comes from a string literal, so it is null-terminated, stays valid after the error
// is destroyed and needs no allocation that could throw.
const char* ExtractionPlanErrorV1::what() const noexcept { return textOf(kind).name.data(); }

} // namespace LQBatchRename
