#pragma once

// Requests and outcome spellings shared by the entry runtime and coordinator tests.

#include "Infrastructure/Entrypoints/EntrypointTransportV1.h"
#include "Infrastructure/Entrypoints/FinderServiceV1.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace LQBatchRename::TestSupport::EntryRuntime {

inline BatchRenameCore::OperationRequestV1 entryRequest(
    BatchRenameCore::OperationEntrypointV1 entrypoint,
    BatchRenameCore::OperationModeV1 mode = BatchRenameCore::OperationModeV1::preview,
    BatchRenameCore::UUID requestID = BatchRenameCore::UUID::random()) {
    return BatchRenameCore::OperationRequestV1(requestID, entrypoint, "rename", {"grant-1"}, mode, std::nullopt,
                                               std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                               BatchRenameCore::DigestV1::sha256(requestID.uuidString()));
}

// The transport refusal a call ends in; nullopt when it returns. Other errors pass through.
inline std::optional<EntrypointTransportErrorV1::Case> refusalOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EntrypointTransportErrorV1& error) {
        return error.kind;
    }
    return std::nullopt;
}

// The refusal a selection handler completes with; nullopt for an acknowledgement.
inline std::optional<EntrypointTransportErrorV1::Case> refusalOf(const FinderServiceSelectionOutcomeV1& outcome) {
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) {
        return refusalOf([&] { std::rethrow_exception(*error); });
    }
    return std::nullopt;
}

// Runs a selection through a handler that completes before returning; its outcome.
inline FinderServiceSelectionOutcomeV1 selectionOutcome(FinderServiceSelectionHandlingV1& handler,
                                                        std::vector<std::string> paths) {
    std::optional<FinderServiceSelectionOutcomeV1> outcome;
    handler.forwardOrderedSelection(std::move(paths), [&](FinderServiceSelectionOutcomeV1 o) { outcome = std::move(o); });
    if (!outcome) throw std::logic_error("the handler did not complete before returning");
    return *outcome;
}

} // namespace LQBatchRename::TestSupport::EntryRuntime
