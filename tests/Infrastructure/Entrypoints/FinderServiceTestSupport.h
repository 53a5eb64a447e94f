#pragma once

// Fakes of the Services entry's ports, shared by the provider and registrar tests.

#include "Infrastructure/Entrypoints/FinderServiceV1.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace LQBatchRename::TestSupport::ServicesEntry {

inline BatchRenameCore::OperationRequestV1 finderServicePreviewRequest() {
    return BatchRenameCore::OperationRequestV1(
        BatchRenameCore::UUID::random(), BatchRenameCore::OperationEntrypointV1::finderService, "rename", {},
        BatchRenameCore::OperationModeV1::preview, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, BatchRenameCore::DigestV1::sha256("selection"));
}

inline EntrypointTransportAcknowledgementV1 forwardedAcknowledgement() {
    return EntrypointTransportAcknowledgementV1(finderServicePreviewRequest(), BatchRenameCore::StableOutcomeIDV1::out009,
                                                EntrypointTransportDispositionV1::forwarded);
}

struct FakePasteboard final : FinderServicePasteboardV1 {
    std::optional<std::string> offeredURIList;
    std::optional<std::vector<std::string>> offeredFilenames;
    std::optional<std::string> uriList() const override { return offeredURIList; }
    std::optional<std::vector<std::string>> filenames() const override { return offeredFilenames; }
};

// Records each selection and answers it as told (an acknowledgement unless `answer` is set).
struct RecordingSelectionHandler final : FinderServiceSelectionHandlingV1 {
    std::vector<std::vector<std::string>> selections;
    std::function<void(Completion&)> answer;
    void forwardOrderedSelection(std::vector<std::string> orderedPaths, Completion done) override {
        selections.push_back(std::move(orderedPaths));
        if (answer) {
            answer(done);
        } else {
            done(forwardedAcknowledgement());
        }
    }
};

// Records each result.
struct RecordingReporter final : FinderServiceResultReportingV1 {
    std::mutex mutex;
    std::vector<FinderServiceResultV1> results;
    void report(const FinderServiceResultV1& result) override {
        std::scoped_lock lock(mutex);
        results.push_back(result);
    }
    std::vector<FinderServiceResultV1> snapshot() {
        std::scoped_lock lock(mutex);
        return results;
    }
};

} // namespace LQBatchRename::TestSupport::ServicesEntry
