// The folder rename executor on real folders: the two passes, nesting, swaps, validation, what
// every failing step leaves behind (on disk, in the journal, in the result), and the move back
// from a staging name after a failed batch.

#include "Infrastructure/FileSystem/FolderRenameExecutor.h"

#include "support/FakeVolumeCapabilityProbe.h"
#include "tests/Infrastructure/FileSystem/FolderRenameHarness.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace LQBatchRename::Infrastructure {
namespace {

using BatchRenameCore::JournalEventKindV1;
using BatchRenameCore::RenameDiagnosticEventV1;
using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using BatchRenameCore::UUID;
using BatchRenameCore::Fakes::StoreFailure;
using Code = FolderRenameFailureCode;
using ItemState = FolderRenameItemState;
using Testing::FakeVolumeCapabilityProbe;
using Testing::FolderRenameHarness;
using Testing::readFile;

// Baseline that probeWith copies and then changes, so a table case differs from a writable,
// case-sensitive volume just in the field it sets.
VolumeCapabilities writableCaseSensitive() {
    VolumeCapabilities c;
    c.isReadOnly = false;
    c.isCaseSensitive = true;
    c.unicodeComparison = UnicodeComparisonForm::canonicalComposition;
    c.sameVolumeRename = CapabilityStatus::supported;
    return c;
}

// Flattens each event to its stage name, followed by a space and the error code when there is one,
// for example "folder-rename-commit-failed journal-failure". Outcome and item ID are dropped, so
// tests that care about those read the events themselves.
std::vector<std::string> stagesOf(const std::vector<RenameDiagnosticEventV1>& events) {
    std::vector<std::string> out;
    for (const auto& event : events) {
        std::string line(BatchRenameCore::rawValue(event.stage()));
        if (event.errorCode()) line += " " + event.errorCode()->rawValue();
        out.push_back(std::move(line));
    }
    return out;
}

// Matches whole lines, not parts of them: "item-failed folder-0-stage" does not match "item-failed
// folder-0-stage permission-denied", so callers must spell out the error code too.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A folder that stands where a planned one was; it must be left alone.
void decoy(const std::string& path) {
    // The marker text tells folders apart after they have moved. A folder made by the harness
    // carries its original relative path as its marker, so reading "decoy" proves that this
    // replacement is the folder at the path.
    Testing::makeFolder(path);
    Testing::writeFile(path + "/" + Testing::kMarker, "decoy");
}

// Runs `action` just before the `n`-th (0-based) later call of `operation`.
void beforeCall(Testing::FakeFileSystemCalls& calls, const std::string& operation, int n, std::function<void()> action) {
    // Counts down by re-arming: with n = 2 the first call arms for n = 1, the second for n = 0,
    // and the third runs the action. A negative n would keep re-arming and the action would not
    // run.
    if (n == 0) {
        calls.beforeNext(operation, std::move(action));
        return;
    }
    // The lambda is mutable because it moves the stored action onward into the next hook. It holds
    // calls by reference, so the fake must outlive every armed hook.
    calls.beforeNext(operation, [&calls, operation, n, action = std::move(action)]() mutable {
        beforeCall(calls, operation, n - 1, std::move(action));
    });
}

// Fails the `n`-th later call of `operation` with `error`.
void failCall(Testing::FakeFileSystemCalls& calls, const std::string& operation, int n, int error) {
    // The index given to failAt is read inside the hook, when the wanted call is about to happen.
    // Read at arming time it would be too early, since other file system calls may come in between
    // and shift the count.
    beforeCall(calls, operation, n, [&calls, error] { calls.failAt(calls.calls(), error); });
}

// --- the passes ------------------------------------------------------------------------------

TEST(FolderRenameExecutor, RenamesThroughAStagingNameThenTheFinalName) {
    FolderRenameHarness h;
    h.folder("A");
    const FolderRenameIntent a = h.intent("a", "A", "B");
    std::vector<std::string> atFinalMove;
    // With one folder in the batch, renameAt2 call 0 is the staging move and call 1 the final
    // move. The hook therefore records which names exist between the two passes.
    beforeCall(h.calls(), "renameAt2", 1, [&] {
        for (const std::string& name : std::vector<std::string>{"A", "B", h.stagingName(0)}) {
            if (Testing::exists(h.path(name))) atFinalMove.push_back(name);
        }
    });

    const FolderRenameBatchResult result = h.run({a});

    // The whole result is compared at once, so the batch state, the item's new name, the missing
    // failure code and the journal reference must all fit.
    EXPECT_EQ(result, (FolderRenameBatchResult{FolderRenameBatchState::succeeded,
                                               {{"a", ItemState::committed, "B", std::nullopt}},
                                               "journal:" + h.context().journalID.lowercaseString()}));
    // Between the passes the folder must be at its staging name alone: the old name is already
    // free and the new one is not yet taken.
    EXPECT_EQ(atFinalMove, std::vector<std::string>{h.stagingName(0)});
    // The order matters for recovery: the staging name is registered before the first move can
    // create it, and each move has its prepared and executing records before it and its committed
    // record after it. The positions in this list also serve as indexes for the checks below and
    // for the store calls that other tests fail.
    EXPECT_EQ(h.recordSummary(), (std::vector<std::string>{
                                     "journal-created",
                                     "artifact-registered " + h.stagingName(0),
                                     "item-prepared folder-0-stage",
                                     "item-executing folder-0-stage",
                                     "item-committed folder-0-stage",
                                     "item-prepared folder-0-final",
                                     "item-executing folder-0-final",
                                     "item-committed folder-0-final",
                                     "journal-finished succeeded",
                                 }));
    const auto records = h.records();
    // Each record is stamped one millisecond after the one before it: the first gets 1000 and the
    // ninth 1008.
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i].event.timestampMilliseconds, 1000 + static_cast<std::int64_t>(i));
    // Record 2 prepares the staging move, 5 prepares the final move, 1 registers the staging
    // artifact and 7 commits the final move. A change in the record order would shift these
    // indexes.
    EXPECT_EQ(records[2].event.item->sourceReference, "source-0-stage");
    EXPECT_EQ(records[5].event.item->targetReference, "target-0-final");
    EXPECT_EQ(records[5].event.item->finalTargetReference, "final-0");
    EXPECT_EQ(records[1].event.artifact->artifactID, "stage-" + h.context().journalID.lowercaseString() + "-0");
    // The identity recorded after the final move equals the one expected at the start, which shows
    // that the same folder object was moved rather than recreated under the new name.
    EXPECT_EQ(*records[7].event.finalIdentity, a.expectedIdentity.resource->rawValue());
    EXPECT_EQ(stagesOf(h.events()), (std::vector<std::string>{"folder-rename-stage-started", "folder-rename-stage-completed",
                                                              "folder-rename-commit-started",
                                                              "folder-rename-commit-completed"}));
    h.expectInvariants();
}

