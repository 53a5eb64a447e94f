/*
 * Checks what the recovery value types accept, derive and compare, without ports or fakes. A
 * snapshot validates its own fields, an undo record then checks its mutation against the snapshot
 * it holds, and a redo source checks its list of references. Each refusal is an exception raised
 * during construction, which a helper turns into text for the tables. The later tests cover
 * equality, the report's derived values and the raw texts, which must convert back to the case
 * they came from.
 */
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryContractsV1.h"

#include "Packages/Support/ProtocolContractError.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryLifecycleErrorV1.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RelaunchRecoveryContractsV1.h"
#include "support/FaultOf.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace BatchRenameCore;

namespace {

const DigestV1 kRecoveryContractsContent(std::string(64, 'c'));
const UUID kRecoveryContractsJournal = *UUID::parse("8F14E45F-CEEA-467F-A0E6-5B3B2C1D9A10");

// A valid plain file, so that a failure in the record tests comes from the record and not from its
// snapshot.
RecoveryObjectSnapshotV1 fileAt(const std::string& reference) {
    return RecoveryObjectSnapshotV1(reference, "vol", "ino-1", kRecoveryContractsContent, false, std::nullopt);
}

// Contract errors show the field they name. Lifecycle errors show their text in quotes, which
// keeps an empty item ID visible, as in "invalidUndoRecord ''".
std::string recoveryContractsFaultOf(const std::function<void()>& call) {
    return LQBatchRename::TestSupport::faultOf(
        call, [](const ProtocolContractError& e) { return std::string(e.what()) + " " + e.field; },
        [](const RecoveryLifecycleErrorV1& e) { return std::string(e.what()) + " '" + e.text + "'"; });
}

} // namespace

TEST(RecoveryObjectSnapshot, ValidatesIdentityThenDirectoryFlag) {
    struct Case {
        const char* name;
        std::string reference, volume, identity;
        bool isDirectory;
        std::optional<bool> isDirectoryEmpty;
        std::string expected;
    };
    // For a file, the emptiness flag is refused whether true or false: its presence is the error.
    // A directory may leave it unset, meaning unknown. EmptyVolumeBeforeFlag has two errors, and
    // the expected text shows that the identity fields are checked before the flag.
    const std::vector<Case> cases = {
        {"File", "r", "v", "i", false, std::nullopt, "none"},
        {"FileWithEmptyFlagFalse", "r", "v", "i", false, false, "invalidValue is_directory_empty"},
        {"FileWithEmptyFlagTrue", "r", "v", "i", false, true, "invalidValue is_directory_empty"},
        {"DirectoryWithFlag", "r", "v", "i", true, false, "none"},
        {"DirectoryWithoutFlag", "r", "v", "i", true, std::nullopt, "none"},
        {"EmptyReference", "", "v", "i", true, true, "invalidValue recovery_object_snapshot"},
        {"EmptyVolumeBeforeFlag", "r", "", "i", false, false, "invalidValue recovery_object_snapshot"},
        {"EmptyIdentity", "r", "v", "", false, std::nullopt, "invalidValue recovery_object_snapshot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recoveryContractsFaultOf([&] {
                      // The object is discarded at once, as only the outcome of the construction
                      // matters.
                      RecoveryObjectSnapshotV1(c.reference, c.volume, c.identity, kRecoveryContractsContent, c.isDirectory,
                                               c.isDirectoryEmpty);
                  }),
                  c.expected);
    }
}

