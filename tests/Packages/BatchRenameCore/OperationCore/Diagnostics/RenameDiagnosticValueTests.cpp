/*
 * Pins down the small value types that diagnostic events are made of: the enumerations and their
 * text, the item ID and error code rules, and the counts and flags. Enumerations are checked by
 * converting each listed case to text and back, and the stage table is also compared with a
 * separately written list of names. Identifiers have a forgiving factory that substitutes a
 * placeholder and strict ones that refuse bad text. Counts clamp negatives when built from
 * integers, progress or a result, yet keep them when decoded from JSON.
 */
#include "Packages/BatchRenameCore/OperationContracts/BatchExecutionProgressV1.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticStageV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticTypesV1.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

using namespace BatchRenameCore;

namespace {

// Also catches two cases that share one text: the lookup can return only one of them, so the other
// fails to come back. Any enumeration with allCases, rawValue and fromRawValue can be passed.
template <class E>
void expectEveryCaseRoundTrips() {
    for (E value : allCases<E>()) {
        const std::string_view raw = rawValue(value);
        // A fatal assertion in a helper leaves only the helper, so the calling test goes on with
        // its next line.
        ASSERT_FALSE(raw.empty());
        EXPECT_EQ(fromRawValue<E>(raw), value) << raw;
    }
}

// Case name in camel case -> lower-case words joined by "-".
std::string kebab(std::string_view camel) {
    std::string out;
    for (char c : camel) {
        // Handles ASCII capitals only and puts a hyphen before each, so a name must begin in lower
        // case. "engineItemTerminal" becomes "engine-item-terminal", while "fileSystem" would
        // become "file-system"; that is why the names list below spells it "filesystem".
        if (c >= 'A' && c <= 'Z') {
            out += '-';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

TEST(RenameDiagnosticStage, TableHas112DistinctCasesInDeclarationOrder) {
    const auto cases = allCases<RenameDiagnosticStageV1>();
    // Adding or removing a stage means updating this number, the positions and the names list in
    // the tests below.
    ASSERT_EQ(cases.size(), 112u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Each case must sit at the index equal to its numeric value, which also rules out
        // duplicates and gaps. Later tests rely on this when they look up cases by position.
        EXPECT_EQ(static_cast<std::size_t>(cases[i]), i) << "table out of declaration order at " << i;
    }
    expectEveryCaseRoundTrips<RenameDiagnosticStageV1>();
}

TEST(RenameDiagnosticStage, RawValuesAtKnownPositions) {
    const auto cases = allCases<RenameDiagnosticStageV1>();
    // Fixed samples from the start, middle and end of the table. A stage inserted early shifts the
    // positions after it and shows up here.
    const std::vector<std::pair<std::size_t, std::string_view>> expected{
        {0, "workspace-preflight"},
        {12, "app-execution-failed"},
        {23, "engine-item-terminal"},
        {24, "engine-request-terminal"},
        {37, "authorization-identity-verification-failed"},
        {38, "filesystem-rename-attempt"},
        {39, "filesystem-rename-succeeded"},
        {40, "filesystem-rename-failed"},
        {58, "journal-item-terminal"},
        {59, "journal-terminal"},
        {99, "extraction-request-terminal"},
        {111, "runtime-redo-failed"},
    };
    for (const auto& [position, raw] : expected) EXPECT_EQ(rawValue(cases[position]), raw) << position;
    EXPECT_EQ(rawValue(RenameDiagnosticStageV1::fileSystemRenameAttempt), "filesystem-rename-attempt");
    // "filesystem" is a single word in the stored text although the enumerator is written
    // fileSystemRenameAttempt, so the hyphenated form must not be recognised.
    EXPECT_EQ(fromRawValue<RenameDiagnosticStageV1>("file-system-rename-attempt"), std::nullopt);
    // The lookup is case-sensitive; only the exact lower-case text matches.
    EXPECT_EQ(fromRawValue<RenameDiagnosticStageV1>("Workspace-Preflight"), std::nullopt);
}

TEST(RenameDiagnosticStage, EveryOtherRawValueIsTheKebabCaseOfItsPosition) {
    // The case names, written out independently of the table (the file-system stages with
    // "filesystem" as one word), guard against a raw value typed wrong.
    const char* names[] = {
        "workspacePreflight", "workspacePreviewRequested", "workspacePreviewProjected", "workspaceExecutionRequested",
        "workspaceProgressProjected", "workspaceResultProjected", "appPreviewStarted", "appPreviewCompleted",
        "appPreviewFailed", "appExecutionStarted", "appProgressProjected", "appExecutionCompleted",
        "appExecutionFailed", "runtimePreviewStarted", "runtimePreviewCompleted", "runtimePreviewFailed",
        "runtimeExecutionStarted", "runtimeSubmission", "runtimeProgressForwarded", "runtimeExecutionCompleted",
        "runtimeExecutionFailed", "engineRequestStarted", "engineProgress", "engineItemTerminal",
        "engineRequestTerminal", "finderHandoffReceived", "finderAccessPreflightStarted",
        "finderAccessPreflightCompleted", "finderAuthorizationRequested", "finderAuthorizationCompleted",
        "finderRequestLinked", "bookmarkResolutionStarted", "bookmarkResolutionCompleted",
        "bookmarkResolutionFailed", "securityScopeStarted", "securityScopeCompleted", "securityScopeFailed",
        "authorizationIdentityVerificationFailed", "filesystemRenameAttempt", "filesystemRenameSucceeded",
        "filesystemRenameFailed", "folderRenameStageStarted", "folderRenameStageCompleted",
        "folderRenameStageFailed", "folderRenameCommitStarted", "folderRenameCommitCompleted",
        "folderRenameCommitFailed", "attributeItemStarted", "attributeSnapshotCompleted", "attributeWriteStarted",
        "attributeWriteCompleted", "attributeWriteFailed", "attributeFieldBlocked", "attributeVerificationCompleted",
        "attributeItemCompleted", "journalStarted", "journalItemPrepared", "journalSideEffectAuthorized",
        "journalItemTerminal", "journalTerminal", "journalRecoveryRequired", "creationTargetAccessStarted",
        "creationTargetAccessCompleted", "creationTargetAccessFailed", "creationSnapshotCompleted",
        "creationSnapshotFailed", "creationPlanCompleted", "creationPlanFailed", "creationItemStarted",
        "creationConflictDetected", "creationWriteStarted", "creationCommitted", "creationItemCompleted",
        "creationIdentityVerificationFailed", "creationItemFailed", "extractionRequestStarted",
        "extractionSourceSnapshotCompleted", "extractionSourceSnapshotFailed", "extractionPlanStarted",
        "extractionPlanCompleted", "extractionPlanFailed", "extractionBridgeStarted", "extractionBridgeCompleted",
        "extractionBridgeFailed", "extractionAdapterValidationFailed", "extractionWriterFailed",
        "extractionAuthorizationStarted", "extractionAuthorizationCompleted", "extractionAuthorizationFailed",
        "extractionEncodingStarted", "extractionEncodingCompleted", "extractionEncodingFailed",
        "extractionPersistStarted", "extractionPersistCompleted", "extractionPersistFailed",
        "extractionReopenStarted", "extractionReopenCompleted", "extractionReopenFailed",
        "extractionResultProjected", "extractionRequestTerminal", "runtimeCancelStarted", "runtimeCancelCompleted",
        "runtimeCancelFailed", "runtimeRetryStarted", "runtimeRetryCompleted", "runtimeRetryFailed",
        "runtimeUndoStarted", "runtimeUndoCompleted", "runtimeUndoFailed", "runtimeRedoStarted",
        "runtimeRedoCompleted", "runtimeRedoFailed"};
    const auto cases = allCases<RenameDiagnosticStageV1>();
    // Must be fatal: the loop indexes both lists with one counter and would run past the end of
    // names if the table were longer.
    ASSERT_EQ(std::size(names), cases.size());
    // Compares by position, so two swapped entries fail even when both texts are spelled
    // correctly. The first entry, "workspacePreflight", has to give "workspace-preflight".
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(rawValue(cases[i]), kebab(names[i])) << i;
}

TEST(RenameDiagnosticEnumerations, RoundTripAndRefuseUnknownText) {
    expectEveryCaseRoundTrips<RenameDiagnosticOutcomeV1>();
    expectEveryCaseRoundTrips<RenameDiagnosticOperationV1>();
    expectEveryCaseRoundTrips<RenameDiagnosticAttributeFieldV1>();
    expectEveryCaseRoundTrips<RenameDiagnosticObjectKindV1>();
    // The sizes are pinned because the round trip above visits only the cases that are listed and
    // cannot notice one that was left out.
    EXPECT_EQ(allCases<RenameDiagnosticOutcomeV1>().size(), 14u);
    EXPECT_EQ(allCases<RenameDiagnosticOperationV1>().size(), 8u);
    EXPECT_EQ(allCases<RenameDiagnosticAttributeFieldV1>().size(), 3u);
    EXPECT_EQ(allCases<RenameDiagnosticObjectKindV1>().size(), 5u);
    EXPECT_EQ(rawValue(RenameDiagnosticOutcomeV1::recoveryRequired), "recovery-required");
    EXPECT_EQ(rawValue(RenameDiagnosticOperationV1::extractFolderNames), "extract-folder-names");
    EXPECT_EQ(rawValue(RenameDiagnosticObjectKindV1::symbolicLink), "symbolic-link");
    // The enumerator's own spelling is not accepted as text; only "recovery-required" is.
    EXPECT_EQ(fromRawValue<RenameDiagnosticOutcomeV1>("recoveryRequired"), std::nullopt);
}

// MARK: - Item ID and error code rules

struct RuleCase {
    const char* name;
    // A std::string and not a C string, so that a row can contain a NUL byte and still keep its
    // full length.
    std::string text;
    // Item IDs may have 1 to 128 bytes of ASCII letters, digits, dots, hyphens and underscores.
    bool validItemID;
    // Error codes follow the same rule but without capitals and with at most 64 bytes, so a valid
    // code is also a valid item ID.
    bool validErrorCode;
};

class DiagnosticIdentifierRule : public ::testing::TestWithParam<RuleCase> {};

// Runs each text through both ways of building an identifier. The fromStable functions always give
// a usable value, replacing bad text with a fixed placeholder, whereas fromRawValue answers absent
// for the same text.
TEST_P(DiagnosticIdentifierRule, BuildsOrReplaces) {
    const RuleCase& c = GetParam();
    EXPECT_EQ(RenameDiagnosticItemIDV1::fromStableID(c.text).rawValue(), c.validItemID ? c.text : "invalid-item-id");
    EXPECT_EQ(RenameDiagnosticItemIDV1::fromRawValue(c.text).has_value(), c.validItemID);
    EXPECT_EQ(RenameDiagnosticErrorCodeV1::fromStableCode(c.text).rawValue(),
              c.validErrorCode ? c.text : "unclassified-failure");
    EXPECT_EQ(RenameDiagnosticErrorCodeV1::fromRawValue(c.text).has_value(), c.validErrorCode);
}

// The limits are tested on both sides: 64 and 65 bytes for codes, 128 (100 + 28) and 129 for item
// IDs. The accented letter is written as its two UTF-8 bytes, neither of which is ASCII.
// EmbeddedNul gives its length of 5 explicitly; without it the string would end at the NUL and
// become "ab", which is valid.
INSTANTIATE_TEST_SUITE_P(
    Table, DiagnosticIdentifierRule,
    ::testing::Values(RuleCase{"Empty", "", false, false},
                      RuleCase{"Punctuation", "attribute.write.permission-denied_2", true, true},
                      RuleCase{"UpperCase", "Item-A7", true, false},
                      RuleCase{"Slash", "folder/item", false, false},
                      RuleCase{"Space", "item 1", false, false},
                      RuleCase{"AccentedLetter", "caf\xC3\xA9", false, false},
                      RuleCase{"Colon", "a:b", false, false},
                      RuleCase{"Bytes64", std::string(64, 'a'), true, true},
                      RuleCase{"Bytes65", std::string(65, 'a'), true, false},
                      RuleCase{"Bytes128", std::string(100, 'x') + std::string(28, '7'), true, false},
                      RuleCase{"Bytes129", std::string(129, 'x'), false, false},
                      RuleCase{"EmbeddedNul", std::string("ab\0cd", 5), false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DiagnosticIdentifierJSON, DecodingRefusesTextThatBreaksTheRule) {
    EXPECT_EQ(RenameDiagnosticItemIDV1::fromJSON(JSONValue("Item-1")).rawValue(), "Item-1");
    // Decoding is strict like fromRawValue: text that breaks the rule throws and is not replaced
    // by the placeholder.
    EXPECT_THROW(RenameDiagnosticItemIDV1::fromJSON(JSONValue("a/b")), DecodingError);
    EXPECT_THROW(RenameDiagnosticErrorCodeV1::fromJSON(JSONValue("Target-Occupied")), DecodingError);
    // A JSON number is refused with the same exception type as bad text, so a caller needs only
    // one handler.
    EXPECT_THROW(RenameDiagnosticErrorCodeV1::fromJSON(JSONValue(3)), DecodingError);
}

// MARK: - Counts

TEST(RenameDiagnosticCounts, SevenIntegersStoreNegativesAsZero) {
    // The arguments stand for total, completed, succeeded, failed, cancelled, skipped and
    // notStarted, in that order. Each is clamped alone and total is not recomputed from the
    // others, so it becomes 0 here although completed is 2.
    const RenameDiagnosticCountsV1 counts(-1, 2, -3, 4, -5, 6, -7);
    EXPECT_EQ(counts, RenameDiagnosticCountsV1(0, 2, 0, 4, 0, 6, 0));
    EXPECT_EQ(counts.total(), 0);
    EXPECT_EQ(counts.skipped(), 6);
}

TEST(RenameDiagnosticCounts, FromProgressTakesEachFieldOfTheSameName) {
    BatchExecutionProgressV1 progress;
    progress.total = 9;
    progress.completed = 7;
    progress.succeeded = 4;
    progress.failed = 1;
    progress.cancelled = 1;
    progress.skipped = 1;
    // Negative on purpose: the clamp also applies when counts are taken from progress, so -2 is
    // expected as 0.
    progress.notStarted = -2;
    EXPECT_EQ(RenameDiagnosticCountsV1(progress), RenameDiagnosticCountsV1(9, 7, 4, 1, 1, 1, 0));
}

TEST(RenameDiagnosticCounts, FromResultDerivesCompletedAndHasNoSkipped) {
    std::vector<ResultItemV1> items;
    // Appends n items in the given state, with IDs numbered on from those already in the list.
    auto add = [&](int n, ResultItemStateV1 state) {
        for (int i = 0; i < n; ++i) {
            items.emplace_back("item-" + std::to_string(items.size()), StableOutcomeIDV1{}, state, std::nullopt,
                               std::nullopt, false, false, false);
        }
    };
    add(6, ResultItemStateV1::committed);
    add(1, ResultItemStateV1::failed);
    add(1, ResultItemStateV1::cancelled);
    add(2, ResultItemStateV1::notStarted);
    // The envelope counts give total, committed, failed, cancelled and not started, and match the
    // ten items added above.
    const ResultEnvelopeV1 result(UUID::random(), std::nullopt, ResultEnvelopeStateV1::partial,
                                  ResultCountsV1(10, 6, 1, 1, 2), items, std::nullopt, std::nullopt);
    // Completed is derived as committed plus failed plus cancelled, 6 + 1 + 1 = 8, which leaves
    // out the 2 items that never started. A result has no skipped state, so that count is 0.
    EXPECT_EQ(RenameDiagnosticCountsV1(result), RenameDiagnosticCountsV1(10, 8, 6, 1, 1, 0, 2));
}

TEST(RenameDiagnosticCounts, JSONRequiresAllSevenKeysAndKeepsNumbersAsWritten) {
    const RenameDiagnosticCountsV1 counts(10, 8, 6, 1, 1, 0, 2);
    EXPECT_EQ(counts.toJSON(), JSONValue(JSONObject{{"total", 10},
                                                    {"completed", 8},
                                                    {"succeeded", 6},
                                                    {"failed", 1},
                                                    {"cancelled", 1},
                                                    {"skipped", 0},
                                                    {"notStarted", 2}}));
    EXPECT_EQ(RenameDiagnosticCountsV1::fromJSON(counts.toJSON()), counts);

    JSONValue negative = counts.toJSON();
    // The integer constructor would turn -4 into 0; decoding has to keep it, because it reports
    // what was written.
    negative.asObject()["total"] = -4;
    // An unknown key must not make decoding fail.
    negative.asObject()["extra"] = "ignored";
    EXPECT_EQ(RenameDiagnosticCountsV1::fromJSON(negative).total(), -4);

    JSONValue missing = counts.toJSON();
    // A count of 0 is still written, as "skipped" shows above, so a missing key is an error and
    // does not mean 0.
    missing.asObject().erase("notStarted");
    try {
        // The second argument is the path of this object within its parent, and it is put before
        // the member's name: "counts" and "notStarted" give "counts.notStarted".
        RenameDiagnosticCountsV1::fromJSON(missing, "counts");
        FAIL() << "decoded counts without notStarted";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, DecodingError::Case::keyNotFound);
        EXPECT_EQ(error.path, "counts.notStarted");
    }
}

TEST(RenameDiagnosticFlags, JSONRoundTripsAndRequiresAllThreeKeys) {
    // Positional initialisation: retryEligible, cancellationRequested, replayed. The middle value
    // differs from its neighbours, so moving it to another key would show in the JSON.
    const RenameDiagnosticFlagsV1 flags{true, false, true};
    EXPECT_EQ(flags.toJSON(),
              JSONValue(JSONObject{{"retryEligible", true}, {"cancellationRequested", false}, {"replayed", true}}));
    EXPECT_EQ(RenameDiagnosticFlagsV1::fromJSON(flags.toJSON()), flags);
    // A missing flag is refused and not read as false, so a flag that was never written cannot
    // pass for one that was off.
    EXPECT_THROW(RenameDiagnosticFlagsV1::fromJSON(JSONObject{{"retryEligible", true}, {"replayed", true}}),
                 DecodingError);
    // The number 1 is not converted to true; only a JSON boolean is accepted.
    EXPECT_THROW(RenameDiagnosticFlagsV1::fromJSON(
                     JSONObject{{"retryEligible", 1}, {"cancellationRequested", false}, {"replayed", true}}),
                 DecodingError);
}