// A and B trade names while X, Y and Z rotate. No order of direct renames could do this, because
// each target is still occupied by another folder of the batch. The staging pass empties all five
// names before the final pass fills them.
TEST(FolderRenameExecutor, SwapsAndRotatesSiblingNames) {
    FolderRenameHarness h;
    for (const char* name : {"A", "B", "X", "Y", "Z"}) h.folder(name);
    const FolderRenameBatchResult result = h.run({h.intent("a", "A", "B"), h.intent("b", "B", "A"), h.intent("x", "X", "Y"),
                                                  h.intent("y", "Y", "Z"), h.intent("z", "Z", "X")});
    EXPECT_EQ(result.state, FolderRenameBatchState::succeeded);
    // Each marker holds the folder's original name, so B must contain "A", and X must contain "Z"
    // because z was renamed from Z to X.
    EXPECT_EQ(readFile(h.path("B/.marker")), "A");
    EXPECT_EQ(readFile(h.path("A/.marker")), "B");
    EXPECT_EQ(readFile(h.path("X/.marker")), "Z");
    h.expectInvariants();
}

// The intents are given child first, while the moves must run parent first. Once A has its staging
// name, the path A/B/C no longer resolves, so the later moves cannot depend on the original paths.
TEST(FolderRenameExecutor, RenamesNestedFoldersParentsFirstAndReportsInInputOrder) {
    FolderRenameHarness h;
    h.folder("A");
    h.folder("A/B");
    h.folder("A/B/C");
    const FolderRenameBatchResult result =
        h.run({h.intent("c", "A/B/C", "C2", "b"), h.intent("b", "A/B", "B2", "a"), h.intent("a", "A", "A2")});

    ASSERT_EQ(result.state, FolderRenameBatchState::succeeded);
    // Results keep the input order, so item 0 is the deepest folder c although it is moved last in
    // each pass.
    EXPECT_EQ(result.items[0], (FolderRenameItemResult{"c", ItemState::committed, "C2", std::nullopt}));
    EXPECT_EQ(result.items[2].itemID, "a");
    EXPECT_EQ(readFile(h.path("A2/B2/C2/.marker")), "A/B/C");
    // Step names use the input index, not the order of execution: folder-2 is a, the outermost
    // folder. Both passes run 2, 1, 0, and all staging moves are prepared before the first final
    // move.
    std::vector<std::string> prepared;
    // The 14 characters cut off are "item-prepared" plus the space after it, which leaves just the
    // step name.
    for (const std::string& line : h.recordSummary())
        if (line.starts_with("item-prepared")) prepared.push_back(line.substr(14));
    EXPECT_EQ(prepared, (std::vector<std::string>{"folder-2-stage", "folder-1-stage", "folder-0-stage", "folder-2-final",
                                                  "folder-1-final", "folder-0-final"}));
    h.expectInvariants();
}

// An intent whose desired name equals the current one is reported as unchanged. It gets no
// artifact and no item records, but the batch still opens and finishes a journal.
TEST(FolderRenameExecutor, LeavesFoldersThatHaveTheirNamesAloneWithoutJournalingThem) {
    FolderRenameHarness h;
    h.folder("same");
    h.folder("other");
    const FolderRenameBatchResult result = h.run({h.intent("s", "same", "same"), h.intent("o", "other", "other")});
    // The reference is taken from the result itself, so this comparison covers the state and the
    // items and leaves the reference open.
    EXPECT_EQ(result, (FolderRenameBatchResult{FolderRenameBatchState::succeeded,
                                               {{"s", ItemState::unchanged, "same", std::nullopt},
                                                {"o", ItemState::unchanged, "other", std::nullopt}},
                                               result.journalRef}));
    EXPECT_EQ(h.recordSummary(), (std::vector<std::string>{"journal-created", "journal-finished succeeded"}));
    for (const std::string& call : h.calls().log()) EXPECT_NE(call, "renameAt2");

    // An empty batch is a success, not a rejection, and it too leaves a journal with a beginning
    // and an end.
    FolderRenameHarness empty;
    const FolderRenameBatchResult none = empty.run({});
    EXPECT_EQ(none.state, FolderRenameBatchState::succeeded);
    EXPECT_TRUE(none.items.empty());
    EXPECT_EQ(empty.recordSummary(), (std::vector<std::string>{"journal-created", "journal-finished succeeded"}));
}

