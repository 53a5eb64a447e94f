// The folder batch's result contract and the pure rules of its executor: codes, JSON, the two
// result builders, the move-outcome tables, leaf names and path resolution.

#include "Infrastructure/FileSystem/FolderRenameExecutor.h"
#include "Infrastructure/FileSystem/FolderRenameResult.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"

#include <gtest/gtest.h>

namespace LQBatchRename::Infrastructure {
namespace {

using BatchRenameCore::encodeCanonicalJSON;
using BatchRenameCore::JSONReadLimits;
using BatchRenameCore::parseJSON;
using BatchRenameCore::rawValue;
using BatchRenameCore::UUID;
using Code = FolderRenameFailureCode;
using FolderRenameResultFailure = FolderRenameExecutor::ExecutionFailure;
using ItemState = FolderRenameItemState;
using Outcome = NoOverwriteMoveOutcome;
using OutcomeCase = NoOverwriteMoveOutcome::Case;
using RuntimeItem = FolderRenameExecutor::RuntimeItem;

// Nothing is created on disk: the path is plain text and the identities stay default, which is
// enough for the functions tested here, as they work on values alone. The path matters in the
// currentURL test, the ID in the result builders.
FolderRenameIntent intent(const std::string& id, const std::string& url = "/tmp/x",
                          std::optional<std::string> parent = std::nullopt) {
    return FolderRenameIntent{id, {UUID::random(), url, {}}, {}, "new", std::move(parent)};
}

TEST(FolderRenameCodes, RawValuesRoundTripInDeclarationOrder) {
    // Compared by position with the enumeration, so adding, moving or respelling a code has to be
    // repeated here. The texts are what the JSON form stores.
    const std::vector<std::string> codes{
        "invalid-name",        "duplicate-item-id",       "duplicate-target",        "missing-parent",
        "cyclic-hierarchy",    "invalid-object-kind",     "identity-changed",        "identity-unverifiable",
        "hierarchy-changed",   "read-only-volume",        "disk-full",               "capability-limited",
        "target-occupied",     "permission-denied",       "cross-volume-unsupported", "post-identity-changed",
        "post-identity-unverifiable", "journal-failure"};
    const auto cases = BatchRenameCore::allCases<Code>();
    // Stops the test on a mismatch, since the loop indexes both lists with the same counter.
    ASSERT_EQ(cases.size(), codes.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(rawValue(cases[i]), codes[i]);
        EXPECT_EQ(BatchRenameCore::fromRawValue<Code>(codes[i]), cases[i]);
    }
    // Checks that text and value lead back to each other, without fixing the texts. Some of those
    // are fixed by the JSON tests below, such as "not-started" and "rejected".
    for (const ItemState state : BatchRenameCore::allCases<ItemState>())
        EXPECT_EQ(BatchRenameCore::fromRawValue<ItemState>(rawValue(state)), state);
    for (const FolderRenameBatchState state : BatchRenameCore::allCases<FolderRenameBatchState>())
        EXPECT_EQ(BatchRenameCore::fromRawValue<FolderRenameBatchState>(rawValue(state)), state);
    // One text, two enumerations.
    EXPECT_EQ(rawValue(ItemState::recoveryRequired), rawValue(FolderRenameBatchState::recoveryRequired));
    // Lookup is case-sensitive: the right letters in another case give no value.
    EXPECT_FALSE(BatchRenameCore::fromRawValue<Code>("Identity-Changed"));
}

TEST(FolderRenameResultJSON, LeavesAbsentFieldsOutAndReadsThemBack) {
    const FolderRenameItemResult bare{"a", ItemState::notStarted, std::nullopt, std::nullopt};
    // The whole text is compared, so an absent name or code must leave out its key and not appear
    // as null.
    EXPECT_EQ(encodeCanonicalJSON(bare.toJSON()), R"({"itemID":"a","state":"not-started"})");
    const FolderRenameBatchResult rejected{FolderRenameBatchState::rejected, {bare}, std::nullopt};
    EXPECT_EQ(encodeCanonicalJSON(rejected.toJSON()), R"({"items":[{"itemID":"a","state":"not-started"}],"state":"rejected"})");

    // Covers what the bare results above leave out: a final name in non-ASCII text, a failure code
    // and a journal reference.
    const FolderRenameBatchResult full{
        FolderRenameBatchState::recoveryRequired,
        {{"a", ItemState::committed, "新的", std::nullopt}, {"b", ItemState::recoveryRequired, std::nullopt, Code::diskFull}},
        "journal:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"};
    const std::string text = encodeCanonicalJSON(full.toJSON());
    EXPECT_NE(text.find(R"("failureCode":"disk-full")"), std::string::npos);
    EXPECT_NE(text.find(R"("journalRef":"journal:0a1b2c3d)"), std::string::npos);
    // Compares whole values after a round trip, so a field lost or altered in either direction
    // fails here even if the two text searches above pass.
    EXPECT_EQ(FolderRenameBatchResult::fromJSON(parseJSON(text, JSONReadLimits{})), full);
}

TEST(FolderRenameResultJSON, DecodingRefusesUnknownCodesAndMissingKeys) {
    const auto item = [](const std::string& text) {
        return FolderRenameItemResult::fromJSON(parseJSON(text, JSONReadLimits{}));
    };
    // An unknown key is ignored, while the unknown values below are refused.
    EXPECT_EQ(item(R"({"itemID":"a","state":"staged","extra":1})"),
              (FolderRenameItemResult{"a", ItemState::staged, std::nullopt, std::nullopt}));
    // The failure code is optional, but one that is present has to be known. Reading it as absent
    // would hide that the item failed.
    EXPECT_THROW(item(R"({"itemID":"a","state":"staged","failureCode":"gone"})"), BatchRenameCore::DecodingError);
    EXPECT_THROW(item(R"({"itemID":"a","state":"failed"})"), BatchRenameCore::DecodingError);
    // An item without its ID could not be matched to an intent.
    EXPECT_THROW(item(R"({"state":"staged"})"), BatchRenameCore::DecodingError);
    // The state alone is valid, so the refusal comes from the missing list: no items at all is not
    // read as an empty batch.
    EXPECT_THROW(FolderRenameBatchResult::fromJSON(parseJSON(R"({"state":"succeeded"})", JSONReadLimits{})),
                 BatchRenameCore::DecodingError);
}

TEST(FolderRenameResultBuilders, RejectedMarksEveryIntentTheFailureNames) {
    // The ID "a" appears twice on purpose, at positions 0 and 2. Matching goes by ID, so both get
    // the failure and "b" between them stays clear.
    const std::vector<FolderRenameIntent> intents{intent("a"), intent("b"), intent("a")};
    const FolderRenameBatchResult result = FolderRenameExecutor::rejectedResult(intents, FolderRenameResultFailure(Code::duplicateItemID, "a"));
    EXPECT_EQ(result.state, FolderRenameBatchState::rejected);
    EXPECT_FALSE(result.journalRef);
    ASSERT_EQ(result.items.size(), 3u);
    // Even in a rejected batch the named item is reported as recoveryRequired, with the code
    // attached, while the others read as not started.
    EXPECT_EQ(result.items[0], (FolderRenameItemResult{"a", ItemState::recoveryRequired, std::nullopt, Code::duplicateItemID}));
    EXPECT_EQ(result.items[1], (FolderRenameItemResult{"b", ItemState::notStarted, std::nullopt, std::nullopt}));
    EXPECT_EQ(result.items[2], result.items[0]);

    // A failure that names no item, such as a limit of the volume, marks none of them.
    const auto noItem = FolderRenameExecutor::rejectedResult(intents, FolderRenameResultFailure(Code::capabilityLimited, std::nullopt));
    for (const auto& item : noItem.items) EXPECT_EQ(item.state, ItemState::notStarted);
    // With no intents, even a failure that names an item gives an empty list and does not throw.
    EXPECT_TRUE(FolderRenameExecutor::rejectedResult({}, FolderRenameResultFailure(Code::invalidName, "x")).items.empty());
}

TEST(FolderRenameResultBuilders, RecoveryTakesEachItemFromItsRuntimeFlags) {
    // The flags are those of a RuntimeItem; hasRuntime false means the item gets no entry in the
    // map at all. The expected state of the row "named" holds for the failure that names it.
    struct Row {
        const char* id;
        bool hasRuntime, unchanged, staged, finalized;
        ItemState expected;
    };
    // The row "named" is also staged, which shows that being named by the failure outranks the
    // staged flag.
    const std::vector<Row> rows{
        {"no-runtime-but-named", false, false, false, false, ItemState::notStarted},
        {"named", true, false, true, false, ItemState::recoveryRequired},
        {"finalized", true, false, false, true, ItemState::committed},
        {"staged", true, false, true, false, ItemState::staged},
        {"unchanged", true, true, false, false, ItemState::unchanged},
        {"untouched", true, false, false, false, ItemState::notStarted},
    };
    std::vector<FolderRenameIntent> intents;
    FolderRenameExecutor::RuntimeItems runtimes;
    for (const Row& row : rows) {
        intents.push_back(intent(row.id));
        if (row.hasRuntime)
            runtimes.emplace(row.id, RuntimeItem{intents.back(), 0, "x", {}, row.unchanged, row.staged, row.finalized});
    }
    // The same table runs under two failures: one names an item with a runtime entry, the other an
    // item without one.
    for (const char* named : {"named", "no-runtime-but-named"}) {
        const auto result =
            FolderRenameExecutor::recoveryResult(intents, runtimes, FolderRenameResultFailure(Code::targetOccupied, named), "journal:x");
        EXPECT_EQ(result.state, FolderRenameBatchState::recoveryRequired);
        EXPECT_EQ(result.journalRef, "journal:x");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].id);
            // True for one combination alone: the failure names "named" and this is its row.
            const bool isNamed = std::string(named) == "named" && std::string(rows[i].id) == "named";
            // Under the first failure "named" is recoveryRequired. Under the second it is an
            // ordinary staged item, so its own flag decides. The other rows expect the same state
            // both times.
            EXPECT_EQ(result.items[i].state, isNamed || std::string(rows[i].id) != "named" ? rows[i].expected
                                                                                            : ItemState::staged);
            // The second failure leaves its code on no item: without a runtime entry, the item it
            // names stays not started and carries no code. rejectedResult() differs, as it has
            // just the ID to go by.
            EXPECT_EQ(result.items[i].failureCode, isNamed ? std::optional(Code::targetOccupied) : std::nullopt);
            // Holds for the finalized row too: recovery reports it as committed without giving its
            // name.
            EXPECT_FALSE(result.items[i].finalName);
        }
    }
}

