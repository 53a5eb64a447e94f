// A new name that differs from the old one only in its Unicode form (a decomposed "café" on disk,
// the composed "café" wanted) on file systems that compare names as bytes: both rename families
// really rename, report a target that exists, and undo back to the old bytes.

#include "App/Operation/FileRename/FileRenameBatchExecutionAdapterV1.h"
#include "App/Operation/FileRename/FileRenameOperationPlannerV1.h"
#include "App/Operation/FileRename/FileRenameRecoveryHandlerV1.h"
#include "App/Operation/FolderRename/FolderRenameBatchExecutionAdapterV1.h"
#include "App/Operation/FolderRename/FolderRenameOperationPlannerV1.h"
#include "App/Operation/FolderRename/FolderRenameRecoveryHandlerV1.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/LinuxRenameEffect.h"
#include "support/InMemoryJournalStore.h"
#include "support/RealFileSystemFixtures.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <map>
#include <set>

namespace LQBatchRename {
namespace {

using namespace Infrastructure;
using BatchRenameCore::CoordinatorItemExecutionV1;
using BatchRenameCore::ResultEnvelopeStateV1;
using BatchRenameCore::ResultEnvelopeV1;
using BatchRenameCore::ResultItemStateV1;
using BatchRenameCore::UUID;
using Testing::TemporaryFolder;
using Testing::readFile;
using Testing::writeFile;

// The two spellings differ in length as well as content: 6 bytes here against 5 for the composed
// form, so a comparison by bytes sees two different names.
const std::string kDecomposed = "cafe\xCC\x81"; // "cafe" + combining acute accent
const std::string kComposed = "caf\xC3\xA9";    // "caf" + the precomposed letter

// The names in a folder, byte for byte.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened gives an empty set, which fails the comparisons below because
    // they each expect one name.
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(dir);
    return names;
}

// The digest is a fixed filler of 64 letters, the length of a SHA-256 in hexadecimal.
BatchRenameCore::JournalSideEffectAuthorizationV1 authorization(const std::string& itemID) {
    return {UUID::random(), itemID, 0, BatchRenameCore::DigestV1(std::string(64, 'a'))};
}

// The engine's envelope of one executed item.
ResultEnvelopeV1 envelopeOf(const AppOperationPreviewProjectionV1& projection, const CoordinatorItemExecutionV1& execution) {
    const std::string& itemID = projection.plan.items().at(0).itemID();
    // A state other than committed is counted as a failure: the counts become 1, 0, 1 instead of
    // 1, 1, 0, and the envelope is partial instead of succeeded.
    const bool committed = execution.state == ResultItemStateV1::committed;
    std::vector<BatchRenameCore::ResultItemV1> items;
    items.emplace_back(itemID, BatchRenameCore::StableOutcomeIDV1::out037, execution.state, execution.finalName,
                       execution.errorCode, execution.retryEligible, execution.undoEligible, execution.redoEligible);
    // The request ID and plan digest come from the projection, so the envelope belongs to the plan
    // that is undone. The journal reference is made up from a random ID and points to no journal
    // entry.
    return ResultEnvelopeV1(projection.request.requestID(), projection.plan.planDigest(),
                            committed ? ResultEnvelopeStateV1::succeeded : ResultEnvelopeStateV1::partial,
                            BatchRenameCore::ResultCountsV1(1, committed ? 1 : 0, committed ? 0 : 1, 0, 0), std::move(items),
                            std::nullopt, "journal:" + UUID::random().lowercaseString());
}

// What one family did with the item: the execution, where the store says it went, the names
// after execution and after undo.
struct FamilyOutcome {
    CoordinatorItemExecutionV1 execution;
    bool targetExists = false;
    std::set<std::string> namesAfterExecution;
    // Starts as failed, like targetExists starts as false, so an outcome that was never filled in
    // cannot pass the checks.
    ResultEnvelopeStateV1 undoState = ResultEnvelopeStateV1::failed;
    // Holds the item's error code, or "applied" when there is none, and is printed if the undo
    // state is wrong.
    std::string undoCode;
    std::set<std::string> namesAfterUndo;
};

enum class Volume { tmpfs, ext4 };

class RenameToAnotherUnicodeForm : public ::testing::TestWithParam<Volume> {
protected:
    void SetUp() override {
        LQ_REQUIRE_ROOT("mounting needs root");
        // The mount point has to exist before a volume can be mounted on it.
        Testing::makeFolder(root);
        const std::string why =
            GetParam() == Volume::tmpfs ? tmp.mountTmpfs(root) : tmp.mountExt4Image(tmp / "image", root);
        // The mount helpers answer an empty string on success and otherwise the reason, which is
        // passed on as the message.
        LQ_REQUIRE(why.empty(), why);
        // These folders must be made after mounting. Made earlier, they would be hidden beneath
        // the mount, and the renames would not find them on the volume under test.
        Testing::makeFolder(root + "/folders");
        Testing::makeFolder(root + "/files");
    }