// A name in another Unicode form is another name on disk: the folder moves to it, whatever form
// the volume compares names in (the probe only decides which desired names collide).
TEST(FolderRenameExecutor, RenamesAFolderWhoseNameDiffersOnlyInUnicodeForm) {
    // Both strings display as the same word. The first ends in a plain e followed by the combining
    // acute accent U+0301, six bytes in all; the second ends in the single character U+00E9, five
    // bytes in all.
    const std::string decomposed = "cafe\xcc\x81";
    const std::string composed = "caf\xc3\xa9";
    // The first round passes no probe and the second a case-insensitive one. The outcome must be
    // the same, so deciding whether a name is unchanged must not use the volume's comparison rule.
    for (const auto& probe : {std::shared_ptr<const VolumeCapabilityProbing>{},
                              std::shared_ptr<const VolumeCapabilityProbing>{std::make_shared<FakeVolumeCapabilityProbe>(
                                  FakeVolumeCapabilityProbe::caseInsensitive())}}) {
        FolderRenameHarness h(probe);
        h.folder(decomposed);
        h.folder("same");
        const FolderRenameBatchResult result =
            h.run({h.intent("e", decomposed, composed), h.intent("s", "same", "same")});
        EXPECT_EQ(result, (FolderRenameBatchResult{FolderRenameBatchState::succeeded,
                                                   {{"e", ItemState::committed, composed, std::nullopt},
                                                    {"s", ItemState::unchanged, "same", std::nullopt}},
                                                   result.journalRef}));
        // The two forms are separate directory entries here, so finding the composed name and
        // missing the decomposed one proves that a real rename took place.
        EXPECT_TRUE(Testing::exists(h.path(composed)));
        EXPECT_FALSE(Testing::exists(h.path(decomposed)));
        h.expectInvariants();
    }
}

TEST(FolderRenameExecutor, ActsThroughTheFoldersHeldSinceValidation) {
    // The folder holding the intent is moved away after validation and a decoy takes its path:
    // the rename happens in the folder that was validated, and the decoy is never touched.
    FolderRenameHarness h;
    h.folder("P");
    h.folder("P/B");
    const FolderRenameIntent b = h.intent("b", "P/B", "B2");
    // Store call 0 begins the journal, which happens after validation. Call 1 registers the
    // staging artifact, so the swap falls between validation and the first move.
    h.store().setHook([&](std::size_t call) {
        if (call != 1) return;
        // A failed ASSERT leaves just this lambda, not the test; the marker checks after the run
        // would then report the missing swap.
        ASSERT_EQ(::rename(h.path("P").c_str(), h.path("P-moved").c_str()), 0);
        decoy(h.path("P"));
        decoy(h.path("P/B"));
    });
    const FolderRenameBatchResult result = h.run({b});
    EXPECT_EQ(result.state, FolderRenameBatchState::succeeded);
    // The old path now leads to the decoy. Had the executor resolved P/B again, it would have
    // renamed the decoy or refused the batch; the marker "P/B" under P-moved shows that it worked
    // in the original parent.
    EXPECT_EQ(readFile(h.path("P-moved/B2/.marker")), "P/B");
    EXPECT_EQ(readFile(h.path("P/B/.marker")), "decoy") << "the decoy was not left alone";
    EXPECT_FALSE(Testing::exists(h.path("P/B2")));
}

// Two batches run on the same executor, each with its own journal. Times must keep rising from one
// batch to the next, even when the second context claims an earlier creation time.
TEST(FolderRenameExecutor, JournalTimesNeverRepeatAcrossBatches) {
    FolderRenameHarness h;
    h.folder("A");
    h.folder("C");
    ASSERT_EQ(h.run({h.intent("a", "A", "B")}).state, FolderRenameBatchState::succeeded);
    const std::int64_t lastOfFirst = h.records().back().event.timestampMilliseconds;

    // The first batch has the same shape as the nine-record run above, so its last time is 1008.
    // The second context says 10, yet its first record must come after 1008, which means the
    // context's time cannot simply be taken over.
    FolderRenameJournalContext earlier = h.context();
    earlier.journalID = UUID::random();
    earlier.createdAtMilliseconds = 10;
    // A store of its own keeps the second batch's records separate, so the loop below compares its
    // first record directly with the last one of the first batch.
    auto store = std::make_shared<BatchRenameCore::Fakes::InMemoryJournalStore>();
    const auto second = h.executor().execute({h.intent("c", "C", "D", std::nullopt, false)}, earlier, store);
    ASSERT_EQ(second.state, FolderRenameBatchState::succeeded);
    std::int64_t previous = lastOfFirst;
    for (const auto& record : store->durableRecords()) {
        EXPECT_GT(record.event.timestampMilliseconds, previous);
        previous = record.event.timestampMilliseconds;
    }
}

// --- validation ------------------------------------------------------------------------------

struct RejectionCase {
    // Becomes the suffix of the generated test name, so it must be unique in the table and use
    // letters, digits or underscores.
    const char* name;
    // Builds the folders and the batch; answers the item the failure must name ("" for none).
    std::function<std::vector<FolderRenameIntent>(FolderRenameHarness&)> batch;
    std::optional<Code> code; // absent: every item not started
    // Compared just when a code is present. That is why an empty string can mean the item with an
    // empty ID in one case and no item at all in another.
    std::string namedItem;
    std::shared_ptr<const VolumeCapabilityProbing> probe = nullptr;
};