// The step machine's table: how each move outcome is diagnosed, journaled and raised.
TEST(FolderRenameStepCodes, EachMoveOutcomeHasItsDiagnosticAndFailureCode) {
    // An empty raised code means that the outcome is no failure, which here is true of a completed
    // move alone.
    struct Row {
        Outcome outcome;
        const char* diagnostic;
        std::optional<Code> raised;
    };
    // The diagnostic is finer than the raised code. A locked source and a denied permission both
    // raise permissionDenied, and a failed operation raises capabilityLimited just as a limited
    // volume does, yet their diagnostics differ. A failed operation passes on the text it was made
    // with.
    const std::vector<Row> rows{
        {Outcome::moved({}), "none", std::nullopt},
        {Outcome::operationFailed("rename-io-failure"), "rename-io-failure", Code::capabilityLimited},
        {Outcome::failure(OutcomeCase::targetOccupied), "target-occupied", Code::targetOccupied},
        {Outcome::failure(OutcomeCase::sourceIdentityChanged), "source-identity-changed", Code::identityChanged},
        {Outcome::failure(OutcomeCase::sourceIdentityUnverifiable), "source-identity-unverifiable", Code::identityUnverifiable},
        {Outcome::failure(OutcomeCase::postIdentityChanged), "post-identity-changed", Code::postIdentityChanged},
        {Outcome::failure(OutcomeCase::postIdentityUnverifiable), "post-identity-unverifiable", Code::postIdentityUnverifiable},
        {Outcome::failure(OutcomeCase::permissionDenied), "permission-denied", Code::permissionDenied},
        {Outcome::failure(OutcomeCase::sourceLocked), "source-locked", Code::permissionDenied},
        {Outcome::failure(OutcomeCase::readOnlyVolume), "read-only-volume", Code::readOnlyVolume},
        {Outcome::failure(OutcomeCase::diskFull), "disk-full", Code::diskFull},
        {Outcome::failure(OutcomeCase::crossVolumeUnsupported), "cross-volume-unsupported", Code::crossVolumeUnsupported},
        {Outcome::failure(OutcomeCase::capabilityLimited), "capability-limited", Code::capabilityLimited},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.diagnostic);
        EXPECT_EQ(FolderRenameExecutor::diagnosticErrorCode(row.outcome), row.diagnostic);
        EXPECT_EQ(FolderRenameExecutor::failureCode(row.outcome), row.raised);
    }
}