    static FileAccessCoordinator coordinator() {
        return FileAccessCoordinator::linuxAdapters(BatchRenameCore::RenameDiagnosticsV1::disabled());
    }
    // Fixes the time and the time zone so that a preview does not depend on when or where the test
    // runs. It is a template because each planner has its own Environment type with these two
    // members.
    template <class Environment>
    static Environment fixedClock(Environment environment) {
        environment.now = [] { return BatchRenameCore::RuleDate(std::chrono::milliseconds(1'700'000'000'000)); };
        environment.timeZone = [] { return BatchRenameCore::RuleTimeZone{"UTC"}; };
        return environment;
    }
    static AppOperationPreviewCommandV1 command(AppOperationFamilyV1 family, const std::string& source, bool isDirectory,
                                               const std::string& newName) {
        // The rule pipeline is empty; the wanted name is given directly in the last field, tied to
        // its source by the shared ID "item".
        return {family, {{"item", source, isDirectory}}, BatchRenameCore::RenameRulePipeline(), std::nullopt, {{"item", newName}}};
    }

    // Takes one folder through preview, execution and undo, reading the directory after each of
    // the last two steps. The planner, the adapter and the recovery handler must share one store,
    // since the prepared item is looked up there by request ID and item ID.
    FamilyOutcome renameFolder() {
        const std::string folder = root + "/folders";
        Testing::makeFolder(folder + "/" + kDecomposed);
        // A file inside the folder shows after the undo that the original folder came back with
        // its contents, not an empty one with the right name.
        writeFile(folder + "/" + kDecomposed + "/marker", "folder");
        auto store = std::make_shared<FolderRenamePreparedItemStoreV1>();
        auto journal = std::make_shared<BatchRenameCore::Fakes::InMemoryJournalStore>();
        FolderRenameOperationPlannerV1 planner(store, std::make_shared<LinuxFileIdentityReader>(), coordinator(), nullptr,
                                               BatchRenameCore::RulePipelineProcessor(),
                                               fixedClock(FolderRenameOperationPlannerV1::Environment::standard(Infrastructure::LinuxFileSystemCalls::shared())));
        const auto projection = planner.makePreview(
            command(AppOperationFamilyV1::folderRename, folder + "/" + kDecomposed, true, kComposed), UUID::random());
        auto folderEnvironment = FolderRenameBatchExecutionAdapterV1::Environment::standard(Infrastructure::LinuxFileSystemCalls::shared());
        // The undo below is given the same kind of effect, so both directions rename through the
        // Linux implementation.
        folderEnvironment.renameEffect = TestSupport::linuxRenameEffect();
        FolderRenameBatchExecutionAdapterV1 adapter(store, journal, nullptr, coordinator(),
                                                    BatchRenameCore::RenameDiagnosticsV1::disabled(), std::move(folderEnvironment));

        FamilyOutcome outcome;
        outcome.execution = adapter.execute(projection.request, projection.plan.items().at(0), authorization("item"));
        const auto stored = store->item(projection.request.requestID(), "item");
        // Tests the path recorded in the store, not one put together here. If the store kept the
        // old spelling, the lookup would fail on a file system that compares bytes. A missing
        // store entry gives false.
        outcome.targetExists = stored && Testing::exists(stored->targetURL);
        // Must be read before the undo, which changes the name again.
        outcome.namesAfterExecution = namesIn(folder);
        const ResultEnvelopeV1 undone =
            FolderRenameRecoveryHandlerV1(store, nullptr, Infrastructure::LinuxFileSystemCalls::shared(), TestSupport::linuxRenameEffect()).undo(projection.request, projection.plan, envelopeOf(projection, outcome.execution));
        outcome.undoState = undone.state();
        outcome.undoCode = undone.items().at(0).errorCode().value_or("applied");
        outcome.namesAfterUndo = namesIn(folder);
        // Opens the marker through the decomposed path, so it is found only if the undo restored
        // those exact bytes.
        EXPECT_EQ(readFile(folder + "/" + kDecomposed + "/marker"), "folder");
        return outcome;
    }