class FolderRenameRejection : public ::testing::TestWithParam<RejectionCase> {};

// Each table row builds its folders and intents, runs the batch and expects a rejection with no
// trace: no journal, no rename and a single diagnostic event. Validation must therefore cover the
// whole batch before the first side effect.
TEST_P(FolderRenameRejection, RefusesTheBatchBeforeTouchingAnything) {
    const RejectionCase& c = GetParam();
    FolderRenameHarness h(c.probe);
    const std::vector<FolderRenameIntent> intents = c.batch(h);
    const FolderRenameBatchResult result = h.run(intents);

    EXPECT_EQ(result.state, FolderRenameBatchState::rejected);
    EXPECT_FALSE(result.journalRef);
    EXPECT_EQ(h.store().callCount(), 0u) << "a journal was begun";
    for (const std::string& call : h.calls().log()) EXPECT_NE(call, "renameAt2");
    for (const FolderRenameItemResult& item : result.items) {
        // The match is by ID, not by position. In the RepeatedItemID case both items are called
        // "a", so both are expected to carry the failure, while in other cases the innocent items
        // stay not started.
        const bool named = c.code && item.itemID == c.namedItem;
        EXPECT_EQ(item.state, named ? ItemState::recoveryRequired : ItemState::notStarted) << item.itemID;
        EXPECT_EQ(item.failureCode, named ? c.code : std::nullopt) << item.itemID;
    }
    const auto events = h.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].stage(), RenameDiagnosticStageV1::folderRenameStageFailed);
    EXPECT_EQ(events[0].outcome(), RenameDiagnosticOutcomeV1::rejected);
    // Without a code the items carry no failure, but the event still needs a reason and reports
    // capability-limited.
    EXPECT_EQ(events[0].errorCode()->rawValue(), BatchRenameCore::rawValue(c.code.value_or(Code::capabilityLimited)));
    // This holds for EmptyItemID as well: the event must carry the empty ID as a value instead of
    // treating it as absent.
    EXPECT_EQ(events[0].itemID().has_value(), c.code.has_value());
}