TEST(FolderRenameLeafNames, RefusesHiddenSeparatorAndOverlongNames) {
    // The explicit length 3 keeps the zero byte in the name; built from the literal alone, the
    // string would end at "a" and be a valid name. The bytes FF FE are not valid UTF-8, and 256
    // characters is one more than the longest name accepted below.
    for (const std::string& name : std::vector<std::string>{"", ".", "..", ".hidden", "a:b", "a/b", "a\\b", std::string("a\0b", 3),
                                                            std::string("\xff\xfe"), std::string(256, 'x')})
        EXPECT_FALSE(FolderRenameExecutor::isValidLeafName(name)) << name;
    // The near misses that must pass: a dot inside or at the end is fine where a leading one is
    // not, and 255 characters is still allowed.
    for (const std::string& name : std::vector<std::string>{"a.b", "报告 2024", std::string(255, 'x'), "a."})
        EXPECT_TRUE(FolderRenameExecutor::isValidLeafName(name)) << name;
    // It begins with a dot, so the rule against hidden names refuses it. A desired name that
    // passes this check therefore can't clash with a staging name.
    EXPECT_FALSE(FolderRenameExecutor::isValidLeafName(
        FolderRenameExecutor::stagingName(UUID::random(), 0))); // a staging name is never a user name
}