TEST(UndoRecord, RefusesRecordsAnUndoCannotSafelyApply) {
    struct Case {
        const char* name;
        std::int64_t sequence;
        std::string itemID;
        UndoMutationV1 mutation;
        std::string expected;
    };
    const auto rename = UndoMutationV1::renameMutation("now", "before");
    // Zero is the lowest valid sequence. A mutation must act on "now", the reference in the
    // snapshot, because the guard verifies that object and a mutation naming another would act on
    // something unverified. Of the artifact kinds tried, output files and output directories may
    // be removed, while a staging file may not.
    const std::vector<Case> cases = {
        {"SequenceZero", 0, "item", rename, "none"},
        {"NegativeSequence", -1, "item", rename, "invalidUndoRecord 'item'"},
        {"EmptyItem", 3, "", rename, "invalidUndoRecord ''"},
        {"RenameOfAnotherObject", 3, "item", UndoMutationV1::renameMutation("elsewhere", "before"),
         "invalidUndoRecord 'item'"},
        {"AttributesOfAnotherObject", 3, "item", UndoMutationV1::restoreAttributes("elsewhere", {}),
         "invalidUndoRecord 'item'"},
        {"RemoveStagingFile", 3, "item", UndoMutationV1::removeOwnedOutput("now", JournalArtifactKindV1::stagingFile),
         "invalidUndoRecord 'item'"},
        {"RemoveOutputFile", 3, "item", UndoMutationV1::removeOwnedOutput("now", JournalArtifactKindV1::outputFile), "none"},
        {"RemoveOutputDirectory", 3, "item",
         UndoMutationV1::removeOwnedOutput("now", JournalArtifactKindV1::outputDirectory), "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recoveryContractsFaultOf([&] { UndoRecordV1(kRecoveryContractsJournal, c.sequence, c.itemID, fileAt("now"), c.mutation); }), c.expected);
    }
    // References compare by canonical equivalence, as every text in the core.
    EXPECT_EQ(recoveryContractsFaultOf([&] {
                  // The snapshot has the composed letter and the mutation a plain "e" with a
                  // combining accent. A comparison of bytes would wrongly refuse this record.
                  UndoRecordV1(kRecoveryContractsJournal, 1, "item", fileAt("caf\xC3\xA9"), UndoMutationV1::renameMutation("cafe\xCC\x81", "x"));
              }),
              "none");
}

TEST(UndoMutation, EqualityComparesCaseAndValues) {
    EXPECT_EQ(UndoMutationV1::renameMutation("a", "b"), UndoMutationV1::renameMutation("a", "b"));
    EXPECT_NE(UndoMutationV1::renameMutation("a", "b"), UndoMutationV1::renameMutation("a", "c"));
    // The integer 1 and the floating-point 1.0 are different JSON values, so restoring one is not
    // the same mutation as restoring the other.
    EXPECT_NE(UndoMutationV1::restoreAttributes("a", {{"k", 1}}), UndoMutationV1::restoreAttributes("a", {{"k", 1.0}}));
    // The references match, so the artifact kind alone must make these two unequal.
    EXPECT_NE(UndoMutationV1::removeOwnedOutput("a", JournalArtifactKindV1::outputFile),
              UndoMutationV1::removeOwnedOutput("a", JournalArtifactKindV1::outputDirectory));
    EXPECT_EQ(UndoMutationV1::restoreAttributes("a", {}).subjectReference(), "a");
    EXPECT_EQ(UndoMutationV1::renameMutation("a", "b").kind(), UndoMutationV1::Kind::rename);
}

TEST(RedoSource, NeedsNonEmptyStateReferences) {
    // The smallest request that will do: no grants and no optional fields. One digest fills every
    // role below, since only the references are under test.
    const OperationRequestV1 request(kRecoveryContractsJournal, OperationEntrypointV1::gui, "rename", {}, OperationModeV1::execute,
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, kRecoveryContractsContent);
    const auto make = [&](std::vector<std::string> references) {
        // The references are captured by value because the parameter is gone once make returns,
        // while the request outlives every call and can be captured by reference.
        return [&request, references] { RedoSourceV1(request, kRecoveryContractsContent, kRecoveryContractsContent, references); };
    };
    EXPECT_EQ(recoveryContractsFaultOf(make({"a", "b"})), "none");
    // An empty list is refused, and so is an empty string at any position: the last row has a
    // valid "a" in front of it.
    EXPECT_EQ(recoveryContractsFaultOf(make({})), "invalidValue redo_state_references");
    EXPECT_EQ(recoveryContractsFaultOf(make({""})), "invalidValue redo_state_references");
    EXPECT_EQ(recoveryContractsFaultOf(make({"a", ""})), "invalidValue redo_state_references");
}

TEST(GuardedUndoReport, DerivedValues) {
    GuardedUndoReportV1 report{kRecoveryContractsJournal, {}};
    // Complete means that no item is in a state other than applied, so a report without items
    // qualifies.
    EXPECT_TRUE(report.isComplete());
    EXPECT_TRUE(report.executionOrder().empty());

    report.items = {{"c", 2, GuardedUndoItemStateV1::applied},
                    {"b", 1, GuardedUndoItemStateV1::contentChanged},
                    {"a", 0, GuardedUndoItemStateV1::applied}};
    // One item that was not applied is enough to make the report incomplete, even with two
    // successes around it.
    EXPECT_FALSE(report.isComplete());
    // The execution order lists each item whatever its state. The applied IDs leave out "b" and
    // keep the order of the rest.
    EXPECT_EQ(report.executionOrder(), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(report.appliedItemIDs(), (std::vector<std::string>{"c", "a"}));
}

TEST(RecoveryRawValues, RoundTripEveryCase) {
    for (const auto state : allCases<GuardedUndoItemStateV1>())
        EXPECT_EQ(fromRawValue<GuardedUndoItemStateV1>(rawValue(state)), state);
    // A round trip alone would still pass if a text were changed, so one literal is pinned as
    // well.
    EXPECT_EQ(rawValue(GuardedUndoItemStateV1::directoryNotEmpty), "directory-not-empty");
    // Unknown text gives no value instead of an error, and underscores are not accepted in place
    // of hyphens.
    EXPECT_EQ(fromRawValue<GuardedUndoItemStateV1>("owner_mismatch"), std::nullopt);

    for (const auto c : allCases<RelaunchRecoveryClassificationV1>())
        EXPECT_EQ(fromRawValue<RelaunchRecoveryClassificationV1>(rawValue(c)), c);
    // A literal is checked in the reading direction here, so stored text of this form must keep
    // its meaning.
    EXPECT_EQ(fromRawValue<RelaunchRecoveryClassificationV1>("partial-recovery"),
              RelaunchRecoveryClassificationV1::partialRecovery);
    EXPECT_EQ(fromRawValue<RelaunchRecoveryClassificationV1>("partial_recovery"), std::nullopt);
}

TEST(RelaunchRecoveryClassification, OutcomeIdentifiersAreThirtyToThirtyFive) {
    // Pairs each classification with its fixed identifier, so reordering the enum cannot silently
    // shift the numbers.
    const std::vector<std::pair<RelaunchRecoveryClassificationV1, std::string_view>> expected = {
        {RelaunchRecoveryClassificationV1::recoveryAvailable, "OUT-030"},
        {RelaunchRecoveryClassificationV1::recovered, "OUT-031"},
        {RelaunchRecoveryClassificationV1::partialRecovery, "OUT-032"},
        {RelaunchRecoveryClassificationV1::stalePlan, "OUT-033"},
        {RelaunchRecoveryClassificationV1::corruptJournal, "OUT-034"},
        {RelaunchRecoveryClassificationV1::abandoned, "OUT-035"},
    };
    for (const auto& [classification, outcome] : expected) EXPECT_EQ(rawValue(outcomeID(classification)), outcome);

    RelaunchRecoveryPlanV1 plan;
    // The plan has no outcome set separately: its identifier follows from the classification
    // assigned here.
    plan.classification = RelaunchRecoveryClassificationV1::stalePlan;
    EXPECT_EQ(rawValue(plan.outcomeID()), "OUT-033");
}

TEST(RelaunchItemEvidence, OnlyTargetCommittedCarriesAnIdentity) {
    EXPECT_EQ(RelaunchItemEvidenceV1::targetCommitted("id-9").finalIdentity(), "id-9");
    // Equality looks at the identity too, not just the kind: both sides are targetCommitted and
    // still differ.
    EXPECT_NE(RelaunchItemEvidenceV1::targetCommitted("id-9"), RelaunchItemEvidenceV1::targetCommitted("id-8"));
    EXPECT_NE(RelaunchItemEvidenceV1::sourceUnchanged(), RelaunchItemEvidenceV1::stateChanged());
    EXPECT_EQ(RelaunchItemEvidenceV1::unavailable().kind(), RelaunchItemEvidenceV1::Kind::unavailable);
}
