/*
 * Exercises undo and redo of file renames and copies on real files in a temporary folder,
 * comparing the folder's contents before and after. The fixture plans a batch, carries it out
 * itself and builds the result envelope, then hands request, plan and result to the recovery
 * handler. Planner, execution step and handler share one prepared-item store and one identity
 * reader. The order matters: planning fills the store, execution records each outcome there, undo
 * checks files against those records, and redo needs the state digest left by a complete undo.
 * Derived fixtures add copies, items set aside on a cold store, and injected call failures.
 */
#include "App/Operation/FileRename/FileRenameRecoveryHandlerV1.h"

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/FileRename/FileRenameUndoBridge.h"
#include "Infrastructure/FileAccess/FileAccessCoordinator.h"
#include "support/LinuxRenameEffect.h"
#include "support/FaultLoop.h"
#include "support/FakeFileSystemCalls.h"
#include "Infrastructure/FileSystem/VerifiedCopyRemovalV1.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "support/RealFileSystemFixtures.h"
#include "Packages/BatchRenameCore/OperationContracts/StableOutcomeIDV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryLifecycleErrorV1.h"
#include "support/FakeFileIdentityReader.h"
#include "support/InMemoryColdByteStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <system_error>

namespace LQBatchRename {
namespace {

using ::LQBatchRename::TestSupport::forEachFailingCall;

using namespace Infrastructure;
using BatchRenameCore::BatchPlanItemV1;
using BatchRenameCore::BatchPlanV1;
using BatchRenameCore::JSONObject;
using BatchRenameCore::NameEdit;
using BatchRenameCore::OperationRequestV1;
using BatchRenameCore::RenameRulePipeline;
using BatchRenameCore::ResultEnvelopeStateV1;
using BatchRenameCore::ResultEnvelopeV1;
using BatchRenameCore::ResultItemStateV1;
using BatchRenameCore::ResultItemV1;
using BatchRenameCore::RulePosition;
using BatchRenameCore::UUID;
using Error = AppOperationRuntimeErrorV1;
using Testing::TemporaryFolder;
using Testing::makeFolder;
using Testing::readFile;
using Testing::writeFile;
using ::testing::ElementsAre;

// Every entry below `folder`: files by content, links by their text, folders as "<dir>".
using Tree = std::map<std::string, std::string>;
// Recurses with `prefix` carrying the path so far, so a file inside a folder gets a key such as
// "a-x.txt/inner". Keys are relative to the first folder, which lets trees of different roots
// compare equal. A folder that cannot be opened yields an empty tree, the same as an empty folder.
Tree treeOf(const std::string& folder, const std::string& prefix = {}) {
    Tree out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        // lstat looks at the entry itself; with stat a link would be reported as the file it
        // points to and the link branch would never be taken.
        struct stat st {};
        ::lstat(path.c_str(), &st);
        if (S_ISLNK(st.st_mode)) {
            char buffer[4096];
            // readlink writes no terminating zero, so the string is built from the returned
            // length. A failure returns -1 and leaves just "-> ".
            const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
            out[prefix + name] = "-> " + std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
        } else if (S_ISDIR(st.st_mode)) {
            out[prefix + name] = "<dir>";
            // Keys from the subfolder all start with its own name and a slash, so merge finds no
            // key already taken here and drops nothing.
            out.merge(treeOf(path, prefix + name + "/"));
        } else {
            // The marker keeps a file that could not be read distinct from an empty one, whose
            // content is the empty string.
            out[prefix + name] = readFile(path).value_or("<unreadable>");
        }
    }
    ::closedir(dir);
    return out;
}

// The invariant of every undo: no file content that existed is lost, and none was overwritten
// (each content still appears as often as before), apart from the edits a test made itself.
void expectNoContentLost(const Tree& before, const Tree& after) {
    // Names are ignored on purpose, so a rename counts as no change. Multisets keep duplicates:
    // with "A" twice before and once after, the count 1 is below 2 and the check fails, where
    // plain sets would see no difference. Link texts are counted as contents too, since only
    // "<dir>" is skipped.
    std::multiset<std::string> expected, actual;
    for (const auto& [name, content] : before) if (content != "<dir>") expected.insert(content);
    for (const auto& [name, content] : after) if (content != "<dir>") actual.insert(content);
    for (const std::string& content : expected) {
        // At least as many, not exactly as many: additional copies of a content are no loss, as
        // when a source and its copy are both present.
        EXPECT_GE(actual.count(content), expected.count(content)) << "lost or overwritten: " << content;
    }
}

// Bundles the three things an undo takes. The accessors return references into `projection`, so
// what they return is valid only as long as the batch object lives.
struct FileRenameUndoRedoBatch {
    AppOperationPreviewProjectionV1 projection;
    ResultEnvelopeV1 result;
    const OperationRequestV1& request() const { return projection.request; }
    const BatchPlanV1& plan() const { return projection.plan; }
};

// Builds the envelope of a batch in which each planned item was committed. The default journal
// reference is evaluated at each call, so two results never share one by default. The refusal test
// passes other references, or clears the undo flag, to get envelopes that must be turned down.
ResultEnvelopeV1 executionResult(const BatchPlanV1& plan,
                                 std::optional<std::string> journalRef = "journal:" + UUID::random().lowercaseString(),
                                 bool undoEligible = true) {
    std::vector<ResultItemV1> items;
    for (const BatchPlanItemV1& item : plan.items()) {
        items.emplace_back(item.itemID(), BatchRenameCore::StableOutcomeIDV1::out037, ResultItemStateV1::committed, std::nullopt,
                           std::nullopt, false, undoEligible, false);
    }
    // Taken before `items` is moved into the envelope below. For three items the counts are (3, 3,
    // 0, 0, 0).
    const auto total = static_cast<std::int64_t>(items.size());
    return ResultEnvelopeV1(plan.requestID(), plan.planDigest(), ResultEnvelopeStateV1::succeeded,
                            BatchRenameCore::ResultCountsV1(total, total, 0, 0, 0), std::move(items), std::nullopt,
                            std::move(journalRef));
}

// Planner and handler are built anew at each use, so what one step passes to the next lives in the
// store, in the reader and on disk, not in a handler object. A test can therefore replace `store`
// or `root` between steps and the next call picks up the new one.
class FileRenameUndoRedo : public ::testing::Test {
protected:
    // The body runs after the member initializers, so `root` already has its path although it is
    // declared further down.
    FileRenameUndoRedo() { makeFolder(root); }