// Builds a probe from the baseline after applying one change. A nonzero failWith is an errno value
// handed to the fake so that probing itself fails; 0 leaves it working.
std::shared_ptr<const VolumeCapabilityProbing> probeWith(const std::function<void(VolumeCapabilities&)>& change,
                                                         int failWith = 0) {
    VolumeCapabilities c = writableCaseSensitive();
    change(c);
    return std::make_shared<FakeVolumeCapabilityProbe>(c, failWith);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FolderRenameRejection,
    ::testing::Values(
        RejectionCase{"HiddenName",
                      [](FolderRenameHarness& h) {
                          h.folder("A");
                          h.folder("B");
                          // The leading dot makes the new name a hidden one. Intent a is valid,
                          // yet it is not carried out, because one bad item rejects the whole
                          // batch.
                          return std::vector{h.intent("a", "A", "A2"), h.intent("b", "B", ".B")};
                      },
                      Code::invalidName, "b"},
        RejectionCase{"RepeatedItemID",
                      [](FolderRenameHarness& h) {
                          h.folder("A");
                          h.folder("B");
                          return std::vector{h.intent("a", "A", "A2"), h.intent("a", "B", "B2", std::nullopt, false)};
                      },
                      Code::duplicateItemID, "a"},
        RejectionCase{"EmptyItemID",
                      [](FolderRenameHarness& h) {
                          h.folder("A");
                          // An empty ID shares the code for repeated IDs, as neither can identify
                          // one item of the batch.
                          return std::vector{h.intent("", "A", "A2")};
                      },
                      Code::duplicateItemID, ""},
        RejectionCase{"NotAFolder",
                      [](FolderRenameHarness& h) {
                          h.folder("A");
                          FolderRenameIntent a = h.intent("a", "A", "A2");
                          // The object on disk is a real folder; the kind is changed in the intent
                          // alone, so the declared kind is enough for a refusal.
                          a.expectedIdentity.kind = FileObjectKind::file;
                          return std::vector{a};
                      },
                      Code::invalidObjectKind, "a"},
        RejectionCase{"FolderReplaced",
                      [](FolderRenameHarness& h) {
                          h.folder("A");
                          // The intent captures the identity of the original folder, so it must be
                          // built before the swap below. Built afterwards, it would describe the
                          // newcomer and the batch would be valid.
                          FolderRenameIntent a = h.intent("a", "A", "A2", std::nullopt, false);
                          ::rename(h.path("A").c_str(), h.path("A-old").c_str());
                          h.outsider("A");
                          return std::vector{a};
                      },
                      Code::identityChanged, "a"},
        RejectionCase{"FolderGone",
                      [](FolderRenameHarness& h) {
                          h.folder("A");
                          FolderRenameIntent a = h.intent("a", "A", "A2", std::nullopt, false);
                          ::rename(h.path("A").c_str(), h.path("A-old").c_str());
                          // With nothing at the path there is no identity to compare. This gives
                          // identityUnverifiable, unlike the case above, where another folder is
                          // found and the answer is identityChanged.
                          return std::vector{a};
                      },
                      Code::identityUnverifiable, "a"},
        RejectionCase{"ParentNotInBatch",
                      [](FolderRenameHarness& h) {
                          h.folder("A");
                          h.folder("A/B");
                          // The declared parent "zz" matches no item. The child is named in the
                          // failure, since its declaration is the one that cannot be resolved.
                          return std::vector{h.intent("a", "A", "A2"), h.intent("b", "A/B", "B2", "zz")};
                      },
                      Code::missingParent, "b"},
        RejectionCase{"ParentsNameEachOther",
                      [](FolderRenameHarness& h) {
                          h.folder("A");
                          h.folder("A/B");
                          // Following parents from a leads to b and back to a, so no parent-first
                          // order exists. The first item in input order is named.
                          return std::vector{h.intent("a", "A", "A2", "b"), h.intent("b", "A/B", "B2", "a")};
                      },
                      Code::cyclicHierarchy, "a"},
        RejectionCase{"ChildNotInItsDeclaredParent",
                      [](FolderRenameHarness& h) {
                          h.folder("A");
                          h.folder("X");
                          h.folder("X/C");
                          // The parent a is in the batch, but C really lies in X. The declared
                          // hierarchy is checked against the disk and not just for consistency
                          // within the batch.
                          return std::vector{h.intent("a", "A", "A2"), h.intent("c", "X/C", "C2", "a")};
                      },
                      Code::hierarchyChanged, "c"},
        RejectionCase{"SameTargetTwice",
                      [](FolderRenameHarness& h) {
                          h.folder("A");
                          h.folder("B");
                          // The first intent to claim a name keeps it and the later one is named
                          // as the duplicate.
                          return std::vector{h.intent("a", "A", "T"), h.intent("b", "B", "T")};
                      },
                      Code::duplicateTarget, "b"},
        RejectionCase{"SameTargetInAnotherCaseOnACaseInsensitiveVolume",
                      [](FolderRenameHarness& h) {
                          h.folder("A");
                          h.folder("B");
                          // The bytes differ, but the probe reports a volume that ignores case, so
                          // both names would land on the same entry.
                          return std::vector{h.intent("a", "A", "Target"), h.intent("b", "B", "tARGET")};
                      },
                      Code::duplicateTarget, "b",
                      std::make_shared<FakeVolumeCapabilityProbe>(FakeVolumeCapabilityProbe::caseInsensitive())},
        RejectionCase{"SameTargetInAnotherUnicodeFormInACasefoldedFolder",
                      [](FolderRenameHarness& h) {
                          h.folder("A");
                          h.folder("B");
                          // These names differ in case and in Unicode form: the first ends in a
                          // composed small letter, the second in a capital E with a combining
                          // accent. They match when both differences are folded away; handling one
                          // alone would miss the collision.
                          return std::vector{h.intent("a", "A", "caf\xc3\xa9"), h.intent("b", "B", "CAFE\xcc\x81")};
                      },
                      Code::duplicateTarget, "b",
                      std::make_shared<FakeVolumeCapabilityProbe>(FakeVolumeCapabilityProbe::caseInsensitive())},
        RejectionCase{"ReadOnlyVolume",
                      [](FolderRenameHarness& h) {
                          h.folder("A");
                          return std::vector{h.intent("a", "A", "A2")};
                      },
                      Code::readOnlyVolume, "a", probeWith([](VolumeCapabilities& c) { c.isReadOnly = true; })},
        RejectionCase{"ReadOnlyStateUnknown",
                      [](FolderRenameHarness& h) {
                          h.folder("A");
                          // An absent read-only flag is not taken as writable. The batch is
                          // refused with a different code from the one for a volume known to be
                          // read-only.
                          return std::vector{h.intent("a", "A", "A2")};
                      },
                      Code::capabilityLimited, "a", probeWith([](VolumeCapabilities& c) { c.isReadOnly.reset(); })},
        RejectionCase{"UnicodeRuleOfItsOwn",
                      [](FolderRenameHarness& h) {
                          h.folder("A");
                          h.folder("B");
                          // A2 and B2 plainly differ, but under a volume-defined rule the executor
                          // cannot tell which names are equal, so it refuses instead of guessing.
                          return std::vector{h.intent("a", "A", "A2"), h.intent("b", "B", "B2")};
                      },
                      Code::capabilityLimited, "a",
                      probeWith([](VolumeCapabilities& c) { c.unicodeComparison = UnicodeComparisonForm::volumeDefined; })},
        RejectionCase{"ProbeFails",
                      [](FolderRenameHarness& h) {
                          h.folder("A");
                          h.folder("B");
                          // A failing probe says nothing about one particular folder, so no item
                          // is blamed and all of them stay not started.
                          return std::vector{h.intent("a", "A", "A2"), h.intent("b", "B", "B2")};
                      },
                      std::nullopt, "", probeWith([](VolumeCapabilities&) {}, EIO)}),
    [](const auto& info) { return std::string(info.param.name); });

// Counterpart of the case-insensitive rejection: the same two target names are accepted when the
// volume tells case apart.
TEST(FolderRenameExecutor, NamesThatDifferOnlyInCaseDoNotCollideOnACaseSensitiveVolume) {
    FolderRenameHarness h;
    h.folder("A");
    h.folder("B");
    EXPECT_EQ(h.run({h.intent("a", "A", "Target"), h.intent("b", "B", "tARGET")}).state, FolderRenameBatchState::succeeded);
    h.expectInvariants();
}

