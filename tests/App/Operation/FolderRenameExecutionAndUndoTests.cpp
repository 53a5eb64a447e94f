/*
 * Builds small folder trees in a temporary directory, renames, moves or copies them through the
 * planner and the execution adapter, undoes the result, and compares pictures of the tree taken
 * before and after. A test's data runs from preview to executeAll to undo: the preview fills a
 * prepared item store, the execution writes the place each folder reached into it, and the undo
 * works from that same store plus the result envelope, so these steps must share one fixture and
 * keep this order. The marker file in a folder names it by its original path, which lets a test
 * recognise it after it has moved. Two parameterised tests repeat the run with one file system
 * call failing at a time, first during the undo and then during the execution. The last test
 * checks the index of renamed paths by itself, without touching the disk.
 */
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Rename/FileProcessingConflictResolutionV1.h"
#include "App/Operation/FolderRename/FolderRenameBatchExecutionAdapterV1.h"
#include "App/Operation/FolderRename/FolderRenameLivePathV1.h"
#include "App/Operation/FolderRename/FolderRenameOperationPlannerV1.h"
#include "App/Operation/FolderRename/FolderRenameRecoveryHandlerV1.h"
#include "support/LinuxRenameEffect.h"
#include "support/FaultLoop.h"
#include "support/FakeFileSystemCalls.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/VerifiedCopyRemovalV1.h"
#include "support/RealFileSystemFixtures.h"
#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceStoreV1.h"
#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionErrorV1.h"
#include "support/InMemoryJournalStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ftw.h>

#include <cerrno>
#include <map>
#include <set>

namespace LQBatchRename {
namespace {

using ::LQBatchRename::TestSupport::forEachFailingCall;

using namespace Infrastructure;
using BatchRenameCore::BatchExecutionErrorV1;
using BatchRenameCore::BatchPlanItemV1;
using BatchRenameCore::CoordinatorItemExecutionV1;
using BatchRenameCore::JSONObject;
using BatchRenameCore::ResultEnvelopeV1;
using BatchRenameCore::ResultItemStateV1;
using BatchRenameCore::UUID;
using Testing::TemporaryFolder;
using Testing::exists;
using Testing::makeFolder;
using Testing::readFile;
using Testing::writeFile;
using ::testing::ElementsAre;

// Every folder of a tree by identity, with the content of the marker file it holds. Two pictures
// are equal when no folder was lost or replaced and every marker kept its content, wherever the
// folders now are; `paths` tells where they are.
struct TreePicture {
    std::map<std::string, std::string> markerByIdentity;
    // Compared only where folders must be back at, or must never have left, their old places;
    // after a successful rename it differs on purpose.
    std::map<std::string, std::string> pathByIdentity;
    // Last path components of files as well as folders, so a leftover staging file would show up
    // here too.
    std::set<std::string> names;
};

// Walks the tree with nftw. FTW_PHYS keeps the walk from following symbolic links, and 32 is the
// number of descriptors it may hold open at once.
TreePicture picture(const std::string& root) {
    // The nftw callback takes no user pointer, and a lambda passed as a C function pointer cannot
    // capture, so the result under construction is reached through this variable. It is per
    // thread, and set only for the duration of the walk because it points at a local.
    static thread_local TreePicture* current = nullptr;
    TreePicture result;
    current = &result;
    ::nftw(
        root.c_str(),
        [](const char* path, const struct stat*, int type, struct FTW* ftw) {
            const std::string p(path);
            // ftw->base is the offset of the last component: for "/r/a/x" it is 5, which leaves
            // "x".
            current->names.insert(p.substr(ftw->base));
            // Files count by name only; identity, marker and path are kept for folders. Returning
            // 0 tells nftw to go on, any other value would end the walk early.
            if (type != FTW_D) return 0;
            const std::string identity = LinuxFileIdentityReader().identity(p).resource->rawValue();
            current->markerByIdentity[identity] = readFile(p + "/marker").value_or("<none>");
            current->pathByIdentity[identity] = p;
            return 0;
        },
        32, FTW_PHYS);
    current = nullptr;
    return result;
}

// Compares markers by identity and leaves paths out, so it holds after a rename as well as after
// an undo. A lost folder, an extra one, or one replaced by another of the same name changes the
// map. The second check looks at the later picture only: no staging name may remain in it.
void expectNothingLostOrOverwritten(const TreePicture& before, const TreePicture& after) {
    EXPECT_EQ(after.markerByIdentity, before.markerByIdentity);
    for (const auto& name : after.names) EXPECT_EQ(name.find(".lqbr-stage-"), std::string::npos) << name;
}

class FolderRenameRoundTrip : public ::testing::Test {
protected:
    // The member initialisers have already run when this body starts, so root holds its path here.
    FolderRenameRoundTrip() { makeFolder(root); }

    // The marker holds the relative path given at creation and is not rewritten by a rename: the
    // folder made as "a/x" still says "a/x" when it lies at "A/X". Tests rely on this to tell an
    // original from a newcomer under the same name.
    std::string folder(const std::string& relative) {
        const std::string path = root + "/" + relative;
        makeFolder(path);
        writeFile(path + "/marker", relative);
        return path;
    }

    // Maps item IDs to new names through an otherwise empty rule pipeline. Planning goes through
    // the fixture's store, which is where the adapter and the undo later look the items up by
    // request and item ID.
    AppOperationPreviewProjectionV1 preview(std::vector<AppOperationSourceCandidateV1> sources,
                                            std::map<std::string, std::string> names, JSONObject spec = {}) {
        FolderRenameOperationPlannerV1::Environment environment = FolderRenameOperationPlannerV1::Environment::standard(Infrastructure::LinuxFileSystemCalls::shared());
        // A fixed clock and time zone keep the plan independent of when and where the test runs.
        environment.now = [] { return BatchRenameCore::RuleDate(std::chrono::milliseconds(1'700'000'000'000)); };
        environment.timeZone = [] { return BatchRenameCore::RuleTimeZone{"UTC"}; };
        FolderRenameOperationPlannerV1 planner(store, std::make_shared<LinuxFileIdentityReader>(), coordinator(), nullptr,
                                               BatchRenameCore::RulePipelineProcessor(), environment);
        // An empty spec is passed as an absent one, not as an empty object, so tests without
        // options exercise the request that carries no specification.
        return planner.makePreview({AppOperationFamilyV1::folderRename, std::move(sources), BatchRenameCore::RenameRulePipeline(),
                                    spec.empty() ? std::nullopt : std::optional<JSONObject>(spec), std::move(names)},
                                   UUID::random());
    }