    // The same round trip for a file, with the file's own text serving as the marker. No journal
    // is passed to this adapter.
    FamilyOutcome renameFile() {
        const std::string folder = root + "/files";
        writeFile(folder + "/" + kDecomposed, "file");
        auto store = std::make_shared<FileRenamePreparedItemStoreV1>();
        auto reader = std::make_shared<LinuxFileIdentityReader>();
        // Builds a new planner on each call, because the preview and the recovery handler each
        // need one. Both use the same store and reader, which are captured by reference.
        const auto planner = [&] {
            return FileRenameOperationPlannerV1(store, reader, coordinator(), nullptr, BatchRenameCore::RulePipelineProcessor(),
                                                fixedClock(FileRenameOperationPlannerV1::Environment::standard(Infrastructure::LinuxFileSystemCalls::shared())));
        };
        const auto projection = planner().makePreview(
            command(AppOperationFamilyV1::fileRename, folder + "/" + kDecomposed, false, kComposed), UUID::random());
        FileRenameBatchExecutionAdapterV1::Environment environment;
        // This environment is default-constructed, not taken from a standard() factory, so the
        // system calls and the rename effect are filled in by hand.
        environment.calls = &Infrastructure::LinuxFileSystemCalls::shared();
        environment.renameEffect = TestSupport::linuxRenameEffect();
        FileRenameBatchExecutionAdapterV1 adapter(store, nullptr, coordinator(), BatchRenameCore::RenameDiagnosticsV1::disabled(),
                                                  std::move(environment));

        FamilyOutcome outcome;
        outcome.execution = adapter.execute(projection.request, projection.plan.items().at(0), authorization("item"));
        const auto stored = store->item(projection.request.requestID(), "item");
        outcome.targetExists = stored && Testing::exists(stored->targetURL);
        outcome.namesAfterExecution = namesIn(folder);
        // The handler is a temporary that lives until the end of this statement; the returned
        // envelope is kept in its own variable. The rename effect gets the same identity reader as
        // the planner and the handler.
        const ResultEnvelopeV1 undone = FileRenameRecoveryHandlerV1(store, planner(), reader, Infrastructure::LinuxFileSystemCalls::shared(),
                                                                        TestSupport::linuxRenameEffect(Infrastructure::LinuxFileSystemCalls::shared(), reader))
                                            .undo(projection.request, projection.plan, envelopeOf(projection, outcome.execution));
        outcome.undoState = undone.state();
        outcome.undoCode = undone.items().at(0).errorCode().value_or("applied");
        outcome.namesAfterUndo = namesIn(folder);
        EXPECT_EQ(readFile(folder + "/" + kDecomposed), "file");
        return outcome;
    }

    TemporaryFolder tmp;
    // Must be declared after tmp, whose path it is built from during initialization.
    std::string root = tmp / "volume";
};

TEST_P(RenameToAnotherUnicodeForm, BothFamiliesRenameAndUndoByBytes) {
    // Both families run to the end, folder first, before the first check, because the list is
    // built before the loop starts. They work in separate subfolders of the volume, so the equal
    // names do not collide.
    for (const auto& [family, outcome] : {std::pair{"folder", renameFolder()}, std::pair{"file", renameFile()}}) {
        SCOPED_TRACE(family);
        EXPECT_EQ(outcome.execution.state, ResultItemStateV1::committed) << outcome.execution.errorCode.value_or("");
        EXPECT_EQ(outcome.execution.finalName, kComposed);
        EXPECT_TRUE(outcome.execution.undoEligible);
        EXPECT_TRUE(outcome.targetExists);
        // The set must hold exactly one name, so a leftover of the old spelling beside the new one
        // fails as well.
        EXPECT_EQ(outcome.namesAfterExecution, std::set<std::string>{kComposed});
        EXPECT_EQ(outcome.undoState, ResultEnvelopeStateV1::succeeded) << outcome.undoCode;
        EXPECT_EQ(outcome.namesAfterUndo, std::set<std::string>{kDecomposed});
    }
}

// The lambda supplies the last part of the test name, for example
// BothFamiliesRenameAndUndoByBytes/Tmpfs, in place of a bare index. GoogleTest requires these
// suffixes to be unique.
INSTANTIATE_TEST_SUITE_P(Volumes, RenameToAnotherUnicodeForm, ::testing::Values(Volume::tmpfs, Volume::ext4),
                         [](const auto& info) { return std::string(info.param == Volume::tmpfs ? "Tmpfs" : "Ext4"); });

} // namespace
} // namespace LQBatchRename
