/*
 * Checks the walk that undoes a journal's records from the highest sequence to the lowest, and the
 * guard each record passes on the way. For each record the executor compares the owner, inspects
 * the object at the recorded reference, holds the finding against the expected state, and only
 * then hands an authorization to the applier. A refusal or failure becomes that record's state in
 * the report and the walk continues, whereas a repeated sequence throws before the walk starts.
 * The fake inspector and applier share one log, which shows how far each record got.
 */
#include "Packages/BatchRenameCore/OperationCore/Recovery/GuardedUndoExecutorV1.h"

#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryLifecycleErrorV1.h"
#include "UndoRedoFakes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace BatchRenameCore;
using namespace BatchRenameCore::Testing;

namespace {

const UUID kJournal = *UUID::parse("8F14E45F-CEEA-467F-A0E6-5B3B2C1D9A10");
// A record with this owner must be refused when the undo runs for kJournal.
const UUID kOtherJournal = *UUID::parse("11111111-2222-4333-8444-555555555555");
const DigestV1 kContent(std::string(64, 'c'));
const DigestV1 kOtherContent(std::string(64, 'd'));

// The defaults describe the unchanged object, so a test overrides one argument to create exactly
// one difference.
RecoveryObjectSnapshotV1 file(const std::string& reference, const std::string& volume = "vol",
                              const std::string& identity = "ino", const DigestV1& content = kContent) {
    // A plain file must leave the emptiness flag unset, because the snapshot refuses any value
    // there.
    return RecoveryObjectSnapshotV1(reference, volume, identity, content, false, std::nullopt);
}

// Volume, identity and content equal those of file(), so swapping one for the other changes only
// what concerns being a directory.
RecoveryObjectSnapshotV1 directory(const std::string& reference, std::optional<bool> empty) {
    return RecoveryObjectSnapshotV1(reference, "vol", "ino", kContent, true, empty);
}

// A rename of `reference` back to "old-<reference>", expected as a plain file.
UndoRecordV1 renameRecord(std::int64_t sequence, const std::string& reference, const UUID& owner = kJournal) {
    // The same reference goes into the snapshot and the mutation, because a record whose mutation
    // names another object cannot be constructed.
    return UndoRecordV1(owner, sequence, "item-" + reference, file(reference),
                        UndoMutationV1::renameMutation(reference, "old-" + reference));
}

// The log comes first and the executor last, since members are built in this order and each one
// uses those above it.
struct GuardedUndoExecutorHarness {
    CallLog log;
    FakeObjectInspector inspector{log};
    FakeUndoApplier applier{log};
    GuardedUndoExecutorV1 executor{inspector, applier};
};

} // namespace

TEST(GuardedUndo, UndoesNewestFirstOneRecordAtATime) {
    GuardedUndoExecutorHarness h;
    for (const char* r : {"a", "b", "c"}) h.inspector.objects.emplace(r, file(r));
    // The records arrive as 2, 0, 1, so the expected order 2, 1, 0 can only come from their
    // sequences, not from the list. Undoing newest first takes later changes back before the
    // earlier ones they may rest on.
    const auto report = h.executor.undo(kJournal, {renameRecord(2, "c"), renameRecord(0, "a"), renameRecord(1, "b")});

    EXPECT_EQ(report.journalID, kJournal);
    EXPECT_EQ(report.executionOrder(), (std::vector<std::string>{"item-c", "item-b", "item-a"}));
    EXPECT_EQ(report.items[0], (GuardedUndoItemResultV1{"item-c", 2, GuardedUndoItemStateV1::applied}));
    EXPECT_TRUE(report.isComplete());
    // Each record is inspected and applied before the next one is looked at.
    EXPECT_EQ(h.log, (CallLog{"inspect c", "apply 2", "inspect b", "apply 1", "inspect a", "apply 0"}));

    // Stops the test here if nothing was applied, since the next line indexes the list.
    ASSERT_EQ(h.applier.applied.size(), 3u);
    const UndoAuthorizationV1& first = h.applier.applied[0];
    EXPECT_EQ(first.journalID, kJournal);
    EXPECT_EQ(first.sequence, 2);
    EXPECT_EQ(first.itemID, "item-c");
    // The authorization carries the snapshot that passed the guard, so the applier knows which
    // object was verified and not merely its name.
    EXPECT_EQ(first.verifiedCurrentState, file("c"));
    EXPECT_EQ(first.mutation, UndoMutationV1::renameMutation("c", "old-c"));
}