TEST(FolderRenameStagingName, IsTheLowerCaseJournalIDAndInputPosition) {
    // The ID is given in upper case to show that it is lowered. The 3 at the end keeps apart the
    // items of one journal, which share the rest of the name.
    EXPECT_EQ(FolderRenameExecutor::stagingName(*UUID::parse("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"), 3),
              ".lqbr-stage-aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee-3");
}

TEST(FolderRenameCurrentURL, FollowsRenamedParentsAndRefusesABrokenChain) {
    FolderRenameExecutor::RuntimeItems runtimes;
    // The third field is the name the folder has now, and the path in the intent is where it
    // started. This one is staged, so its old name A must not appear in any path below it.
    runtimes.emplace("a", RuntimeItem{intent("a", "/r/A"), 0, ".lqbr-stage-x-0", {}, false, true, false});
    runtimes.emplace("b", RuntimeItem{intent("b", "/r/A/B", "a"), 1, "B2", {}, false, false, true});
    // The trailing slash checks that the path is not cut into an empty last name.
    runtimes.emplace("c", RuntimeItem{intent("c", "/r/A/B/C/", "b"), 2, "C", {}, false, false, false});
    // Resolved up the parents: "c" needs "b", which needs "a". Having no parent, "a" keeps its
    // original folder /r and adds its current name, giving /r/.lqbr-stage-x-0; "b" then adds B2
    // and "c" adds C.
    EXPECT_EQ(FolderRenameExecutor::currentURL("c", runtimes), "/r/.lqbr-stage-x-0/B2/C");
    EXPECT_EQ(FolderRenameExecutor::currentURL("a", runtimes), "/r/.lqbr-stage-x-0");

    // Its parent ID has no runtime entry. Using the original path /r/A/O instead would point into
    // a folder that has since been renamed.
    runtimes.emplace("orphan", RuntimeItem{intent("orphan", "/r/A/O", "gone"), 3, "O", {}, false, false, false});
    // Caught by hand because the code inside the failure is checked as well as its type.
    try {
        FolderRenameExecutor::currentURL("orphan", runtimes);
        ADD_FAILURE() << "resolved a chain with a missing parent";
    } catch (const FolderRenameResultFailure& failure) {
        EXPECT_EQ(failure.code, Code::capabilityLimited);
    }
    // Here the item asked for is itself unknown, and it is refused with the same type of failure
    // as a missing parent.
    EXPECT_THROW(FolderRenameExecutor::currentURL("none", runtimes), FolderRenameResultFailure);
}

} // namespace
} // namespace LQBatchRename::Infrastructure
