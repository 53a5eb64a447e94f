#include "App/Documents/DocumentPipelineDiagnosticsV1.h"

#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace LQBatchRename::DocumentDiagnosticErrorSupportV1 {

namespace {

struct KeywordRule {
    std::vector<std::string_view> keywords;
    std::string_view code;
};

const std::array<KeywordRule, 7>& keywordRules() {
    static const std::array<KeywordRule, 7> rules{
        KeywordRule{{"permission", "eacces", "eperm"}, "permission-denied"},
        KeywordRule{{"space", "quota", "enospc"}, "disk-full"},
        KeywordRule{{"exist", "conflict"}, "output-conflict"},
        KeywordRule{{"digest"}, "digest-mismatch"},
        KeywordRule{{"reopen", "open"}, "reopen-failed"},
        KeywordRule{{"encoder", "format"}, "encoder-failed"},
        KeywordRule{{"grant", "authoriz"}, "authorization-failed"},
    };
    return rules;
}

} // namespace

std::string stableErrorCode(const std::exception& error) {
    if (const auto* adapterError = dynamic_cast<const Infrastructure::DocumentAdapterErrorV1*>(&error)) {
        return std::string(adapterError->stableCode());
    }
    std::string description(error.what());
    std::transform(description.begin(), description.end(), description.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    for (const KeywordRule& rule : keywordRules()) {
        for (std::string_view keyword : rule.keywords) {
            if (description.find(keyword) != std::string::npos) return std::string(rule.code);
        }
    }
    return "unclassified-failure";
}

std::optional<std::int32_t> rawErrno(const std::exception& error) {
    return BatchRenameCore::RenameDiagnosticEventV1::nativeErrno(error);
}

void emit(const DocumentDiagnosticContextV1* context, BatchRenameCore::RenameDiagnosticStageV1 stage,
          BatchRenameCore::RenameDiagnosticOutcomeV1 outcome, const std::exception* error) noexcept {
    if (context == nullptr) return;
    try {
        BatchRenameCore::RenameDiagnosticEventV1::Fields fields{.stage = stage};
        fields.requestID = context->requestID;
        fields.operation = context->operation;
        fields.outcome = outcome;
        fields.counts = context->counts;
        if (error != nullptr) {
            fields.errorCode = BatchRenameCore::RenameDiagnosticErrorCodeV1::fromStableCode(stableErrorCode(*error));
            fields.rawErrno = rawErrno(*error);
        }
        context->diagnostics.emit(BatchRenameCore::RenameDiagnosticEventV1(std::move(fields)));
    } catch (...) {
        // A report that cannot be built is dropped; it never changes the outcome.
    }
}

} // namespace LQBatchRename::DocumentDiagnosticErrorSupportV1
