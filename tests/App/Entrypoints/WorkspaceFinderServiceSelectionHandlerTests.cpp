#include "App/Entrypoints/WorkspaceFinderServiceSelectionHandlerV1.h"

#include "App/Entrypoints/EntrypointApplicationActivatingV1.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "Packages/Support/SHA256.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace LQBatchRename {
namespace {

using BatchRenameCore::UUID;
using Testing::driveUntil;
using Testing::MainWorkspaceViewModelHarness;

// Records each activation with what the workbench showed at that moment.
class RecordingActivator final : public EntrypointApplicationActivatingV1 {
public:
    struct Seen {
        WorkspaceFeature feature;
        bool importing;
        std::size_t rows;
    };
    void activateMainApplication() override {
        seen.push_back(Seen{workspace->selectedFeature(), workspace->imports().importProgress().has_value(), workspace->rows().size()});
    }
    MainWorkspaceViewModel* workspace = nullptr;
    std::vector<Seen> seen;
};

class WorkspaceFinderServiceSelectionHandler : public ::testing::Test {
protected:
    void SetUp() override {
        activator->workspace = workspace.get();
        ::mkdir(root().c_str(), 0755);
    }

    std::string root() { return harness.scratch.path() + "/items"; }
    std::string file(const std::string& name) {
        const std::string path = root() + "/" + name;
        std::ofstream(path) << name;
        return path;
    }
    std::vector<std::string> rowURLs() const {
        std::vector<std::string> urls;
        for (const auto& row : workspace->rows()) urls.push_back(row.sourceURL());
        return urls;
    }

    // Hands the selection over and drives the main executor until the handler answers.
    FinderServiceSelectionOutcomeV1 forward(std::vector<std::string> paths) {
        std::optional<FinderServiceSelectionOutcomeV1> outcome;
        const std::size_t activations = activator->seen.size();
        handler.forwardOrderedSelection(std::move(paths), [&](FinderServiceSelectionOutcomeV1 answer) {
            EXPECT_FALSE(outcome.has_value()) << "answered twice";
            outcome = std::move(answer);
            rowsAtAnswer = rowURLs();
        });
        // Everything happens on the main executor, nothing on the caller's thread.
        EXPECT_FALSE(outcome.has_value());
        EXPECT_EQ(activator->seen.size(), activations);
        EXPECT_TRUE(driveUntil(harness, [&] { return outcome.has_value() && !workspace->imports().isImporting(); }));
        return outcome.value_or(FinderServiceSelectionOutcomeV1{std::exception_ptr()});
    }
    EntrypointTransportAcknowledgementV1 acknowledged(std::vector<std::string> paths) {
        auto outcome = forward(std::move(paths));
        if (auto* error = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*error);
        return std::get<EntrypointTransportAcknowledgementV1>(outcome);
    }

    MainWorkspaceViewModelHarness harness;
    std::vector<std::string> rowsAtAnswer;
    std::shared_ptr<MainWorkspaceViewModel> workspace{harness.make()};
    std::shared_ptr<RecordingActivator> activator = std::make_shared<RecordingActivator>();
    WorkspaceFinderServiceSelectionHandlerV1 handler{workspace, activator, harness.main};
};

TEST_F(WorkspaceFinderServiceSelectionHandler, AnEmptySelectionIsRefusedBeforeAnythingHappens) {
    workspace->setSelectedFeature(WorkspaceFeature::folderRename);
    harness.main->runAll();

    auto outcome = forward({});

    ASSERT_TRUE(std::holds_alternative<std::exception_ptr>(outcome));
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(outcome));
    } catch (const EntrypointTransportErrorV1& error) {
        EXPECT_EQ(error, EntrypointTransportErrorV1(EntrypointTransportErrorV1::Case::invalidFinderSelection));
    }
    EXPECT_EQ(workspace->selectedFeature(), WorkspaceFeature::folderRename);
    EXPECT_TRUE(activator->seen.empty());
    EXPECT_TRUE(workspace->rows().empty());
}