TEST(GuardedUndo, RepeatedSequenceFailsBeforeAnyPortIsCalled) {
    GuardedUndoExecutorHarness h;
    try {
        // Two records share sequence 1, which leaves no defined order between them. The whole undo
        // is refused, including record 0, which is valid on its own, and the error names the
        // repeated sequence.
        h.executor.undo(kJournal, {renameRecord(0, "a"), renameRecord(1, "b"), renameRecord(1, "c")});
        FAIL() << "expected duplicateUndoSequence";
    } catch (const RecoveryLifecycleErrorV1& e) {
        EXPECT_EQ(e, RecoveryLifecycleErrorV1::duplicateUndoSequence(1));
    }
    // An empty log proves that the check covers the full list before the first record is touched.
    EXPECT_TRUE(h.log.empty());
}

TEST(GuardedUndo, NoRecordsGiveACompleteEmptyReport) {
    GuardedUndoExecutorHarness h;
    // Having nothing to undo counts as success, not as an error.
    const auto report = h.executor.undo(kJournal, {});
    EXPECT_TRUE(report.items.empty());
    EXPECT_TRUE(report.isComplete());
}

// One record, guarded against what the inspector finds; the verdict and whether the applier ran.
TEST(GuardedUndo, GuardVerdicts) {
    struct Case {
        const char* name;
        UndoRecordV1 record;
        std::optional<RecoveryObjectSnapshotV1> found; // what is at the record's reference
        bool inspectorFails;
        GuardedUndoItemStateV1 expected;
        CallLog calls;
    };
    // The argument is the emptiness recorded in the journal. The verdict depends on what is found
    // instead: a record with no flag is applied to an empty directory, while one that recorded
    // true is refused once the directory has content.
    const auto removeDirectory = [](std::optional<bool> expectedEmpty) {
        return UndoRecordV1(kJournal, 5, "out", directory("x", expectedEmpty),
                            UndoMutationV1::removeOwnedOutput("x", JournalArtifactKindV1::outputDirectory));
    };
    const auto renameDirectory = UndoRecordV1(kJournal, 5, "dir", directory("x", std::nullopt),
                                              UndoMutationV1::renameMutation("x", "old"));
    const auto removeFile = UndoRecordV1(kJournal, 5, "out", file("x"),
                                         UndoMutationV1::removeOwnedOutput("x", JournalArtifactKindV1::outputFile));
    // A refusal after inspection leaves only the inspect entry. A foreign record leaves no entry
    // at all, because ownership is settled before the inspector is asked.
    const CallLog inspected{"inspect x"};
    const CallLog applied{"inspect x", "apply 5"};
    // The rows follow the guard's order: owner, inspection, presence, identity, content,
    // emptiness. Reference, volume, stable identity and the directory flag all count as identity.
    // The two spellings of "café", one with a composed letter and one with a combining accent, are
    // the same reference although their bytes differ. Unknown emptiness is treated like a
    // directory that is not empty.
    const std::vector<Case> cases = {
        {"Unchanged", renameRecord(5, "x"), file("x"), false, GuardedUndoItemStateV1::applied, applied},
        {"OwnedByAnotherJournal", renameRecord(5, "x", kOtherJournal), file("x"), false,
         GuardedUndoItemStateV1::ownerMismatch, {}},
        {"InspectorFails", renameRecord(5, "x"), file("x"), true, GuardedUndoItemStateV1::inspectionFailed, inspected},
        {"Missing", renameRecord(5, "x"), std::nullopt, false, GuardedUndoItemStateV1::objectMissing, inspected},
        {"FoundElsewhere", renameRecord(5, "x"), file("y"), false, GuardedUndoItemStateV1::identityChanged, inspected},
        {"OtherVolume", renameRecord(5, "x"), file("x", "vol-2"), false, GuardedUndoItemStateV1::identityChanged,
         inspected},
        {"OtherStableIdentity", renameRecord(5, "x"), file("x", "vol", "ino-2"), false,
         GuardedUndoItemStateV1::identityChanged, inspected},
        {"NowADirectory", renameRecord(5, "x"), directory("x", true), false, GuardedUndoItemStateV1::identityChanged,
         inspected},
        // Identity is judged before content.
        {"OtherVolumeAndContent", renameRecord(5, "x"), file("x", "vol-2", "ino", kOtherContent), false,
         GuardedUndoItemStateV1::identityChanged, inspected},
        {"OtherContent", renameRecord(5, "x"), file("x", "vol", "ino", kOtherContent), false,
         GuardedUndoItemStateV1::contentChanged, inspected},
        {"EquivalentReferenceFound", renameRecord(5, "caf\xC3\xA9"), file("cafe\xCC\x81"), false,
         GuardedUndoItemStateV1::applied, {"inspect caf\xC3\xA9", "apply 5"}},
        // The emptiness flag matters only when an owned output directory is to be removed.
        {"RenamedDirectoryNowNotEmpty", renameDirectory, directory("x", false), false, GuardedUndoItemStateV1::applied,
         applied},
        {"RemoveEmptyDirectory", removeDirectory(std::nullopt), directory("x", true), false,
         GuardedUndoItemStateV1::applied, applied},
        {"RemoveNonEmptyDirectory", removeDirectory(true), directory("x", false), false,
         GuardedUndoItemStateV1::directoryNotEmpty, inspected},
        {"RemoveDirectoryOfUnknownEmptiness", removeDirectory(true), directory("x", std::nullopt), false,
         GuardedUndoItemStateV1::directoryNotEmpty, inspected},
        {"RemoveOutputFile", removeFile, file("x"), false, GuardedUndoItemStateV1::applied, applied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedUndoExecutorHarness h;
        // The object is filed under the record's reference, whatever reference the snapshot itself
        // carries. That is how FoundElsewhere makes a lookup of "x" return file("y").
        if (c.found) h.inspector.objects.emplace(c.record.expectedPostState().reference(), *c.found);
        // The object stays in place as well, so the failure must be reported as inspectionFailed
        // and not as objectMissing.
        if (c.inspectorFails) h.inspector.failing.push_back(c.record.expectedPostState().reference());
        const auto report = h.executor.undo(kJournal, {c.record});
        ASSERT_EQ(report.items.size(), 1u);
        EXPECT_EQ(report.items[0].state, c.expected);
        EXPECT_EQ(h.log, c.calls);
        if (c.expected == GuardedUndoItemStateV1::applied) {
            ASSERT_EQ(h.applier.applied.size(), 1u);
            // The applier acts on the object as just found, not as it was recorded.
            EXPECT_EQ(h.applier.applied[0].verifiedCurrentState, *c.found);
        }
    }
}

TEST(GuardedUndo, OneRefusedOrFailedRecordNeverStopsTheOthers) {
    GuardedUndoExecutorHarness h;
    for (const char* r : {"a", "b", "c", "d"}) h.inspector.objects.emplace(r, file(r));
    // Replaces the entry made by the loop; emplace would keep the existing "b".
    h.inspector.objects.insert_or_assign("b", file("b", "vol", "ino", kOtherContent));
    h.applier.failingSequences = {4};
    const auto report = h.executor.undo(kJournal, {renameRecord(1, "a"), renameRecord(2, "b"),
                                                   renameRecord(3, "c", kOtherJournal), renameRecord(4, "d")});
    // Record 4 passes the guard but fails while being applied, 3 belongs to another journal, 2 has
    // other content, and 1 is still undone after those three.
    const std::vector<GuardedUndoItemResultV1> expected = {
        {"item-d", 4, GuardedUndoItemStateV1::adapterFailed},
        {"item-c", 3, GuardedUndoItemStateV1::ownerMismatch},
        {"item-b", 2, GuardedUndoItemStateV1::contentChanged},
        {"item-a", 1, GuardedUndoItemStateV1::applied},
    };
    EXPECT_EQ(report.items, expected);
    EXPECT_FALSE(report.isComplete());
    EXPECT_EQ(report.appliedItemIDs(), (std::vector<std::string>{"item-a"}));
    // "apply 4" appears because the applier was called before it failed. There is no entry for
    // "c", and "b" was inspected but never applied.
    EXPECT_EQ(h.log, (CallLog{"inspect d", "apply 4", "inspect b", "inspect a", "apply 1"}));
}

// An applier that checks the object again while applying names what it found; the record is
// reported with that state, and the walk goes on.
TEST(GuardedUndo, AnApplierRefusalIsReportedWithItsOwnState) {
    GuardedUndoExecutorHarness h;
    for (const char* r : {"a", "b", "c", "d"}) h.inspector.objects.emplace(r, file(r));
    // Maps a sequence to the state the applier refuses with. Sequence 2 refuses with applied, a
    // contradiction the executor has to resolve.
    h.applier.refusals = {{4, GuardedUndoItemStateV1::contentUnverifiable},
                          {3, GuardedUndoItemStateV1::identityChanged},
                          {2, GuardedUndoItemStateV1::applied}};
    // All four objects match their records, so each passes the guard and the states below stem
    // from the applier.
    const auto report = h.executor.undo(kJournal, {renameRecord(1, "a"), renameRecord(2, "b"), renameRecord(3, "c"),
                                                   renameRecord(4, "d")});
    const std::vector<GuardedUndoItemResultV1> expected = {
        {"item-d", 4, GuardedUndoItemStateV1::contentUnverifiable},
        {"item-c", 3, GuardedUndoItemStateV1::identityChanged},
        // A refusal can never claim success.
        {"item-b", 2, GuardedUndoItemStateV1::adapterFailed},
        {"item-a", 1, GuardedUndoItemStateV1::applied},
    };
    EXPECT_EQ(report.items, expected);
    // Pins the exact text, which is hyphenated, unlike the case name.
    EXPECT_EQ(rawValue(GuardedUndoItemStateV1::contentUnverifiable), "content-unverifiable");
}