    // Real file system calls, but a fixed clock and the UTC zone, so a preview does not depend on
    // when or where the test runs. The planner writes its prepared items to the fixture's store,
    // where execute() and the handler look them up.
    FileRenameOperationPlannerV1 planner() {
        auto environment = FileRenameOperationPlannerV1::Environment::standard(Infrastructure::LinuxFileSystemCalls::shared());
        environment.now = [] { return BatchRenameCore::RuleDate(std::chrono::milliseconds(1'700'000'000'000)); };
        environment.timeZone = [] { return BatchRenameCore::RuleTimeZone{"UTC"}; };
        return FileRenameOperationPlannerV1(store, reader, FileAccessCoordinator::linuxAdapters(BatchRenameCore::RenameDiagnosticsV1::disabled()),
                                            nullptr, BatchRenameCore::RulePipelineProcessor(), environment);
    }
    // The handler and its rename effect get the same reader as the planner, so a path added to
    // `reader->failing` fails for path reads in each of them.
    FileRenameRecoveryHandlerV1 handler() { return FileRenameRecoveryHandlerV1(store, planner(), reader, Infrastructure::LinuxFileSystemCalls::shared(),
                                                                                   TestSupport::linuxRenameEffect(Infrastructure::LinuxFileSystemCalls::shared(), reader)); }

    // Inserts at the end of the base name, ahead of the extension: "-x" turns "a.txt" into
    // "a-x.txt".
    static RenameRulePipeline appending(std::string text) {
        RenameRulePipeline pipeline;
        pipeline.baseName.edit = NameEdit::insert(std::move(text), RulePosition::end());
        return pipeline;
    }

    // Writes below the current `root`, which some tests change between runs, and returns the full
    // path.
    std::string file(const std::string& name, const std::string& content) {
        writeFile(root + "/" + name, content);
        return root + "/" + name;
    }

    // Plans the files with "-x" appended and carries the plan out the way the execution adapter
    // leaves it: each file renamed (or copied) without overwriting, its place and identity
    // written back to the store, which then keeps only what undo and redo read, as it does once
    // the runtime has executed a batch.
    FileRenameUndoRedoBatch planAndExecute(const std::vector<std::string>& names, std::optional<JSONObject> spec = std::nullopt) {
        std::vector<AppOperationSourceCandidateV1> sources;
        // The file name doubles as the candidate's identifier, which is why the tests address plan
        // and result items as "a.txt" even after the file is called "a-x.txt".
        for (const std::string& name : names) sources.push_back({name, root + "/" + name, false});
        const UUID requestID = UUID::random();
        return execute(planner().makePreview({AppOperationFamilyV1::fileRename, sources, appending("-x"), spec, {}}, requestID));
    }

    // Separate from planning so that a redo projection can be carried out the same way as a first
    // batch. A rename that fails throws, which ends the test before a false outcome is recorded.
    FileRenameUndoRedoBatch execute(AppOperationPreviewProjectionV1 projection) {
        const UUID requestID = projection.request.requestID();
        for (const BatchPlanItemV1& item : projection.plan.items()) {
            // Dereferenced without a check: the projection must come from a planner that wrote to
            // this same store.
            const auto prepared = *store->item(requestID, item.itemID());
            if (prepared.processingMode == FileProcessingModeV1::copyToFolder) {
                // The source stays where it is and the copy is a file of its own, so the identity
                // recorded below is the copy's and not the source's.
                writeFile(prepared.targetURL, *readFile(prepared.sourceURL));
            } else if (::renameat2(AT_FDCWD, prepared.sourceURL.c_str(), AT_FDCWD, prepared.targetURL.c_str(), RENAME_NOREPLACE) != 0) {
                throw std::system_error(errno, std::system_category(), "rename");
            }
            // Read at the new place after the move or copy. This is the identity the undo later
            // holds the file against: a replaced file is refused as "identity-changed" even when
            // its content is the same.
            store->recordOutcome(requestID, item.itemID(), prepared.targetURL, reader->identity(prepared.targetURL));
        }
        // Runs after the loop, so all outcomes are recorded before the store cuts down what it
        // holds for the batch.
        store->keepExecuted(requestID);
        // Built while `projection` is still whole; the next statement moves it into the batch.
        ResultEnvelopeV1 result = executionResult(projection.plan);
        return FileRenameUndoRedoBatch{std::move(projection), std::move(result)};
    }

    // Turns the expected exception into a value to compare. An exception of another type passes
    // through and fails the test by itself.
    Error undoError(const OperationRequestV1& request, const BatchPlanV1& plan, const ResultEnvelopeV1& result) {
        try {
            handler().undo(request, plan, result);
        } catch (const Error& error) {
            return error;
        }
        ADD_FAILURE() << "the undo succeeded";
        // Only satisfies the return type. The failure is already recorded, and the value differs
        // from the undoUnavailable error the caller compares with.
        return Error::runtimeNotConfigured();
    }
    // `undoResult` is the envelope an undo returned; one test passes the execution's own result
    // instead, to show that it is refused. Each call asks for a new redo identifier.
    Error redoError(const FileRenameUndoRedoBatch& batch, const ResultEnvelopeV1& undoResult) {
        try {
            handler().makeFreshRedoPreview(batch.request(), batch.plan(), undoResult, UUID::random());
        } catch (const Error& error) {
            return error;
        }
        ADD_FAILURE() << "the redo succeeded";
        return Error::runtimeNotConfigured();
    }