// The folders of the harness lie on a file system that keeps names as bytes, as its probe says.
TEST(FolderRenameExecutor, NamesThatDifferOnlyInUnicodeFormDoNotCollideWhereNamesAreBytes) {
    FolderRenameHarness h;
    h.folder("A");
    h.folder("B");
    EXPECT_EQ(h.run({h.intent("a", "A", "caf\xc3\xa9"), h.intent("b", "B", "cafe\xcc\x81")}).state,
              FolderRenameBatchState::succeeded);
    // Both entries must exist side by side, which shows that neither final move hit the other's
    // name.
    EXPECT_TRUE(Testing::exists(h.path("caf\xc3\xa9")));
    EXPECT_TRUE(Testing::exists(h.path("cafe\xcc\x81")));
    h.expectInvariants();
}

// --- failing steps ---------------------------------------------------------------------------

struct RenameErrorCase {
    int error;
    Code code;
    // The diagnostic can be finer than the item's code: EINVAL, EIO and ENOENT all map to
    // capabilityLimited, but each has its own text here.
    const char* diagnostic;
};

// Pairs each errno with the pass in which it strikes, so eight errors and two phases give sixteen
// tests.
class FolderRenameStepFailure
    : public ::testing::TestWithParam<std::tuple<RenameErrorCase, FolderRenameExecutor::RenamePhase>> {};

TEST_P(FolderRenameStepFailure, JournalsRaisesAndPutsTheFolderBack) {
    const auto& [c, phase] = GetParam();
    const bool staging = phase == FolderRenameExecutor::RenamePhase::stage;
    const std::string pass = staging ? "stage" : "final";
    FolderRenameHarness h;
    h.folder("A");
    // The single folder makes renameAt2 call 0 the staging move and call 1 the final move. The
    // restoring move after a failed final move is a later call and is not made to fail.
    failCall(h.calls(), "renameAt2", staging ? 0 : 1, c.error);

    const FolderRenameBatchResult result = h.run({h.intent("a", "A", "B")});

    EXPECT_EQ(result.state, FolderRenameBatchState::recoveryRequired);
    EXPECT_EQ(result.items.at(0), (FolderRenameItemResult{"a", ItemState::recoveryRequired, std::nullopt, c.code}));
    const auto records = h.recordSummary();
    EXPECT_TRUE(contains(records, "item-failed folder-0-" + pass + " " + std::string(BatchRenameCore::rawValue(c.code))));
    EXPECT_EQ(records.back(), "journal-finished recovery-required");
    // After a failed final move the folder comes back from its staging name.
    EXPECT_EQ(contains(records, "item-committed folder-0-restore"), !staging);
    // Both phases end with the folder under its old name: after a staging failure it never left,
    // and after a final failure it was moved back.
    EXPECT_EQ(readFile(h.path("A/.marker")), "A");
    EXPECT_TRUE(contains(stagesOf(h.events()), std::string(staging ? "folder-rename-stage-failed " : "folder-rename-commit-failed ") +
                                                   c.diagnostic));
    h.expectInvariants();
}

INSTANTIATE_TEST_SUITE_P(
    Table, FolderRenameStepFailure,
    ::testing::Combine(::testing::Values(RenameErrorCase{EACCES, Code::permissionDenied, "permission-denied"},
                                         RenameErrorCase{EROFS, Code::readOnlyVolume, "read-only-volume"},
                                         RenameErrorCase{ENOSPC, Code::diskFull, "disk-full"},
                                         RenameErrorCase{EXDEV, Code::crossVolumeUnsupported, "cross-volume-unsupported"},
                                         RenameErrorCase{EEXIST, Code::targetOccupied, "target-occupied"},
                                         RenameErrorCase{EINVAL, Code::capabilityLimited, "capability-limited"},
                                         RenameErrorCase{EIO, Code::capabilityLimited, "rename-io-failure"},
                                         RenameErrorCase{ENOENT, Code::capabilityLimited, "rename-path-missing"}),
                       ::testing::Values(FolderRenameExecutor::RenamePhase::stage, FolderRenameExecutor::RenamePhase::final)),
    [](const auto& info) {
        // Test names are built from the errno number and the phase; EACCES, which is 13 on Linux,
        // gives "errno13_stage" and "errno13_final".
        return std::string("errno") + std::to_string(std::get<0>(info.param).error) +
               (std::get<1>(info.param) == FolderRenameExecutor::RenamePhase::stage ? "_stage" : "_final");
    });

// Locked means the immutable attribute on the folder itself. The item's code is the general
// permissionDenied, while the diagnostic says source-locked, which sets it apart from the plain
// EACCES case.
TEST(FolderRenameExecutor, ALockedFolderIsDeniedAndDiagnosedAsLocked) {
    FolderRenameHarness h;
    h.folder("A");
    const FolderRenameIntent a = h.intent("a", "A", "B");
    LQ_REQUIRE_ROOT("setting the immutable attribute needs root");
    if (Testing::setImmutable(h.path("A"), true) != 0) LQ_CANNOT_RUN("the immutable attribute is not available here");
    const FolderRenameBatchResult result = h.run({a});
    // The attribute is cleared before any check, because an immutable folder can be neither
    // renamed nor deleted, not even by root, and would be left behind after the test.
    Testing::setImmutable(h.path("A"), false);
    EXPECT_EQ(result.items.at(0).failureCode, Code::permissionDenied);
    EXPECT_TRUE(contains(stagesOf(h.events()), "folder-rename-stage-failed source-locked"));
    EXPECT_TRUE(contains(h.recordSummary(), "item-failed folder-0-stage permission-denied"));
    h.expectInvariants();
}