    static FileAccessCoordinator coordinator() {
        return FileAccessCoordinator::linuxAdapters(BatchRenameCore::RenameDiagnosticsV1::disabled());
    }

    // Without evidence the adapter runs with no recovery evidence store; without calls it uses the
    // real file system. Store and journal are always those of the fixture, so several adapters
    // made within one test see each other's results.
    FolderRenameBatchExecutionAdapterV1 adapter(std::shared_ptr<FoundationOperationRecoveryEvidenceStoreV1> evidence = nullptr,
                                                FileSystemCalling* calls = nullptr) {
        auto environment = FolderRenameBatchExecutionAdapterV1::Environment::standard(calls ? *calls : Infrastructure::LinuxFileSystemCalls::shared());
        // The rename effect gets the same calls as the environment. Were it left on the real ones,
        // the fault tests could not make the rename itself fail.
        environment.renameEffect = TestSupport::linuxRenameEffect(calls ? *calls : Infrastructure::LinuxFileSystemCalls::shared());
        return FolderRenameBatchExecutionAdapterV1(store, journal, std::move(evidence), coordinator(),
                                                   BatchRenameCore::RenameDiagnosticsV1::disabled(), environment);
    }

    static BatchRenameCore::JournalSideEffectAuthorizationV1 authorization(const std::string& itemID) {
        return {UUID::random(), itemID, 0, BatchRenameCore::DigestV1(std::string(64, 'a'))};
    }

    // The engine's walk: every plan item once, in plan order; the execution envelope of it.
    ResultEnvelopeV1 executeAll(const AppOperationPreviewProjectionV1& projection, FolderRenameBatchExecutionAdapterV1 a) {
        std::vector<BatchRenameCore::ResultItemV1> items;
        std::int64_t succeeded = 0;
        for (const auto& item : projection.plan.items()) {
            const CoordinatorItemExecutionV1 execution = a.execute(projection.request, item, authorization(item.itemID()));
            // Keeps the adapter's own answer beside the envelope, because tests read details such
            // as errorCode and finalName by item ID. A second run with the same IDs overwrites
            // these entries.
            executions[item.itemID()] = execution;
            if (execution.state == ResultItemStateV1::committed) ++succeeded;
            // The three eligibility flags are carried over unchanged. The undo depends on
            // undoEligible: an envelope in which no item has it is refused.
            items.emplace_back(item.itemID(), BatchRenameCore::StableOutcomeIDV1::out037, execution.state, execution.finalName,
                               execution.errorCode, execution.retryEligible, execution.undoEligible, execution.redoEligible);
        }
        const auto total = static_cast<std::int64_t>(items.size());
        // Whatever did not commit is counted as failed: three items with one committed give the
        // counts 3, 1, 2, 0, 0 and the state partial. The journal reference must be "journal:"
        // followed by a UUID, since the undo refuses other forms.
        return ResultEnvelopeV1(projection.request.requestID(), projection.plan.planDigest(),
                                succeeded == total ? BatchRenameCore::ResultEnvelopeStateV1::succeeded
                                                   : BatchRenameCore::ResultEnvelopeStateV1::partial,
                                BatchRenameCore::ResultCountsV1(total, succeeded, total - succeeded, 0, 0), std::move(items),
                                std::nullopt, "journal:" + UUID::random().lowercaseString());
    }

    // Builds a new handler for each call, so one undo passes nothing to the next except through
    // the store and the envelope handed in. That is why a repeated undo has to be given the
    // envelope of the previous one.
    ResultEnvelopeV1 undo(const AppOperationPreviewProjectionV1& projection, const ResultEnvelopeV1& result,
                          FileSystemCalling* calls = nullptr) {
        FileSystemCalling& used = calls ? *calls : Infrastructure::LinuxFileSystemCalls::shared();
        // As in adapter(), the handler and its rename effect share the same calls, so an injected
        // failure can hit either of them.
        return FolderRenameRecoveryHandlerV1(store, nullptr, used, TestSupport::linuxRenameEffect(used)).undo(projection.request, projection.plan, result);
    }

    static std::vector<std::string> itemIDs(const ResultEnvelopeV1& envelope) {
        std::vector<std::string> ids;
        for (const auto& item : envelope.items()) ids.push_back(item.itemID());
        return ids;
    }

