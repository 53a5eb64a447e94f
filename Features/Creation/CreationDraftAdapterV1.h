#pragma once

#include "Features/Creation/CreationDomainV1.h"
#include "Packages/Support/LQError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename {

// The settings of one creation batch named by a pattern.
struct CreationDraftV1 {
    CreationOutputKindV1 kind = CreationOutputKindV1::directory;
    // 1 to 10,000.
    std::int64_t count = 1;
    // Every "{序号}" stands for the item's sequence number.
    std::string namingPattern;
    // Minimum digits of the sequence number, 1 to 12.
    std::int64_t sequenceWidth = 1;
    std::string targetGrantID;
    std::optional<CreationTemplateReferenceV1> templateReference;
    std::optional<std::string> destinationPath;

    friend bool operator==(const CreationDraftV1&, const CreationDraftV1&) = default;
};

// Why a draft was refused. what() is the case name.
struct CreationDraftErrorV1 : BatchRenameCore::LQError {
    enum class Case {
        invalidRequestID,
        invalidTargetGrantID,
        invalidCount,
        invalidSequenceWidth,
        invalidNamingPattern,
        templateRequired,
        templateNotAllowed,
    };

    Case kind = Case::invalidNamingPattern;

    CreationDraftErrorV1() = default;
    explicit CreationDraftErrorV1(Case k) : kind(k) {}

    const char* what() const noexcept override;

    friend bool operator==(const CreationDraftErrorV1& a, const CreationDraftErrorV1& b) { return a.kind == b.kind; }
};

// Validates a draft and turns it into a batch request with numbered names. Pure.
class CreationDraftAdapterV1 {
public:
    static constexpr std::int64_t maximumCount = 10000;
    static constexpr std::int64_t maximumSequenceWidth = 12;
    // The sequence placeholder.
    static constexpr std::string_view sequencePlaceholder = "{序号}";

    // Checks in order: request ID, grant ID, count, sequence width, pattern, template required,
    // template not allowed; then names items "item-1", "item-2", ... Throws CreationDraftErrorV1;
    // never returns a partial request.
    static CreationBatchRequestV1 makeRequest(std::string_view requestID, const CreationDraftV1& draft);

    // The name of the item with this 1-based ordinal (the checks of makeRequest not applied).
    static std::string makeName(const CreationDraftV1& draft, std::int64_t ordinal);

    // The pattern with every sequence placeholder taken out: the base name the user typed.
    static std::string withoutSequencePlaceholders(std::string_view pattern);
};

} // namespace LQBatchRename