    // Keeps the envelope's order, which lets a test check the order in which items were undone.
    static std::vector<std::string> ids(const ResultEnvelopeV1& envelope) {
        std::vector<std::string> out;
        for (const ResultItemV1& item : envelope.items()) out.push_back(item.itemID());
        return out;
    }
    // Keyed by item, so the order is lost; "ok" stands for an item without an error code.
    static std::map<std::string, std::string> codes(const ResultEnvelopeV1& envelope) {
        std::map<std::string, std::string> out;
        for (const ResultItemV1& item : envelope.items()) out[item.itemID()] = item.errorCode().value_or("ok");
        return out;
    }

    // Must stay declared before `root`, whose initializer uses it, since members are initialized
    // in declaration order.
    TemporaryFolder tmp;
    std::string root = tmp / "root";
    // No cold store behind it by default. The set-aside tests assign one that has it, which
    // affects planners and handlers built afterwards.
    std::shared_ptr<FileRenamePreparedItemStoreV1> store = std::make_shared<FileRenamePreparedItemStoreV1>();
    // Path reads of chosen locations fail; reads through a held folder, as the no-overwrite move
    // makes, never do.
    std::shared_ptr<Testing::FakeFileIdentityReader> reader = [] {
        auto fake = std::make_shared<Testing::FakeFileIdentityReader>();
        fake->failsThroughFolders = false;
        return fake;
    }();
};

TEST_F(FileRenameUndoRedo, CompleteUndoRestoresEveryNameNewestFirstAndRecordsTheState) {
    file("a.txt", "A");
    file("b.txt", "B");
    file("c.txt", "C");
    const Tree before = treeOf(root);
    const FileRenameUndoRedoBatch batch = planAndExecute({"a.txt", "b.txt", "c.txt"});
    // ASSERT, because the checks below would mean nothing if the batch had not really renamed the
    // files.
    ASSERT_EQ(treeOf(root), (Tree{{"a-x.txt", "A"}, {"b-x.txt", "B"}, {"c-x.txt", "C"}}));

    const ResultEnvelopeV1 undo = handler().undo(batch.request(), batch.plan(), batch.result);

    EXPECT_EQ(treeOf(root), before);
    // The plan runs a, b, c, so newest first gives c, b, a.
    EXPECT_THAT(ids(undo), ElementsAre("c.txt", "b.txt", "a.txt"));
    for (const ResultItemV1& item : undo.items()) {
        EXPECT_EQ(item, ResultItemV1(item.itemID(), BatchRenameCore::StableOutcomeIDV1::out037, ResultItemStateV1::committed,
                                     std::nullopt, std::nullopt, false, false, true));
    }
    EXPECT_EQ(undo.state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(undo.counts(), BatchRenameCore::ResultCountsV1(3, 3, 0, 0, 0));
    // The undo gets a request identifier of its own but keeps the batch's plan digest and journal
    // reference, which tie it to what it undid.
    EXPECT_NE(undo.requestID(), batch.request().requestID());
    EXPECT_EQ(undo.planDigest(), batch.plan().planDigest());
    EXPECT_EQ(undo.journalRef(), batch.result.journalRef());
    EXPECT_FALSE(undo.recoveryAction());
    // Filed under the batch's request identifier, not the undo's. A later redo depends on this
    // digest.
    EXPECT_TRUE(store->undoStateDigest(batch.request().requestID()));

    // Asked again, everything is back already: nothing is found at the new names.
    const ResultEnvelopeV1 again = handler().undo(batch.request(), batch.plan(), batch.result);
    // A repeated undo does not throw: the kept items are still there, each is looked for at its
    // new name, and each is reported as missing. The state is partial even though nothing was
    // undone this time.
    EXPECT_EQ(again.state(), ResultEnvelopeStateV1::partial);
    EXPECT_EQ(codes(again), (std::map<std::string, std::string>{
                                {"a.txt", "object-missing"}, {"b.txt", "object-missing"}, {"c.txt", "object-missing"}}));
    EXPECT_EQ(treeOf(root), before);
}

TEST_F(FileRenameUndoRedo, RefusesWhatChangedSinceTheBatchAndUndoesTheRest) {
    file("a.txt", "A");
    file("b.txt", "B");
    file("c.txt", "C");
    file("d.txt", "D");
    const FileRenameUndoRedoBatch batch = planAndExecute({"a.txt", "b.txt", "c.txt", "d.txt"});
    // Written at the same path, the file keeps the identity recorded for it, so the content is
    // what gives it away.
    writeFile(root + "/b-x.txt", "B edited");                             // content changed
    // The replacement holds the same "C" as before, so a comparison of contents alone would let it
    // through.
    ASSERT_EQ(::unlink((root + "/c-x.txt").c_str()), 0);                  // replaced by another file
    writeFile(root + "/c-x.txt", "C");
    // Here d-x.txt itself is unchanged and passes the checks. The refusal comes from the move,
    // which does not overwrite, hence "adapter-failed" and not one of the "changed" codes.
    writeFile(root + "/d.txt", "squatter");                               // old name taken
    const Tree before = treeOf(root);

    const ResultEnvelopeV1 undo = handler().undo(batch.request(), batch.plan(), batch.result);

    EXPECT_THAT(ids(undo), ElementsAre("d.txt", "c.txt", "b.txt", "a.txt"));
    EXPECT_EQ(codes(undo), (std::map<std::string, std::string>{{"a.txt", "ok"},
                                                               {"b.txt", "content-changed"},
                                                               {"c.txt", "identity-changed"},
                                                               {"d.txt", "adapter-failed"}}));
    // An item that was refused stays undo-eligible, and it is not redo-eligible because its rename
    // still stands.
    for (const ResultItemV1& item : undo.items()) {
        if (item.itemID() == "a.txt") continue;
        EXPECT_EQ(item.state(), ResultItemStateV1::failed);
        EXPECT_EQ(item.outcomeID(), BatchRenameCore::StableOutcomeIDV1::out043);
        EXPECT_TRUE(item.undoEligible());
        EXPECT_FALSE(item.redoEligible());
    }
    EXPECT_EQ(undo.state(), ResultEnvelopeStateV1::partial);
    EXPECT_EQ(undo.recoveryAction(), "undo-guard-failed");
    // Four items, one undone and three failed.
    EXPECT_EQ(undo.counts(), BatchRenameCore::ResultCountsV1(4, 1, 3, 0, 0));
    EXPECT_EQ(treeOf(root), (Tree{{"a.txt", "A"}, {"b-x.txt", "B edited"}, {"c-x.txt", "C"}, {"d-x.txt", "D"}, {"d.txt", "squatter"}}));
    expectNoContentLost(before, treeOf(root));
    // A partial undo leaves no state digest, and without it a redo is refused.
    EXPECT_FALSE(store->undoStateDigest(batch.request().requestID()));
}

// Each refusal must come as an undoUnavailable error and not as a partial result, and the tree is
// compared after each case, so a file moved before the refusal would show.
TEST_F(FileRenameUndoRedo, RefusesBeforeTouchingAnything) {
    file("a.txt", "A");
    FileRenameUndoRedoBatch batch = planAndExecute({"a.txt"});
    const Tree before = treeOf(root);
    const OperationRequestV1& request = batch.request();
    // Keeps the batch's request identifier and changes only the operation, so the prepared items
    // can be found and the operation is the reason to refuse.
    const OperationRequestV1 folderRequest(request.requestID(), request.entrypoint(), "rename-folder", request.selectionGrantIDs(),
                                           request.mode(), request.rulePipeline(), request.operationSpec(), std::nullopt,
                                           std::nullopt, std::nullopt, request.payloadDigest());
    const UUID otherRequest = UUID::random();
    // The reverse: the operation is right, but the store holds nothing under the new identifier.
    const OperationRequestV1 unknownRequest(otherRequest, request.entrypoint(), request.operation(), request.selectionGrantIDs(),
                                            request.mode(), request.rulePipeline(), request.operationSpec(), std::nullopt,
                                            std::nullopt, std::nullopt, request.payloadDigest());

    // Requests are held by pointer and must outlive the table; results are held by value because
    // most are built inside it.
    struct Case {
        const char* name;
        const OperationRequestV1* request;
        ResultEnvelopeV1 result;
    };
    // The second to fourth rows differ from a good result only in the journal reference: absent,
    // with another prefix, and with the right prefix but no UUID after it.
    const std::vector<Case> cases{
        {"another family", &folderRequest, batch.result},
        {"no journal", &request, executionResult(batch.plan(), std::nullopt)},
        {"not a journal", &request, executionResult(batch.plan(), "evidence:" + UUID::random().lowercaseString())},
        {"journal not an identifier", &request, executionResult(batch.plan(), "journal:nope")},
        {"nothing undo-eligible", &request, executionResult(batch.plan(), "journal:" + UUID::random().uuidString(), false)},
        {"no prepared items", &unknownRequest, batch.result},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The error names the request that was passed in, so the last case expects the unknown
        // identifier and not the batch's.
        EXPECT_EQ(undoError(*c.request, batch.plan(), c.result), Error::undoUnavailable(c.request->requestID()));
        EXPECT_EQ(treeOf(root), before);
    }
}

TEST_F(FileRenameUndoRedo, ItemWithoutSourceReferenceIsLeftOutAndTheOthersAreUndone) {
    file("a.txt", "A");
    file("b.txt", "B");
    const FileRenameUndoRedoBatch batch = planAndExecute({"a.txt", "b.txt"});
    std::vector<BatchPlanItemV1> items;
    for (const BatchPlanItemV1& item : batch.plan().items()) {
        JSONObject fields = item.additionalFields();
        // Without the source reference the undo has no old name to go back to. The other fields
        // and the item's eligibility are carried over unchanged.
        if (item.itemID() == "a.txt") fields.erase("source_reference");
        items.emplace_back(item.itemID(), item.eligibility(), std::move(fields));
    }
    const BatchPlanV1 plan = BatchRenameCore::BatchPlanDigestV1::makePlan(batch.request(), std::move(items));

    const ResultEnvelopeV1 undo = handler().undo(batch.request(), plan, batch.result);

    EXPECT_THAT(ids(undo), ElementsAre("b.txt"));
    // The item left out is absent from the envelope and does not count as a failure, so one undone
    // item is enough for succeeded while a-x.txt keeps its new name.
    EXPECT_EQ(undo.state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(treeOf(root), (Tree{{"a-x.txt", "A"}, {"b.txt", "B"}}));
}

TEST_F(FileRenameUndoRedo, CompleteUndoStaysCompleteWhenTheRestoredStateCannotBeCaptured) {
    file("a.txt", "A");
    const FileRenameUndoRedoBatch batch = planAndExecute({"a.txt"});
    // Set only after execution, and only for the old name. The check of a-x.txt still works and so
    // does the move, which reads through a held folder; what fails is reading the restored file by
    // its path.
    reader->failing.insert(root + "/a.txt");

    const ResultEnvelopeV1 undo = handler().undo(batch.request(), batch.plan(), batch.result);

    EXPECT_EQ(undo.state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(treeOf(root), (Tree{{"a.txt", "A"}}));
    // The files are back, so the undo stands, but with no digest of the restored state there is
    // nothing a redo could start from.
    EXPECT_FALSE(store->undoStateDigest(batch.request().requestID()));
    EXPECT_EQ(redoError(batch, undo), Error::redoUnavailable(batch.request().requestID()));
}

// For a copied item, undo means removing the copy from the destination, with the source left
// alone. The destination lies beside `root`, so each side can be checked as a tree of its own.
class FileRenameCopyUndo : public FileRenameUndoRedo {
protected:
    FileRenameCopyUndo() { makeFolder(destination); }
    // These two fields make the planner prepare items in copyToFolder mode, and execute() then
    // picks the copy branch from that mode.
    FileRenameUndoRedoBatch copyBatch(const std::vector<std::string>& names) {
        return planAndExecute(names, JSONObject{{"fileProcessingMode", "copy-to-folder"}, {"processingDestinationPath", destination}});
    }
    std::string destination = tmp / "dest";
};

TEST_F(FileRenameCopyUndo, RemovesOnlyTheVerifiedCopies) {
    file("a.txt", "A");
    file("b.txt", "B");
    file("c.txt", "C");
    const FileRenameUndoRedoBatch batch = copyBatch({"a.txt", "b.txt", "c.txt"});
    // This copy now holds text that exists nowhere else, so removing it would lose data.
    writeFile(destination + "/b-x.txt", "B edited after the copy");
    // The copy of c is swapped for a link to its source: the link must not lead the removal there.
    ASSERT_EQ(::unlink((destination + "/c-x.txt").c_str()), 0);
    // Followed, the link would lead to a file with the expected content "C"; judged by itself, it
    // is not the file that was recorded.
    ASSERT_EQ(::symlink((root + "/c.txt").c_str(), (destination + "/c-x.txt").c_str()), 0);
    const Tree sources = treeOf(root);

    const ResultEnvelopeV1 undo = handler().undo(batch.request(), batch.plan(), batch.result);

    EXPECT_EQ(codes(undo), (std::map<std::string, std::string>{
                               {"a.txt", "ok"}, {"b.txt", "content-changed"}, {"c.txt", "identity-changed"}}));
    EXPECT_EQ(treeOf(root), sources);
    EXPECT_EQ(treeOf(destination),
              (Tree{{"b-x.txt", "B edited after the copy"}, {"c-x.txt", "-> " + root + "/c.txt"}}));
}

// Calls the bridge directly, so the handler's own check cannot catch the change first. The bridge
// has to compare the file again when it applies the mutation.
TEST_F(FileRenameCopyUndo, BridgeChecksTheCopyItselfEvenWhenAuthorized) {
    file("a.txt", "A");
    const FileRenameUndoRedoBatch batch = copyBatch({"a.txt"});
    const UUID& requestID = batch.request().requestID();
    const auto prepared = *store->keptItem(requestID, "a.txt");
    const BatchPlanItemV1& planItem = batch.plan().items().front();
    // The bridge is addressed by the references in the plan item, while the test changes the file
    // through the path in the store's kept item.
    const std::string finalTarget = FileRenameRecoveryHandlerV1::stringField("final_target_reference", planItem, requestID);
    const std::string source = FileRenameRecoveryHandlerV1::stringField("source_reference", planItem, requestID);
    FileRenameUndoBridge bridge(handler().bridgeItems(requestID, batch.plan()), reader, Infrastructure::LinuxFileSystemCalls::shared(),
                                TestSupport::linuxRenameEffect(Infrastructure::LinuxFileSystemCalls::shared(), reader));
    // Taken while the copy is still intact. The same authorization serves both attempts below, so
    // it is out of date by the time each is applied.
    const auto authorized = *bridge.snapshot(finalTarget);
    const BatchRenameCore::UndoAuthorizationV1 authorization{
        UUID::random(), 0, "a.txt", authorized, BatchRenameCore::UndoMutationV1::renameMutation(finalTarget, source)};

    // Changed between the guard and the removal: refused with what was found, kept.
    const auto refusedState = [&] {
        try {
            bridge.apply(authorization);
        } catch (const BatchRenameCore::UndoApplicationRefusalV1& refusal) {
            return refusal.state;
        }
        // Reached only if the bridge did not refuse; `applied` then fails the caller's comparison.
        return BatchRenameCore::GuardedUndoItemStateV1::applied;
    };
    writeFile(prepared.targetURL, "changed in between");
    EXPECT_EQ(refusedState(), BatchRenameCore::GuardedUndoItemStateV1::contentChanged);
    // Replaced by a folder of the same name: refused, kept.
    ASSERT_EQ(::unlink(prepared.targetURL.c_str()), 0);
    makeFolder(prepared.targetURL);
    // The inner file has the content of the original copy and must survive as well, which the tree
    // check below confirms.
    writeFile(prepared.targetURL + "/inner", "A");
    EXPECT_EQ(refusedState(), BatchRenameCore::GuardedUndoItemStateV1::identityChanged);
    EXPECT_EQ(treeOf(destination), (Tree{{"a-x.txt", "<dir>"}, {"a-x.txt/inner", "A"}}));
    EXPECT_EQ(treeOf(root), (Tree{{"a.txt", "A"}}));
}

TEST_F(FileRenameUndoRedo, RedoPlansTheUndoneBatchAfresh) {
    file("a.txt", "A");
    file("b.txt", "B");
    const FileRenameUndoRedoBatch batch = planAndExecute({"a.txt", "b.txt"});
    const ResultEnvelopeV1 undo = handler().undo(batch.request(), batch.plan(), batch.result);
    const UUID redoID = UUID::random();
    const Tree before = treeOf(root);

    const AppOperationPreviewProjectionV1 redo = handler().makeFreshRedoPreview(batch.request(), batch.plan(), undo, redoID);

    EXPECT_EQ(treeOf(root), before); // planned, not executed
    const OperationRequestV1& request = redo.request;
    EXPECT_EQ(request.requestID(), redoID);
    EXPECT_EQ(request.redoOf(), batch.request().requestID());
    EXPECT_EQ(request.mode(), BatchRenameCore::OperationModeV1::preview);
    // The digest is derived from the batch's payload digest and the redo identifier, so the test
    // can compute the same value itself.
    EXPECT_EQ(request.payloadDigest(), FileRenameRecoveryHandlerV1::freshDigest(batch.request().payloadDigest(), redoID));
    // `spec` and `request` refer into `redo` and are read again at the end of the test. That works
    // because `redo` is const, so execute() receives a copy and leaves it whole.
    const JSONObject& spec = *request.operationSpec();
    EXPECT_EQ(*spec.at("redo_payload_digest").ifString(), request.payloadDigest().rawValue());
    EXPECT_EQ(*spec.at("redo_original_plan_digest").ifString(), batch.plan().planDigest().rawValue());
    // Nothing changed on disk since the undo, so the state observed now gives the digest that the
    // undo stored.
    EXPECT_EQ(*spec.at("redo_observed_state_digest").ifString(), store->undoStateDigest(batch.request().requestID())->rawValue());
    EXPECT_EQ(spec.at("redo_confirmation_required"), BatchRenameCore::JSONValue(true));
    EXPECT_NO_THROW(BatchRenameCore::BatchPlanDigestV1::verify(redo.plan, request));
    EXPECT_EQ(redo.previewNamesByItemID, (std::map<std::string, std::string>{{"a.txt", "a-x.txt"}, {"b.txt", "b-x.txt"}}));
    EXPECT_TRUE(store->item(redoID, "a.txt")); // the fresh plan is what executes next

    // A redo executed and undone in turn cannot be redone: its request holds the reserved fields.
    const FileRenameUndoRedoBatch redone = execute(redo);
    EXPECT_EQ(treeOf(root), (Tree{{"a-x.txt", "A"}, {"b-x.txt", "B"}}));
    const ResultEnvelopeV1 redoneUndo = handler().undo(redone.request(), redone.plan(), redone.result);
    ASSERT_EQ(redoneUndo.state(), ResultEnvelopeStateV1::succeeded);
    try {
        // The redo request already carries the redo_ fields in its spec, so a further redo would
        // have to write over them; it is refused with a lifecycle error of its own kind.
        handler().makeFreshRedoPreview(redone.request(), redone.plan(), redoneUndo, UUID::random());
        ADD_FAILURE() << "a redo of a redo was planned";
    } catch (const BatchRenameCore::RecoveryLifecycleErrorV1& error) {
        EXPECT_EQ(error.kind, BatchRenameCore::RecoveryLifecycleErrorV1::Case::reservedRedoField);
    }

    // Another identifier gives another payload digest; a file edited since the undo is observed.
    ASSERT_EQ(treeOf(root), before);
    // An edit after the undo does not block a redo. The redo plans afresh from what is there now,
    // and the observed state digest shows the difference.
    writeFile(root + "/b.txt", "B edited");
    const AppOperationPreviewProjectionV1 second = handler().makeFreshRedoPreview(batch.request(), batch.plan(), undo, UUID::random());
    EXPECT_NE(second.request.payloadDigest(), request.payloadDigest());
    EXPECT_NE(second.request.operationSpec()->at("redo_observed_state_digest"), spec.at("redo_observed_state_digest"));
}

TEST_F(FileRenameUndoRedo, RedoNeedsACompleteUndoInThisProcess) {
    file("a.txt", "A");
    file("b.txt", "B");
    const FileRenameUndoRedoBatch batch = planAndExecute({"a.txt", "b.txt"});
    const UUID id = batch.request().requestID();
    // The execution result says succeeded too, so its state alone does not open the way to a redo.
    EXPECT_EQ(redoError(batch, batch.result), Error::redoUnavailable(id)); // never undone: no state digest

    writeFile(root + "/b-x.txt", "edited");
    const ResultEnvelopeV1 partial = handler().undo(batch.request(), batch.plan(), batch.result);
    ASSERT_EQ(partial.state(), ResultEnvelopeStateV1::partial);
    // One file still carries its new name, so there is no complete earlier state to plan from.
    EXPECT_EQ(redoError(batch, partial), Error::redoUnavailable(id));
}

// An older batch's kept items set aside on a cold byte store.
class FileRenameSetAsideUndoRedo : public FileRenameUndoRedo {
protected:
    // What one run shows of its undos and its redo.
    struct Run {
        // Trees use keys relative to `root`, so runs made in different folders can be equal.
        Tree afterCompleteUndo;
        std::map<std::string, std::string> redoNames;
        std::vector<std::string> redoItemIDs;
        std::vector<std::string> partialIDs;
        std::map<std::string, std::string> partialCodes;
        ResultEnvelopeStateV1 partialState = ResultEnvelopeStateV1::succeeded;
        Tree afterPartialUndo;
        // Compares each field, so a field added to Run later takes part in the comparison without
        // further work.
        friend bool operator==(const Run&, const Run&) = default;
    };

    // Two batches, each set aside after it ran when `setAside`: the first undone completely, set
    // aside again, then redone; the second undone with one file changed since.
    Run run(const std::string& folder, bool setAside) {
        // Each run gets its own folder, so files left by one run cannot get into the trees of the
        // next.
        root = tmp / folder;
        makeFolder(root);
        Run out;
        file("a.txt", "A");
        file("b.txt", "B");
        const FileRenameUndoRedoBatch first = planAndExecute({"a.txt", "b.txt"});
        if (setAside) store->setAside(first.request().requestID());
        const ResultEnvelopeV1 undo = handler().undo(first.request(), first.plan(), first.result);
        EXPECT_EQ(undo.state(), ResultEnvelopeStateV1::succeeded);
        out.afterCompleteUndo = treeOf(root);
        // The undo has just read the items back; setting them aside again makes the redo read them
        // from the cold store as well.
        if (setAside) store->setAside(first.request().requestID());
        const AppOperationPreviewProjectionV1 redo = handler().makeFreshRedoPreview(first.request(), first.plan(), undo, UUID::random());
        out.redoNames = redo.previewNamesByItemID;
        for (const BatchPlanItemV1& item : redo.plan.items()) out.redoItemIDs.push_back(item.itemID());

        // Created after the first tree was taken, which therefore shows only a and b. The redo was
        // planned but not executed, so a.txt and b.txt keep their old names through the second
        // undo.
        file("c.txt", "C");
        file("d.txt", "D");
        const FileRenameUndoRedoBatch second = planAndExecute({"c.txt", "d.txt"});
        if (setAside) store->setAside(second.request().requestID());
        // Edited after the items were set aside, so the change can be noticed only if the records
        // read back still describe the file as it was executed.
        writeFile(root + "/d-x.txt", "D edited");
        const ResultEnvelopeV1 partial = handler().undo(second.request(), second.plan(), second.result);
        out.partialIDs = ids(partial);
        out.partialCodes = codes(partial);
        out.partialState = partial.state();
        out.afterPartialUndo = treeOf(root);
        return out;
    }

    std::shared_ptr<TestSupport::InMemoryColdByteStore> cold = std::make_shared<TestSupport::InMemoryColdByteStore>();
};

TEST_F(FileRenameSetAsideUndoRedo, UndoAndRedoDoExactlyWhatTheyDoWithTheItemsInMemory) {
    const Run inMemory = run("in-memory", false);
    // Replaced after the first run, which used a store without cold storage. Handlers and planners
    // take the member when they are built, so the second run uses the new one throughout.
    store = std::make_shared<FileRenamePreparedItemStoreV1>(cold);

    const Run setAside = run("set-aside", true);

    EXPECT_EQ(setAside, inMemory);
    // Equality alone would also hold if both runs went wrong in the same way, so the expected
    // values are checked once as well.
    EXPECT_EQ(inMemory.partialCodes, (std::map<std::string, std::string>{{"c.txt", "ok"}, {"d.txt", "content-changed"}}));
    EXPECT_EQ(inMemory.redoNames, (std::map<std::string, std::string>{{"a.txt", "a-x.txt"}, {"b.txt", "b-x.txt"}}));
    // Two batches, although setAside was called three times: the first batch was set aside twice.
    EXPECT_EQ(cold->kept, 2);
    EXPECT_EQ(cold->reads, 3); // once by each undo and once by the redo, whatever the items read
}

// Kept items that cannot be read back refuse the undo and the redo as for a batch whose items were
// released, before any file is looked at or touched.
TEST_F(FileRenameSetAsideUndoRedo, UnreadableItemsRefuseUndoAndRedoBeforeTouchingAnything) {
    store = std::make_shared<FileRenamePreparedItemStoreV1>(cold);
    file("a.txt", "A");
    const FileRenameUndoRedoBatch undone = planAndExecute({"a.txt"});
    // Completed while reads still work, so a redo of this batch would be possible and only the
    // failing read can refuse it.
    const ResultEnvelopeV1 undo = handler().undo(undone.request(), undone.plan(), undone.result);
    ASSERT_EQ(undo.state(), ResultEnvelopeStateV1::succeeded);
    file("b.txt", "B");
    const FileRenameUndoRedoBatch executed = planAndExecute({"b.txt"});
    store->setAside(undone.request().requestID());
    store->setAside(executed.request().requestID());
    // Switched on after both batches are set aside, so it is their reading back that fails.
    cold->failReads = true;
    const Tree before = treeOf(root);
    // Planning and execution have already used the reader, so the count is compared with this
    // figure and not with zero.
    const int identityReads = reader->calls();
    Testing::FakeFileSystemCalls calls;
    // Both the handler and its rename effect use the logging calls, so an empty log shows that
    // neither looked at or moved a file.
    FileRenameRecoveryHandlerV1 watched(store, planner(), reader, calls, TestSupport::linuxRenameEffect(calls, reader));

    try {
        watched.undo(executed.request(), executed.plan(), executed.result);
        ADD_FAILURE() << "the undo ran";
    } catch (const Error& error) {
        EXPECT_EQ(error, Error::undoUnavailable(executed.request().requestID()));
    }
    try {
        watched.makeFreshRedoPreview(undone.request(), undone.plan(), undo, UUID::random());
        ADD_FAILURE() << "the redo was planned";
    } catch (const Error& error) {
        EXPECT_EQ(error, Error::redoUnavailable(undone.request().requestID()));
    }

    EXPECT_EQ(treeOf(root), before);
    EXPECT_THAT(calls.log(), ::testing::IsEmpty());
    EXPECT_EQ(reader->calls(), identityReads);
    // One attempt for the undo and one for the redo; failed reads are counted and not repeated.
    EXPECT_EQ(cold->reads, 2);
}

// Every call the undo makes through the calls (looking at each file, reading it for its digest,
// and for a copy taking it aside, proving and removing it) fails in turn, one run per failing
// call. Each run reports the failed file as not undone and the others as undone, loses and
// overwrites nothing, and leaves every file where its reported state says: an undone file under
// its old name (its copy gone), a file not undone under its new name (its copy still there, or
// what was not yet removed of it under the hidden name the removal took it aside to).
struct UndoFaultCase {
    // Becomes the last part of the test's name, so it may hold only characters that googletest
    // accepts there.
    const char* name;
    bool copy;
};

class FileRenameUndoFault : public FileRenameUndoRedo, public ::testing::WithParamInterface<UndoFaultCase> {};

TEST_P(FileRenameUndoFault, AFailureAtEachCallLeavesEveryFileWhereItsReportedStateSays) {
    const bool copy = GetParam().copy;
    // Gathers the name of the call that failed in each run, so the end of the test can prove which
    // kinds were reached.
    std::set<std::string> failedCalls;
    forEachFailingCall<Testing::FakeFileSystemCalls>(EIO, [&](Testing::FakeFileSystemCalls& calls, int n) {
        // `n` is the position of the call that fails. Each run needs new folders, because an
        // earlier failure may have left a file under its new name or set aside.
        root = tmp / ("run" + std::to_string(n));
        const std::string destination = root + "-dest";
        makeFolder(root);
        makeFolder(destination);
        // The two contents differ from each other, so one that is lost cannot be made up for by
        // the other in the content check.
        const std::map<std::string, std::string> contents{{"a", "A" + std::to_string(n)},
                                                          {"b", std::string(200'000, 'b') + std::to_string(n)}};
        for (const auto& [stem, content] : contents) file(stem + ".txt", content);
        const Tree sources = treeOf(root);
        // Planned and executed with the real calls. Only the handler below is given the failing
        // ones, so a fault strikes the undo and not the preparation.
        const FileRenameUndoRedoBatch batch =
            planAndExecute({"a.txt", "b.txt"}, copy ? std::optional<JSONObject>(JSONObject{{"fileProcessingMode", "copy-to-folder"},
                                                                                           {"processingDestinationPath", destination}})
                                                    : std::nullopt);

        const ResultEnvelopeV1 undo =
            FileRenameRecoveryHandlerV1(store, planner(), reader, calls, TestSupport::linuxRenameEffect(calls, reader)).undo(batch.request(), batch.plan(), batch.result);
        // Guarded because in a run without a failure the log may have no entry at `n`, and at()
        // would throw.
        if (calls.failures() > 0) failedCalls.insert(calls.log().at(static_cast<std::size_t>(n)));

        const Tree here = treeOf(root);
        const Tree there = treeOf(destination);
        // Files from both folders are pooled before contents are counted; the "dest/" prefix keeps
        // equal names from replacing one another.
        Tree both = here;
        for (const auto& [name, content] : there) both["dest/" + name] = content;
        expectNoContentLost(sources, both);
        if (copy) {
            EXPECT_EQ(here, sources) << "the sources of a copy are never touched";
        }
        int undone = 0;
        for (const auto& [itemID, code] : codes(undo)) {
            // Works because the stems are single letters: "a.txt" gives "a", and so the new name
            // "a-x.txt".
            const std::string stem = itemID.substr(0, 1);
            const std::string content = contents.at(stem);
            const std::string renamed = stem + "-x.txt";
            SCOPED_TRACE(itemID + " " + code);
            if (code == "ok") {
                ++undone;
                EXPECT_EQ(here.count(itemID), 1u);
                // Checked where the new name was made: in the destination for a copy, in the root
                // for a rename. Leaving the file under both names would not count as undone.
                EXPECT_EQ(copy ? there.count(renamed) : here.count(renamed), 0u);
                continue;
            }
            // An injected failure must be reported as one. A "changed" or "missing" code would
            // blame the file for a call that failed.
            EXPECT_TRUE(code == "inspection-failed" || code == "adapter-failed") << "reported as " << code;
            if (!copy) {
                EXPECT_EQ(here.count(itemID), 0u);
                EXPECT_EQ(here.at(renamed), content);
                continue;
            }
            // The copy, or for a removal that failed part way what is left of it, aside.
            bool found = there.contains(renamed) && there.at(renamed) == content;
            for (const auto& [name, leftContent] : there) {
                found = found || name.starts_with(VerifiedCopyRemovalV1::asidePrefix);
            }
            EXPECT_TRUE(found) << "a copy not removed stays where it was";
        }
        // The undo finished before reaching the call chosen to fail. This run must therefore be a
        // complete undo, and the checks for a partial one below do not apply.
        if (calls.failures() == 0) {
            EXPECT_EQ(undone, 2);
            EXPECT_EQ(here, sources);
            EXPECT_TRUE(there.empty());
            return;
        }
        EXPECT_GE(undone, 1) << "one failing call fails one file at most";
    }, 400);
    // Guards the test itself: if the undo stopped going through these calls, no fault would reach
    // it and the loop above could pass without testing anything. Renaming aside and unlinking are
    // demanded only for copies.
    EXPECT_TRUE(failedCalls.contains("statAt"));
    EXPECT_TRUE(failedCalls.contains("read"));
    if (copy) {
        EXPECT_TRUE(failedCalls.contains("renameAt2") && failedCalls.contains("unlinkAt"));
    }
}

// Runs the whole sweep once for each mode, with the case's name as the suffix of the test.
INSTANTIATE_TEST_SUITE_P(Modes, FileRenameUndoFault,
                         ::testing::Values(UndoFaultCase{"InPlace", false}, UndoFaultCase{"CopyToFolder", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace LQBatchRename