    // Must stay declared before root: members are initialised in declaration order, and root is
    // built from it.
    TemporaryFolder tmp;
    // Not constant: the fault tests point it at a new folder for each run, and folder() follows
    // it.
    std::string root = tmp / "root";
    // Links the three stages. Planner, adapter and recovery handler all hold this one object; a
    // handler given a different store refuses the undo.
    std::shared_ptr<FolderRenamePreparedItemStoreV1> store = std::make_shared<FolderRenamePreparedItemStoreV1>();
    std::shared_ptr<BatchRenameCore::Fakes::InMemoryJournalStore> journal =
        std::make_shared<BatchRenameCore::Fakes::InMemoryJournalStore>();
    // Latest execution per item ID. It is not cleared by executeAll, so a test that runs several
    // batches has to clear it.
    std::map<std::string, CoordinatorItemExecutionV1> executions;
};

TEST_F(FolderRenameRoundTrip, NestedFoldersRenamedTogetherAreFollowedAndPutBackDeepestFirst) {
    folder("a");
    folder("a/x");
    folder("a/x/g");
    folder("a/x/g/h");
    folder("s");
    const TreePicture before = picture(root);

    // The sources are listed child first on purpose. The paths are those from before the batch, so
    // a child whose parent was renamed earlier in the run can no longer be found at the path given
    // here.
    const auto projection = preview({{"h", root + "/a/x/g/h", true}, {"g", root + "/a/x/g", true}, {"x", root + "/a/x", true},
                                     {"a", root + "/a", true}, {"s", root + "/s", true}},
                                    {{"a", "A"}, {"x", "X"}, {"g", "G"}, {"h", "H"}, {"s", "S"}});
    const ResultEnvelopeV1 executed = executeAll(projection, adapter());

    for (const auto& [id, execution] : executions) {
        EXPECT_EQ(execution.state, ResultItemStateV1::committed) << id << " " << execution.errorCode.value_or("");
        EXPECT_TRUE(execution.undoEligible) << id;
        EXPECT_FALSE(execution.retryEligible || execution.redoEligible) << id;
    }
    EXPECT_EQ(executions.at("h").finalName, "H");
    EXPECT_TRUE(exists(root + "/A/X/G/H/marker"));
    EXPECT_TRUE(exists(root + "/S/marker"));
    // Each child was found below its renamed parent, and its final place is recorded.
    EXPECT_EQ(store->item(projection.request.requestID(), "g")->liveSourceURL, root + "/A/X/g");
    // The live source recorded for g, "A/X/g", shows that a and x were already renamed when g's
    // turn came, although g was listed before both of them.
    EXPECT_EQ(store->item(projection.request.requestID(), "g")->targetURL, root + "/A/X/G");
    expectNothingLostOrOverwritten(before, picture(root));

    const ResultEnvelopeV1 undone = undo(projection, executed);
    EXPECT_EQ(undone.state(), BatchRenameCore::ResultEnvelopeStateV1::succeeded);
    EXPECT_FALSE(undone.recoveryAction());
    // The undo hands on the journal reference of the execution. A further undo needs one, so an
    // envelope that dropped it could not be used again.
    EXPECT_EQ(undone.journalRef(), executed.journalRef());
    // Longest old path first; among equal lengths ("a", "s") the later in the plan first.
    EXPECT_THAT(itemIDs(undone), ElementsAre("h", "g", "x", "s", "a"));
    for (const auto& item : undone.items()) {
        EXPECT_EQ(item.state(), ResultItemStateV1::committed);
        EXPECT_FALSE(item.undoEligible() || item.redoEligible() || item.retryEligible());
    }
    const TreePicture after = picture(root);
    expectNothingLostOrOverwritten(before, after);
    // Stronger than the marker comparison: each identity must be back at exactly the path it had
    // before the batch.
    EXPECT_EQ(after.pathByIdentity, before.pathByIdentity);
}

TEST_F(FolderRenameRoundTrip, UndoLeavesFoldersThatChangedSinceAndRetriesOnlyThoseLater) {
    folder("p");
    folder("p/c");
    folder("q");
    const auto projection = preview({{"p", root + "/p", true}, {"c", root + "/p/c", true}, {"q", root + "/q", true}},
                                    {{"p", "P"}, {"c", "C"}, {"q", "Q"}});
    const ResultEnvelopeV1 executed = executeAll(projection, adapter());
    ASSERT_EQ(executed.state(), BatchRenameCore::ResultEnvelopeStateV1::succeeded);

    // The child is replaced by another folder of its name; q's old name is taken by a newcomer.
    ASSERT_EQ(::rename((root + "/P/C").c_str(), (root + "/moved-away").c_str()), 0);
    // This newcomer's marker says "P/C" while the original child's says "p/c", so the later check
    // on "p/C" proves which of the two went back with the parent.
    folder("P/C");
    // Here both folders carry the marker "q", the newcomer at "q" and the renamed original at "Q".
    // Only their identities tell them apart, which is what the comparison of pictures goes by.
    folder("q");
    // Taken after the interference, so the newcomers and the folder moved away count among the
    // things the undo must not lose.
    const TreePicture before = picture(root);

    const ResultEnvelopeV1 undone = undo(projection, executed);
    EXPECT_EQ(undone.state(), BatchRenameCore::ResultEnvelopeStateV1::partial);
    EXPECT_EQ(undone.recoveryAction(), "undo-guard-failed");
    std::map<std::string, std::string> codes;
    for (const auto& item : undone.items()) codes[item.itemID()] = item.errorCode().value_or("applied");
    // Three outcomes in one undo: c fails because another folder lies in its place, q because its
    // old name is occupied, and p is put back although its child failed. One failed item therefore
    // does not stop the others.
    EXPECT_EQ(codes, (std::map<std::string, std::string>{{"c", "identity-changed"}, {"q", "adapter-failed"}, {"p", "applied"}}));
    EXPECT_EQ(undone.counts().succeeded(), 1);
    EXPECT_EQ(undone.counts().failed(), 2);
    // The parent went back with the stranger inside; nothing was replaced.
    EXPECT_EQ(readFile(root + "/p/C/marker"), "P/C");
    EXPECT_EQ(readFile(root + "/q/marker"), "q");
    EXPECT_EQ(readFile(root + "/Q/marker"), "q");
    expectNothingLostOrOverwritten(before, picture(root));

    // A second undo from the partial envelope only tries the two that failed.
    ASSERT_EQ(::rename((root + "/q").c_str(), (root + "/q-newcomer").c_str()), 0);
    // The input is the envelope of the first undo, in which p is no longer undo-eligible, so p
    // does not appear in the answer at all.
    const ResultEnvelopeV1 again = undo(projection, undone);
    std::map<std::string, std::string> secondCodes;
    for (const auto& item : again.items()) secondCodes[item.itemID()] = item.errorCode().value_or("applied");
    // The code for c differs from the first time: p has gone back, so nothing lies at "P/C" any
    // more and the newcomer is now at "p/C". q succeeds because its old name was freed just
    // before.
    EXPECT_EQ(secondCodes, (std::map<std::string, std::string>{{"c", "object-missing"}, {"q", "applied"}}));
    EXPECT_EQ(readFile(root + "/q/marker"), "q");
}

TEST_F(FolderRenameRoundTrip, TargetTakenMeansOccupiedAndNothingMoves) {
    folder("one");
    // The target is still free while the plan is made, so the collision can only be found by the
    // execution.
    const auto projection = preview({{"one", root + "/one", true}}, {{"one", "two"}});
    folder("two"); // appears after the preview
    const TreePicture before = picture(root);

    executeAll(projection, adapter());

    EXPECT_EQ(executions.at("one").errorCode, "target-occupied");
    // Nothing has moved, so the item may be tried again, and the store must not call it committed.
    EXPECT_TRUE(executions.at("one").retryEligible);
    EXPECT_FALSE(store->item(projection.request.requestID(), "one")->isCommitted());
    const TreePicture after = picture(root);
    expectNothingLostOrOverwritten(before, after);
    EXPECT_EQ(after.pathByIdentity, before.pathByIdentity);
}

TEST_F(FolderRenameRoundTrip, AutomaticRenameTakesTheFreeName) {
    folder("one");
    // The plan is made while "two" is free. The number is therefore chosen during the execution,
    // when "two" turns out to be taken.
    const auto projection = preview({{"one", root + "/one", true}}, {{"one", "two"}}, {{"conflictPolicy", "automatic-rename"}});
    folder("two");
    const TreePicture before = picture(root);

    executeAll(projection, adapter());

    EXPECT_EQ(executions.at("one").state, ResultItemStateV1::committed);
    EXPECT_EQ(executions.at("one").finalName, "two(1)");
    EXPECT_EQ(readFile(root + "/two(1)/marker"), "one");
    expectNothingLostOrOverwritten(before, picture(root));
}

// Many folders taking numbered variants of one name in one destination: the free-name search of
// the request resumes where it stopped, so the names probed stay linear in the folders, and the
// answers are those of a search from "(1)" (the next free variants, in plan order).
TEST_F(FolderRenameRoundTrip, ManyFoldersOnOneTakenNameProbeLinearlyManyNames) {
    constexpr int kCount = 60;
    const std::string destination = tmp / "dest";
    makeFolder(destination);
    std::vector<AppOperationSourceCandidateV1> sources;
    std::map<std::string, std::string> names;
    for (int i = 0; i < kCount; ++i) {
        const std::string id = "s" + std::to_string(i);
        makeFolder(root + "/" + id);
        // Each source folder has a parent of its own, so all sixty can be called "x" and collide
        // only in the destination, where they all want the name "same".
        folder(id + "/x");
        sources.push_back({id, root + "/" + id + "/x", true});
        names[id] = "same";
    }
    const auto projection = preview(sources, names,
                                    {{"conflictPolicy", "automatic-rename"},
                                     {"fileProcessingMode", "move-to-folder"},
                                     {"processingDestinationPath", destination}});
    // Taken before the run: the name and every variant the plan may have chosen.
    folder("../dest/same");
    // The relative path climbs out of root into the destination beside it. With "same" and
    // "same(1)" to "same(60)" occupied, no name the plan may have picked is free, and each folder
    // has to search again during the execution.
    for (int i = 1; i <= kCount; ++i) folder("../dest/same(" + std::to_string(i) + ")");
    // Covers the whole temporary directory: the folders move from root to the destination, so a
    // picture of root alone would report them as lost.
    const TreePicture before = picture(tmp.path());

    std::int64_t probes = 0;
    FolderRenameBatchExecutionAdapterV1::Environment environment = FolderRenameBatchExecutionAdapterV1::Environment::standard(Infrastructure::LinuxFileSystemCalls::shared());
    environment.renameEffect = TestSupport::linuxRenameEffect();
    // Counts each question and then asks the real file system, so the count does not change the
    // answer.
    environment.itemExists = [&](const std::string& path) {
        ++probes;
        return FileProcessingConflictResolutionV1::existenceCheck(Infrastructure::LinuxFileSystemCalls::shared())(path);
    };
    executeAll(projection, FolderRenameBatchExecutionAdapterV1(store, journal, nullptr, coordinator(),
                                                               BatchRenameCore::RenameDiagnosticsV1::disabled(), environment));

    std::set<std::string> finals;
    for (const auto& [id, execution] : executions) {
        ASSERT_EQ(execution.state, ResultItemStateV1::committed) << id << " " << execution.errorCode.value_or("");
        finals.insert(*execution.finalName);
    }
    // The first free variant is "same(61)", and sixty folders take the names up to "same(120)". As
    // both sides are sets, two folders reporting one name would leave the set short and fail the
    // comparison.
    std::set<std::string> expected;
    for (int i = kCount + 1; i <= 2 * kCount; ++i) expected.insert("same(" + std::to_string(i) + ")");
    EXPECT_EQ(finals, expected);
    expectNothingLostOrOverwritten(before, picture(tmp.path()));
    // Per folder: its planned target, the variant the folder before it took and the one it takes.
    // From "(1)" each folder would probe about kCount + i names.
    EXPECT_LE(probes, 4 * kCount);
}

TEST_F(FolderRenameRoundTrip, FailuresBeforeAnyChangeLeaveTheFolderAlone) {
    folder("one");
    const auto projection = preview({{"one", root + "/one", true}}, {{"one", "renamed"}});
    const BatchPlanItemV1& planned = projection.plan.items().at(0);
    const TreePicture before = picture(root);
    // Takes the plan item separately from the projection, so that altered items can be run under
    // the unchanged request.
    auto run = [&](FolderRenameBatchExecutionAdapterV1 a, const BatchPlanItemV1& item) {
        return a.execute(projection.request, item, authorization(item.itemID()));
    };

    // No prepared item.
    EXPECT_EQ(run(adapter(), BatchPlanItemV1("other", planned.eligibility(), planned.additionalFields())).errorCode,
              "preview-state-missing");

    // Evidence configured, references missing.
    JSONObject fields = planned.additionalFields();
    // Works on a copy of the fields; the planned item stays intact for the steps further down.
    fields.erase("source_reference");
    auto evidence = std::make_shared<FoundationOperationRecoveryEvidenceStoreV1>(tmp / "evidence", LinuxFileSystemCalls::shared());
    EXPECT_EQ(run(adapter(evidence), BatchPlanItemV1(planned.itemID(), planned.eligibility(), fields)).errorCode,
              "recovery-evidence-reference-missing");

    // Evidence that cannot be written ends the batch (every later folder needs the same store),
    // not "source-identity-changed".
    writeFile(tmp / "not-a-folder");
    // The evidence folder would lie below a regular file, so the system answers ENOTDIR when the
    // path is used. This makes the write fail without depending on permissions, which a test run
    // as root would bypass.
    auto broken = std::make_shared<FoundationOperationRecoveryEvidenceStoreV1>(tmp / "not-a-folder/evidence", LinuxFileSystemCalls::shared());
    // A failure of the whole batch arrives as an exception, unlike the item failures above, which
    // come back as an error code in the result. Returning normally here would mean that the folder
    // was renamed without evidence.
    try {
        run(adapter(broken), planned);
        ADD_FAILURE() << "the folder was renamed without its evidence";
    } catch (const BatchExecutionErrorV1& error) {
        EXPECT_EQ(error, BatchExecutionErrorV1::batchResourceFailed("recovery-evidence-write-failed", ENOTDIR));
    }

    // The folder's journal cannot begin.
    journal->failAt(0, std::runtime_error("disk gone"));
    const CoordinatorItemExecutionV1 journalFailed = run(adapter(), planned);
    // Although the folder has not moved, a journal failure is reported as needing recovery and
    // must not be offered for a retry.
    EXPECT_EQ(journalFailed.errorCode, "recovery-required-journal-failure");
    EXPECT_FALSE(journalFailed.retryEligible);

    const TreePicture after = picture(root);
    expectNothingLostOrOverwritten(before, after);
    EXPECT_EQ(after.pathByIdentity, before.pathByIdentity);
    EXPECT_FALSE(store->item(projection.request.requestID(), "one")->isCommitted());

    // With working evidence it goes through, and the record is there under both references.
    const CoordinatorItemExecutionV1 done = run(adapter(evidence), planned);
    // The same planned item commits after all the failures above, so none of them left anything in
    // the store or on disk that blocks a later attempt.
    EXPECT_EQ(done.state, ResultItemStateV1::committed);
    // The reference stands in the plan item's additional fields, so the record can be looked up
    // from the plan alone.
    const auto record = evidence->record(*planned.additionalFields().at("final_target_reference").ifString());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->targetURL, root + "/renamed");
    EXPECT_FALSE(record->requiresContentDigest);
}

TEST_F(FolderRenameRoundTrip, GoneOrReplacedFolders) {
    folder("gone");
    folder("swapped");
    const auto projection = preview({{"gone", root + "/gone", true}, {"swapped", root + "/swapped", true}},
                                    {{"gone", "G"}, {"swapped", "S"}});
    ASSERT_EQ(::rename((root + "/gone").c_str(), (tmp / "elsewhere").c_str()), 0);
    ASSERT_EQ(::rename((root + "/swapped").c_str(), (tmp / "swapped-original").c_str()), 0);
    // The replacement has the same path and the same marker text as the original. Only the
    // identity noted by the preview can reveal the exchange.
    folder("swapped");

    executeAll(projection, adapter());

    EXPECT_EQ(executions.at("gone").errorCode, "missing-parent");
    EXPECT_EQ(executions.at("swapped").errorCode, "source-identity-changed");
    // Trying again would meet the same foreign folder, so this item is not retryable, unlike one
    // whose target was merely occupied.
    EXPECT_FALSE(executions.at("swapped").retryEligible);
    EXPECT_TRUE(exists(root + "/swapped/marker"));
    EXPECT_FALSE(exists(root + "/S"));
}

TEST_F(FolderRenameRoundTrip, CopiedFolderIsUndoneByRemovingOnlyAnUntouchedCopy) {
    folder("src");
    writeFile(root + "/src/data", "payload");
    const std::string destination = tmp / "dest";
    makeFolder(destination);
    const auto projection =
        preview({{"src", root + "/src", true}}, {{"src", "copy"}},
                {{"fileProcessingMode", "copy-to-folder"}, {"processingDestinationPath", destination}});
    const ResultEnvelopeV1 executed = executeAll(projection, adapter());
    ASSERT_EQ(executions.at("src").state, ResultItemStateV1::committed) << executions.at("src").errorCode.value_or("");
    EXPECT_EQ(readFile(destination + "/copy/data"), "payload");

    // One edited file deep in the copy is enough to make the undo refuse to remove any of it.
    writeFile(destination + "/copy/data", "edited");
    const ResultEnvelopeV1 refused = undo(projection, executed);
    EXPECT_EQ(refused.items().at(0).errorCode(), "content-changed");
    EXPECT_TRUE(exists(destination + "/copy/data"));

    // Writing the original bytes back is enough for the removal to go through, although the file
    // has been rewritten twice since the copy was made: the check goes by content and not by
    // modification time.
    writeFile(destination + "/copy/data", "payload");
    // Starts from the refused envelope, which shows that a refusal keeps the item undo-eligible
    // and keeps the journal reference.
    const ResultEnvelopeV1 undone = undo(projection, refused);
    EXPECT_EQ(undone.state(), BatchRenameCore::ResultEnvelopeStateV1::succeeded);
    EXPECT_FALSE(exists(destination + "/copy"));
    EXPECT_EQ(readFile(root + "/src/data"), "payload");
}

// Names the tree digest leaves out (".DS_Store", ".localized", "._*") are ordinary files on
// Linux: a copy holding one is not proven to be only what was copied, so the undo keeps it.
TEST_F(FolderRenameRoundTrip, UndoKeepsACopyHoldingFilesTheDigestLeavesOut) {
    folder("src");
    writeFile(root + "/src/data", "payload");
    const std::string destination = tmp / "dest";
    makeFolder(destination);
    const auto projection =
        preview({{"src", root + "/src", true}}, {{"src", "copy"}},
                {{"fileProcessingMode", "copy-to-folder"}, {"processingDestinationPath", destination}});
    const ResultEnvelopeV1 executed = executeAll(projection, adapter());
    ASSERT_EQ(executions.at("src").state, ResultItemStateV1::committed) << executions.at("src").errorCode.value_or("");

    // Placed inside the copy only, so the source has nothing that corresponds to it.
    makeFolder(destination + "/copy/._drafts");
    writeFile(destination + "/copy/._drafts/ch1.txt", "the user's chapter");
    const ResultEnvelopeV1 refused = undo(projection, executed);
    EXPECT_EQ(refused.state(), BatchRenameCore::ResultEnvelopeStateV1::partial);
    // A different code from "content-changed": the copied data still matches, but the extra folder
    // cannot be judged by the digest. Removing the copy anyway would delete the text just written.
    EXPECT_EQ(refused.items().at(0).errorCode(), "content-unverifiable");
    EXPECT_EQ(readFile(destination + "/copy/._drafts/ch1.txt"), "the user's chapter");
    EXPECT_EQ(readFile(destination + "/copy/data"), "payload");

    // The file goes first, because rmdir only removes an empty folder. With both gone the copy is
    // again exactly what was copied, and the undo accepts it.
    ASSERT_EQ(::unlink((destination + "/copy/._drafts/ch1.txt").c_str()), 0);
    ASSERT_EQ(::rmdir((destination + "/copy/._drafts").c_str()), 0);
    EXPECT_EQ(undo(projection, refused).state(), BatchRenameCore::ResultEnvelopeStateV1::succeeded);
    EXPECT_FALSE(exists(destination + "/copy"));
    EXPECT_EQ(readFile(root + "/src/data"), "payload");
}

// A copy that lies at its target but fails a check after it was published is reported as
// needing recovery, never as retryable, and where it lies is written back for recovery and undo.
TEST_F(FolderRenameRoundTrip, ACopyFailingAfterPublicationIsRecordedAsRecoveryRequired) {
    folder("src");
    writeFile(root + "/src/data", "payload");
    const std::string destination = tmp / "dest";
    makeFolder(destination);
    const auto projection =
        preview({{"src", root + "/src", true}}, {{"src", "copy"}},
                {{"fileProcessingMode", "copy-to-folder"}, {"processingDestinationPath", destination}});

    // Right after the copy is published, something adds a file to it: its final content check fails.
    class TouchingReader final : public FileIdentityReading {
    public:
        explicit TouchingReader(std::string target) : m_target(std::move(target)) {}
        StableFileIdentity identity(const std::string& path) const override { return m_real.identity(path); }
        // Reads the real identity first and adds the file afterwards, so the caller gets a correct
        // identity for a folder whose content has just changed. It acts on the first lookup of the
        // name "copy" only; further lookups leave the folder alone.
        StableFileIdentity identityAt(int directoryFD, const std::string& name) const override {
            StableFileIdentity read = m_real.identityAt(directoryFD, name);
            if (!m_touched && name == "copy") {
                m_touched = true;
                writeFile(m_target + "/added", "late");
            }
            return read;
        }

    private:
        LinuxFileIdentityReader m_real;
        std::string m_target;
        // Mutable because the interface declares its read methods const, while this reader has to
        // remember that it has already acted.
        mutable bool m_touched = false;
    };
    FolderRenameBatchExecutionAdapterV1::Environment environment = FolderRenameBatchExecutionAdapterV1::Environment::standard(Infrastructure::LinuxFileSystemCalls::shared());
    environment.renameEffect = TestSupport::linuxRenameEffect();
    // Only the reader is exchanged; copying and renaming still run on the real file system.
    environment.identityReader = std::make_shared<TouchingReader>(destination + "/copy");
    executeAll(projection, FolderRenameBatchExecutionAdapterV1(store, journal, nullptr, coordinator(),
                                                               BatchRenameCore::RenameDiagnosticsV1::disabled(), environment));

    const CoordinatorItemExecutionV1& execution = executions.at("src");
    EXPECT_EQ(execution.state, ResultItemStateV1::failed);
    EXPECT_EQ(execution.errorCode, "recovery-required-final-content-changed");
    EXPECT_FALSE(execution.retryEligible);
    const auto item = store->item(projection.request.requestID(), "src");
    ASSERT_TRUE(item.has_value());
    // The item is failed in the result and yet committed in the store. The two answer different
    // questions: the result says that the outcome is not verified, the store says that something
    // lies at the target and where.
    EXPECT_TRUE(item->isCommitted());
    EXPECT_EQ(item->targetURL, destination + "/copy");
    EXPECT_EQ(readFile(destination + "/copy/data"), "payload");
    EXPECT_EQ(readFile(root + "/src/data"), "payload");
}

TEST_F(FolderRenameRoundTrip, UndoIsRefusedBeforeAnythingIsTouched) {
    folder("one");
    const auto projection = preview({{"one", root + "/one", true}}, {{"one", "two"}});
    const ResultEnvelopeV1 executed = executeAll(projection, adapter());
    ASSERT_TRUE(exists(root + "/two"));

    // Rebuilds the envelope of the successful run and varies only the journal reference and the
    // undo flag, so a refusal can come from nothing else.
    const auto withRef = [&](std::optional<std::string> ref, bool undoEligible) {
        const auto& item = executed.items().at(0);
        return ResultEnvelopeV1(executed.requestID(), executed.planDigest(), executed.state(), executed.counts(),
                                {BatchRenameCore::ResultItemV1(item.itemID(), item.outcomeID(), item.state(), item.finalName(),
                                                               item.errorCode(), false, undoEligible, false)},
                                std::nullopt, std::move(ref));
    };
    struct Case {
        const char* name;
        ResultEnvelopeV1 result;
    };
    // The first three cases break the reference in different ways: absent, a valid UUID under the
    // wrong prefix, and the right prefix with no UUID after it. The last keeps the valid reference
    // and takes the eligibility away.
    const std::vector<Case> cases{
        {"no journal reference", withRef(std::nullopt, true)},
        {"not a journal reference", withRef("ledger:" + UUID::random().lowercaseString(), true)},
        {"not a UUID", withRef("journal:nope", true)},
        {"nothing undo-eligible", withRef(executed.journalRef(), false)},
    };
    for (const Case& c : cases) {
        try {
            undo(projection, c.result);
            ADD_FAILURE() << c.name;
        } catch (const AppOperationRuntimeErrorV1& error) {
            EXPECT_EQ(error.kind, AppOperationRuntimeErrorV1::Case::undoUnavailable) << c.name;
        }
    }
    // Another request's store entries: nothing to build a record from.
    EXPECT_THROW(FolderRenameRecoveryHandlerV1(std::make_shared<FolderRenamePreparedItemStoreV1>(), nullptr, Infrastructure::LinuxFileSystemCalls::shared(),
                                               TestSupport::linuxRenameEffect())
                     .undo(projection.request, projection.plan, executed),
                 AppOperationRuntimeErrorV1);
    // The folder still has its new name after all five refusals, so each came before any rename.
    EXPECT_TRUE(exists(root + "/two"));
    EXPECT_FALSE(exists(root + "/one"));
}

// Every call the undo makes through the calls (resolving where each folder is, digesting a
// copy, taking it aside, proving and removing it) fails in turn, one run per failing call. Each
// run loses nothing, and leaves every folder where its reported state says: an undone folder
// under its old name (its copy gone), one not undone under its new name (its copy still there,
// or what was not yet removed of it under the hidden name the removal took it aside to).
struct FolderFaultCase {
    // Becomes part of the test name through the generator at the instantiation, so it must be
    // unique and consist of letters, digits and underscores only, as GoogleTest requires.
    const char* name;
    // Selects copying into a second folder instead of renaming in place. The tests branch on it,
    // because the source of a copy must stay where it is while a renamed folder moves.
    bool copy;
};

// Adds the parameter to the round trip fixture, so the fault tests use the same helpers and the
// same store, journal and real folders.
class FolderRenameFault : public FolderRenameRoundTrip, public ::testing::WithParamInterface<FolderFaultCase> {};

TEST_P(FolderRenameFault, AFailureAtEachCallLeavesEveryFolderWhereItsReportedStateSays) {
    const bool copy = GetParam().copy;
    std::set<std::string> failedCalls;
    forEachFailingCall<Testing::FakeFileSystemCalls>(EIO, [&](Testing::FakeFileSystemCalls& calls, int n) {
        // A new root for each run, so that what a failed run leaves behind cannot influence the
        // next one.
        root = tmp / ("run" + std::to_string(n));
        // Beside root and not inside it, so that the picture of root shows the source alone.
        const std::string destination = root + "-dest";
        makeFolder(root);
        makeFolder(destination);
        folder("p");
        folder("p/c");
        // The run number at the end gives each run's file its own content.
        writeFile(root + "/p/c/data", std::string(100'000, 'd') + std::to_string(n));
        const TreePicture before = picture(root);
        const std::map<std::string, std::string> oldNames{{"p", "p"}, {"c", "c"}};
        const std::map<std::string, std::string> newNames{{"p", "P"}, {"c", "C"}};
        const JSONObject spec = copy ? JSONObject{{"fileProcessingMode", "copy-to-folder"}, {"processingDestinationPath", destination}}
                                     : JSONObject{};
        const auto projection = copy ? preview({{"p", root + "/p", true}}, {{"p", "P"}}, spec)
                                     : preview({{"c", root + "/p/c", true}, {"p", root + "/p", true}}, newNames, spec);
        // The item IDs repeat from run to run; without this, entries of the previous run would
        // remain.
        executions.clear();
        // Preview and execution use the real calls and must succeed. Only the undo below gets the
        // failing ones, so each injected failure belongs to the undo.
        const ResultEnvelopeV1 executed = executeAll(projection, adapter());
        ASSERT_EQ(executed.state(), BatchRenameCore::ResultEnvelopeStateV1::succeeded);

        const ResultEnvelopeV1 undone = undo(projection, executed, &calls);
        // The log entry at index n names the call that failed in run n, counted from 0. The guard
        // matters for the run in which nothing fails, because its log may be too short to hold
        // that index.
        if (calls.failures() > 0) failedCalls.insert(calls.log().at(static_cast<std::size_t>(n)));

        const TreePicture after = picture(root);
        if (copy) {
            EXPECT_EQ(after.pathByIdentity, before.pathByIdentity) << "the source of a copy is never touched";
            EXPECT_EQ(after.markerByIdentity, before.markerByIdentity);
            ASSERT_EQ(undone.items().size(), 1u);
            const auto& item = undone.items().front();
            if (item.errorCode()) {
                EXPECT_TRUE(item.errorCode() == "inspection-failed" || item.errorCode() == "adapter-failed") << *item.errorCode();
                bool kept = readFile(destination + "/P/c/data") == readFile(root + "/p/c/data");
                // The picture includes names at all depths of the destination. One that begins
                // with the prefix of the hidden name means that the removal had taken the copy
                // aside before it failed, which counts as kept even when files are already missing
                // from it.
                for (const auto& name : picture(destination).names) kept = kept || name.starts_with(VerifiedCopyRemovalV1::asidePrefix);
                EXPECT_TRUE(kept) << "a copy not removed stays where it was";
            } else {
                EXPECT_FALSE(exists(destination + "/P"));
            }
        } else {
            expectNothingLostOrOverwritten(before, after);
            for (const auto& item : undone.items()) {
                // The folder by its marker, wherever it is now.
                std::string path;
                for (const auto& [identity, marker] : after.markerByIdentity) {
                    // The marker is the one constant: it says "p" or "p/c" whether or not the
                    // folder and its parent have been put back.
                    if (marker == (item.itemID() == "p" ? "p" : "p/c")) path = after.pathByIdentity.at(identity);
                }
                // Only the last component is compared, since the parent may or may not have been
                // put back: "P/C" and "p/C" both give "C" and both mean that c was not undone.
                const std::string name = path.substr(path.rfind('/') + 1);
                SCOPED_TRACE(item.itemID() + " " + item.errorCode().value_or("ok"));
                if (item.errorCode()) {
                    EXPECT_TRUE(item.errorCode() == "inspection-failed" || item.errorCode() == "adapter-failed");
                    EXPECT_EQ(name, newNames.at(item.itemID()));
                } else {
                    EXPECT_EQ(name, oldNames.at(item.itemID()));
                }
            }
        }
        if (calls.failures() == 0) {
            // In the run without an injected failure the undo must succeed completely. This also
            // keeps the assertions above from passing merely because each run failed.
            EXPECT_EQ(undone.state(), BatchRenameCore::ResultEnvelopeStateV1::succeeded);
            EXPECT_EQ(picture(root).pathByIdentity, before.pathByIdentity);
            return;
        }
    }, 400);
    // Guards the test itself: if the handler stopped making these calls through the injected
    // object, no failure would reach them and the runs would prove nothing about them.
    EXPECT_TRUE(failedCalls.contains("resolvePath") && failedCalls.contains("statAt"));
    if (copy) {
        // Reading, taking aside and removing belong to the undo of a copy, so they are asked for
        // in that mode only.
        EXPECT_TRUE(failedCalls.contains("read") && failedCalls.contains("renameAt2") && failedCalls.contains("unlinkAt"));
    }
}

// Every call the adapter makes through the calls (resolving and digesting the folders, looking
// at the target, the rename and its journal steps, the verified copy) fails in turn, one run per
// failing call over a folder and the folder inside it renamed together, or a folder copied.
// Nothing is lost or overwritten; a folder whose item committed carries its new name (its copy
// is complete), one whose item failed before anything moved keeps its old name (no copy, no
// staging name), and only a failure reported as needing recovery may leave it elsewhere.
TEST_P(FolderRenameFault, AFailureAtEachCallOfTheExecutionLeavesEveryFolderWhereItsResultSays) {
    const bool copy = GetParam().copy;
    std::set<std::string> failedCalls;
    forEachFailingCall<Testing::FakeFileSystemCalls>(EIO, [&](Testing::FakeFileSystemCalls& calls, int n) {
        root = tmp / ("exec" + std::to_string(n));
        const std::string destination = root + "-dest";
        makeFolder(root);
        makeFolder(destination);
        folder("p");
        folder("p/c");
        writeFile(root + "/p/c/data", std::string(100'000, 'd') + std::to_string(n));
        const TreePicture before = picture(root);
        const JSONObject spec = copy ? JSONObject{{"fileProcessingMode", "copy-to-folder"}, {"processingDestinationPath", destination}}
                                     : JSONObject{};
        // The preview runs on the real calls; the failures begin with the adapter created below.
        // In place, the child and its parent are renamed in one batch, so a failure on one shows
        // whether the other is still handled correctly.
        const auto projection = copy ? preview({{"p", root + "/p", true}}, {{"p", "P"}}, spec)
                                     : preview({{"c", root + "/p/c", true}, {"p", root + "/p", true}}, {{"p", "P"}, {"c", "C"}}, spec);

        // One adapter serves all items of the run, so what it keeps from one item to the next is
        // exercised as well.
        FolderRenameBatchExecutionAdapterV1 used = adapter(nullptr, &calls);
        std::map<std::string, std::string> codes;
        for (const auto& item : projection.plan.items()) {
            // The items are executed here and not through executeAll, because an exception from
            // one item must be noted while the remaining ones still run.
            try {
                const CoordinatorItemExecutionV1 execution = used.execute(projection.request, item, authorization(item.itemID()));
                codes[item.itemID()] = execution.state == ResultItemStateV1::committed ? "ok" : execution.errorCode.value_or("?");
            } catch (const std::system_error& error) {
                // An exception may only carry the injected error itself; another code would point
                // to a second failure on the way.
                EXPECT_EQ(error.code().value(), EIO);
                codes[item.itemID()] = "thrown";
            }
        }
        if (calls.failures() > 0) failedCalls.insert(calls.log().at(static_cast<std::size_t>(n)));

        const TreePicture after = picture(root);
        EXPECT_EQ(after.markerByIdentity, before.markerByIdentity) << "no folder lost or replaced";
        bool recovery = false;
        for (const auto& [id, code] : codes) recovery = recovery || code.starts_with("recovery-required-");
        // The marker comparison above applies to every run, but a staging name may remain when
        // recovery is reported, so the stricter check is left out in that case.
        if (!recovery) expectNothingLostOrOverwritten(before, after);
        if (copy) {
            EXPECT_EQ(after.pathByIdentity, before.pathByIdentity) << "the source of a copy is never touched";
            const std::string code = codes.at("p");
            if (code == "ok") {
                EXPECT_EQ(readFile(destination + "/P/c/data"), readFile(root + "/p/c/data"));
            } else if (!code.starts_with("recovery-required-")) {
                EXPECT_FALSE(exists(destination + "/P")) << code;
                // Looks for the shorter prefix ".lq", which also matches ".lqbr-stage-" names.
                // After an ordinary failure the destination must hold neither the copy nor a
                // working name.
                for (const auto& name : picture(destination).names) EXPECT_EQ(name.find(".lq"), std::string::npos) << name;
            }
        } else {
            for (const auto& [id, code] : codes) {
                SCOPED_TRACE(id + " " + code);
                std::string path;
                for (const auto& [identity, marker] : after.markerByIdentity) {
                    if (marker == (id == "p" ? "p" : "p/c")) path = after.pathByIdentity.at(identity);
                }
                const std::string name = path.substr(path.rfind('/') + 1);
                if (code == "ok") {
                    // A committed child must carry "C" even if its parent kept "p", because only
                    // the last component is compared.
                    EXPECT_EQ(name, id == "p" ? "P" : "C");
                } else if (!code.starts_with("recovery-required-")) {
                    // The item IDs equal the old names "p" and "c", so the ID itself is the
                    // expected name.
                    EXPECT_EQ(name, id);
                }
            }
        }
        if (calls.failures() == 0) {
            // Without an injected failure both modes must commit all their items; a run that
            // merely fails tidily is not enough.
            for (const auto& [id, code] : codes) EXPECT_EQ(code, "ok") << id;
            return;
        }
    }, 600);
    // Proves that path resolution, opening, renaming and syncing pass through the injected calls
    // in both modes, and that each of them has failed at least once.
    for (const char* call : {"resolvePath", "openAt", "renameAt2", "fsync"}) {
        EXPECT_TRUE(failedCalls.contains(call)) << call;
    }
    if (copy) {
        EXPECT_TRUE(failedCalls.contains("read")) << "the copy is digested through the calls";
    }
}

// Runs both fault tests in both modes, four tests in all; the lambda turns the case name into the
// test suffix.
INSTANTIATE_TEST_SUITE_P(Modes, FolderRenameFault,
                         ::testing::Values(FolderFaultCase{"InPlace", false}, FolderFaultCase{"CopyToFolder", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FolderRenameLivePath, RewritesOnlyPathsStrictlyBelowARenamedFolderDeepestFirst) {
    FolderRenameLivePathV1::RelocationIndex index;
    index.recordCanonical("a", "/r/a", "/r/A");
    // The target is given with the renamed parent already in it, as the place the folder really
    // has after both renames.
    index.recordCanonical("ax", "/r/a/x", "/r/A/X");
    index.recordCanonical("b", "/r/b", "/r/c"); // b took c's name after c moved on

    // Both "/r/a" and "/r/a/x" lie above this path. The deeper one decides and gives "/r/A/X/g";
    // the shallower one alone would give "/r/A/x/g", where nothing lies any more.
    EXPECT_EQ(index.relocatingCanonical("/r/a/x/g", "g"), "/r/A/X/g");
    EXPECT_EQ(index.relocatingCanonical("/r/a/y", "y"), "/r/A/y");
    // With the entry of "ax" skipped, the one for "/r/a" still applies, so the folder is found
    // under its new parent with its own old name, which is where it lies just before its own
    // rename.
    EXPECT_EQ(index.relocatingCanonical("/r/a/x", "ax"), "/r/A/x"); // its own rename is left out
    EXPECT_EQ(index.relocatingCanonical("/r/b", "other"), "/r/b");  // the name itself is not below b
    // "/r/a" is a prefix of this text but not a parent of the path: a match has to end at a slash.
    EXPECT_EQ(index.relocatingCanonical("/r/ab/x", "z"), "/r/ab/x");

    index.recordCanonical("a", "/r/a", "/r/A2"); // a later commit of the same item replaces its pair
    // The pair is replaced and not chained, so the result starts from "/r/a" and goes straight to
    // "/r/A2"; the count stays at three entries after four calls.
    EXPECT_EQ(index.relocatingCanonical("/r/a/y", "y"), "/r/A2/y");
    EXPECT_EQ(index.size(), 3u);
}

} // namespace
} // namespace LQBatchRename