TEST(FolderRenameExecutor, AFinalNameTakenByAnotherFolderSendsTheFolderBack) {
    FolderRenameHarness h;
    h.folder("A");
    h.outsider("Taken");
    const FolderRenameBatchResult result = h.run({h.intent("a", "A", "Taken")});
    EXPECT_EQ(result.items.at(0), (FolderRenameItemResult{"a", ItemState::recoveryRequired, std::nullopt, Code::targetOccupied}));
    // The failure is journaled before the way back begins, and the restore is a step of its own
    // with prepared, executing and committed records. Even a successful restore leaves the journal
    // finished as recovery-required.
    EXPECT_EQ(h.recordSummary(), (std::vector<std::string>{
                                     "journal-created",
                                     "artifact-registered " + h.stagingName(0),
                                     "item-prepared folder-0-stage",
                                     "item-executing folder-0-stage",
                                     "item-committed folder-0-stage",
                                     "item-prepared folder-0-final",
                                     "item-executing folder-0-final",
                                     "item-failed folder-0-final target-occupied",
                                     "item-prepared folder-0-restore",
                                     "item-executing folder-0-restore",
                                     "item-committed folder-0-restore",
                                     "journal-finished recovery-required",
                                 }));
    EXPECT_EQ(readFile(h.path("A/.marker")), "A");
    h.expectInvariants();
}

// A plain POSIX rename may replace an empty directory at the target. The final move must refuse
// instead, and the missing marker shows that A did not take over that name.
TEST(FolderRenameExecutor, AnEmptyFolderUnderTheFinalNameIsNotReplaced) {
    FolderRenameHarness h;
    h.folder("A");
    Testing::makeFolder(h.path("Empty"));
    const FolderRenameBatchResult result = h.run({h.intent("a", "A", "Empty")});
    EXPECT_EQ(result.items.at(0).failureCode, Code::targetOccupied);
    EXPECT_FALSE(Testing::exists(h.path("Empty/.marker")));
    EXPECT_EQ(readFile(h.path("A/.marker")), "A");
    h.expectInvariants();
}

TEST(FolderRenameExecutor, EveryFolderStillUnderItsStagingNameGoesBackAfterAFailure) {
    FolderRenameHarness h;
    for (const char* name : {"A", "B", "C"}) h.folder(name);
    // Staging moves for A and B are calls 0 and 1, so call 2 strikes C. The two restores come
    // later and go through.
    failCall(h.calls(), "renameAt2", 2, EACCES); // the third folder's staging move
    const FolderRenameBatchResult result = h.run({h.intent("a", "A", "A2"), h.intent("b", "B", "B2"), h.intent("c", "C", "C2")});
    // Folders a and b were staged and then moved back, so they count as not started. The failed
    // item alone carries a code.
    EXPECT_EQ(result.items, (std::vector<FolderRenameItemResult>{
                                {"a", ItemState::notStarted, std::nullopt, std::nullopt},
                                {"b", ItemState::notStarted, std::nullopt, std::nullopt},
                                {"c", ItemState::recoveryRequired, std::nullopt, Code::permissionDenied}}));
    EXPECT_TRUE(contains(h.recordSummary(), "item-committed folder-0-restore"));
    EXPECT_TRUE(contains(h.recordSummary(), "item-committed folder-1-restore"));
    h.expectInvariants();
}

TEST(FolderRenameExecutor, AFolderWhoseOldNameIsTakenStaysUnderItsStagingName) {
    // A and B swap; B's final move fails after A took the name "B", so B cannot go back.
    FolderRenameHarness h;
    h.folder("A");
    h.folder("B");
    // Calls 0 and 1 stage A and B, call 2 gives A the name "B", and call 3 is B's final move,
    // which fails.
    failCall(h.calls(), "renameAt2", 3, EIO);
    const FolderRenameBatchResult result = h.run({h.intent("a", "A", "B"), h.intent("b", "B", "A")});
    // A committed item gives no final name here, unlike in a batch that succeeded as a whole.
    EXPECT_EQ(result.items, (std::vector<FolderRenameItemResult>{
                                {"a", ItemState::committed, std::nullopt, std::nullopt},
                                {"b", ItemState::recoveryRequired, std::nullopt, Code::capabilityLimited}}));
    EXPECT_TRUE(contains(h.recordSummary(), "item-failed folder-1-restore target-occupied"));
    EXPECT_EQ(readFile(h.path(h.stagingName(1) + "/.marker")), "B");
    const auto journal = h.journal();
    ASSERT_TRUE(journal);
    // The staging name must remain an active artifact in the journal, because the folder is still
    // there and a later recovery needs the record to find it.
    const auto artifacts = journal->activeOwnedArtifacts();
    EXPECT_TRUE(std::any_of(artifacts.begin(), artifacts.end(),
                            [&](const auto& artifact) { return artifact.relativePath == h.stagingName(1); }));
    h.expectInvariants();
}

TEST(FolderRenameExecutor, AMoveThatLandedIsNeverReportedAsNotDone) {
    // With one folder, the first fsync follows the staging move and the second the final move.
    // Arming the identity read failure from there makes it strike after the rename has already
    // taken effect.
    for (const bool staging : {true, false}) {
        SCOPED_TRACE(staging ? "staging move" : "final move");
        FolderRenameHarness h;
        h.folder("A");
        // The identity read right after the move fails (the sync comes between the two).
        beforeCall(h.calls(), "fsync", staging ? 0 : 1, [&] { h.reader().failAt(h.reader().calls(), EIO); });
        const FolderRenameBatchResult result = h.run({h.intent("a", "A", "B")});
        EXPECT_EQ(result.items.at(0),
                  (FolderRenameItemResult{"a", ItemState::recoveryRequired, std::nullopt, Code::postIdentityUnverifiable}));
        const std::string pass = staging ? "stage" : "final";
        EXPECT_TRUE(contains(h.recordSummary(), "item-failed folder-0-" + pass + " post-identity-unverifiable"));
        if (staging) {
            // It landed under its staging name, so it is moved back once it proves itself again.
            EXPECT_TRUE(contains(h.recordSummary(), "item-committed folder-0-restore"));
            EXPECT_EQ(readFile(h.path("A/.marker")), "A");
        } else {
            // It has its new name: nothing tries to move it back.
            EXPECT_EQ(readFile(h.path("B/.marker")), "A");
            EXPECT_FALSE(contains(h.recordSummary(), "item-prepared folder-0-restore"));
        }
        h.expectInvariants();
    }
}