TEST_F(WorkspaceFinderServiceSelectionHandler, SwitchesToFileRenamingActivatesThenImportsAndAcknowledges) {
    workspace->setSelectedFeature(WorkspaceFeature::folderRename);
    harness.main->runAll();
    const std::vector<std::string> paths{file("b.txt"), file("a.txt"), file("c.txt")};

    const auto acknowledgement = acknowledged(paths);

    // The feature shows before the application comes forward, and both before the import starts.
    ASSERT_EQ(activator->seen.size(), 1u);
    EXPECT_EQ(activator->seen[0].feature, WorkspaceFeature::fileRename);
    EXPECT_FALSE(activator->seen[0].importing);
    EXPECT_EQ(activator->seen[0].rows, 0u);
    EXPECT_EQ(workspace->selectedFeature(), WorkspaceFeature::fileRename);
    // The answer comes once the import has ended.
    EXPECT_EQ(rowsAtAnswer, paths);
    EXPECT_EQ(rowURLs(), paths);

    EXPECT_EQ(acknowledgement.schemaVersion(), 1);
    EXPECT_EQ(acknowledgement.outcomeID(), BatchRenameCore::StableOutcomeIDV1::out009);
    EXPECT_EQ(acknowledgement.disposition(), EntrypointTransportDispositionV1::forwarded);
    EXPECT_EQ(acknowledgement.requestDigest().rawValue(),
              BatchRenameCore::sha256Hex(paths[0] + "\x1F" + paths[1] + "\x1F" + paths[2]));
}

TEST_F(WorkspaceFinderServiceSelectionHandler, EveryCallMakesFreshIdentifiersOverTheSameDigest) {
    const std::vector<std::string> paths{file("one.txt"), file("two.txt")};
    const auto first = acknowledged(paths);
    const auto second = acknowledged(paths);

    EXPECT_NE(first.requestID(), second.requestID());
    EXPECT_EQ(first.requestDigest(), second.requestDigest());
    EXPECT_EQ(activator->seen.size(), 2u);
    // The workbench leaves out what it already holds.
    EXPECT_EQ(rowURLs(), paths);
}

TEST_F(WorkspaceFinderServiceSelectionHandler, DigestsCleanPathsInOrderWithRepeatsAndWithoutADirectoryFormsSlash) {
    const std::string a = file("a.txt");
    ::mkdir((root() + "/folder").c_str(), 0755);
    const std::string inner = file("folder/inner.txt");

    const auto acknowledgement =
        acknowledged({root() + "/folder/../a.txt", root() + "//folder/", root() + "/./a.txt"});

    EXPECT_EQ(acknowledgement.requestDigest().rawValue(),
              BatchRenameCore::sha256Hex(a + "\x1F" + root() + "/folder" + "\x1F" + a));
    // The folder came in as a folder: file renaming takes its files.
    const auto rows = rowURLs();
    EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()), (std::set<std::string>{a, inner}));
}

TEST_F(WorkspaceFinderServiceSelectionHandler, ASingleFilesDigestIsThatOfItsPathAlone) {
    const std::string only = file("only.txt");
    EXPECT_EQ(acknowledged({only}).requestDigest().rawValue(), BatchRenameCore::sha256Hex(only));
}

TEST(WorkspaceFinderServiceSelectionRequest, DescribesTheSelectionAsARenamePreviewFromTheFileManager) {
    const std::vector<std::string> paths{"/data/x.txt", "/data/x.txt", "/data/y.txt"};
    const auto request = WorkspaceFinderServiceSelectionHandlerV1::selectionRequest(paths);
    const auto again = WorkspaceFinderServiceSelectionHandlerV1::selectionRequest(paths);

    EXPECT_EQ(request.entrypoint(), BatchRenameCore::OperationEntrypointV1::finderService);
    EXPECT_EQ(request.operation(), "rename-file");
    EXPECT_EQ(request.mode(), BatchRenameCore::OperationModeV1::preview);
    EXPECT_FALSE(request.rulePipeline() || request.operationSpec() || request.retryOf() || request.undoOf() ||
                 request.redoOf());
    EXPECT_EQ(request.payloadDigest().rawValue(),
              BatchRenameCore::sha256Hex("/data/x.txt\x1F/data/x.txt\x1F/data/y.txt"));
    EXPECT_EQ(request.payloadDigest(), again.payloadDigest());
    EXPECT_NE(request.requestID(), again.requestID());

    // "finder-selection-<position>-<upper-case UUID>", a different UUID for every item and call.
    std::set<std::string> uuids;
    for (const auto* made : {&request, &again}) {
        ASSERT_EQ(made->selectionGrantIDs().size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            const std::string& id = made->selectionGrantIDs()[i];
            const std::string prefix = "finder-selection-" + std::to_string(i) + "-";
            ASSERT_EQ(id.rfind(prefix, 0), 0u) << id;
            const std::string uuid = id.substr(prefix.size());
            ASSERT_TRUE(UUID::parse(uuid).has_value()) << id;
            EXPECT_EQ(UUID::parse(uuid)->uuidString(), uuid) << "upper case";
            uuids.insert(uuid);
        }
    }
    EXPECT_EQ(uuids.size(), 6u);
}

} // namespace
} // namespace LQBatchRename