// By the time the folder is synced, the rename has already happened. Reporting a failure would
// contradict the disk, so the batch still counts as succeeded.
TEST(FolderRenameExecutor, AFailedFolderSyncDoesNotUndoARename) {
    FolderRenameHarness h;
    h.folder("A");
    h.calls().failEvery("fsync", EIO);
    EXPECT_EQ(h.run({h.intent("a", "A", "B")}).state, FolderRenameBatchState::succeeded);
    EXPECT_EQ(readFile(h.path("B/.marker")), "A");
    h.expectInvariants();
}

// The swap happens while the executing record is written: call 0 begins the journal, 1 registers
// the artifact, 2 prepares and 3 authorises the move. Identity must therefore be checked again
// after that record and before the rename; a check at validation alone would move the decoy.
TEST(FolderRenameExecutor, AFolderReplacedBeforeItsMoveIsNotMoved) {
    FolderRenameHarness h;
    h.folder("A");
    const FolderRenameIntent a = h.intent("a", "A", "B", std::nullopt, false);
    h.store().setHook([&](std::size_t call) {
        if (call != 3) return; // the staging move's authorisation
        ::rename(h.path("A").c_str(), h.path("A-old").c_str());
        decoy(h.path("A"));
    });
    const FolderRenameBatchResult result = h.run({a});
    EXPECT_EQ(result.items.at(0).failureCode, Code::identityChanged);
    EXPECT_TRUE(contains(h.recordSummary(), "item-failed folder-0-stage identity-changed"));
    // The check stops the move itself, so no rename call is made, neither for staging nor for
    // going back.
    for (const std::string& call : h.calls().log()) EXPECT_NE(call, "renameAt2");
    EXPECT_EQ(readFile(h.path("A-old/.marker")), "A");
    EXPECT_EQ(readFile(h.path("A/.marker")), "decoy");
}

// --- the journal failing ---------------------------------------------------------------------

TEST(FolderRenameExecutor, AJournalThatCannotBeginTouchesNothing) {
    FolderRenameHarness h;
    h.folder("A");
    h.folder("C");
    // Call 0 is the one that begins the journal, so the batch is valid but has no record to rely
    // on, and no folder may be moved.
    h.store().failAt(0, StoreFailure());
    const FolderRenameBatchResult result = h.run({h.intent("a", "A", "B"), h.intent("c", "C", "C")});
    EXPECT_EQ(result.state, FolderRenameBatchState::recoveryRequired);
    // Unlike a rejected batch, this one still reports the journal reference, since the failed call
    // may concern that journal.
    EXPECT_EQ(result.journalRef, "journal:" + h.context().journalID.lowercaseString());
    EXPECT_EQ(result.items, (std::vector<FolderRenameItemResult>{{"a", ItemState::notStarted, std::nullopt, std::nullopt},
                                                                  {"c", ItemState::unchanged, std::nullopt, std::nullopt}}));
    EXPECT_EQ(stagesOf(h.events()), std::vector<std::string>{"folder-rename-commit-failed journal-failure"});
    EXPECT_EQ(h.events().at(0).outcome(), RenameDiagnosticOutcomeV1::recoveryRequired);
    h.expectInvariants();
}

// Index 8 is the ninth and last record of a one-folder batch. Both moves are done and journaled by
// then, so the item stays committed while the batch as a whole needs recovery.
TEST(FolderRenameExecutor, AJournalThatCannotFinishStillReportsTheCommittedFolders) {
    FolderRenameHarness h;
    h.folder("A");
    h.store().failAt(8, StoreFailure()); // journal-finished
    const FolderRenameBatchResult result = h.run({h.intent("a", "A", "B")});
    EXPECT_EQ(result.state, FolderRenameBatchState::recoveryRequired);
    EXPECT_EQ(result.items.at(0), (FolderRenameItemResult{"a", ItemState::committed, std::nullopt, std::nullopt}));
    EXPECT_TRUE(contains(stagesOf(h.events()), "folder-rename-commit-failed journal-failure"));
    h.expectInvariants();
}

// Two faults meet in one run: the staging move is denied, and then store call 4, which would
// record that denial, fails as well. The result must keep the first cause and not replace it with
// a journal failure.
TEST(FolderRenameExecutor, AFailingFailureRecordDoesNotChangeTheFailure) {
    FolderRenameHarness h;
    h.folder("A");
    failCall(h.calls(), "renameAt2", 0, EACCES);
    h.store().failAt(4, StoreFailure()); // item-failed of the staging move
    const FolderRenameBatchResult result = h.run({h.intent("a", "A", "B")});
    EXPECT_EQ(result.items.at(0).failureCode, Code::permissionDenied);
    h.expectInvariants();
}

} // namespace
} // namespace LQBatchRename::Infrastructure
