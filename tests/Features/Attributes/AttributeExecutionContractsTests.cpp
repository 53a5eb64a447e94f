/*
 * Checks how attribute results are classified and carried: which objects a requested scope covers,
 * how field outcomes roll up into an item state and item states into a batch state, and how
 * failure codes, JSON and error texts are formed. The roll-up runs upwards from fields to items to
 * the batch, but decoding JSON doesn't repeat it. The expected strings and numbers are exact, so a
 * changed raw value or code shows up here.
 */
#include "Features/Attributes/Domain/AttributeExecutionContracts.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

using BatchRenameCore::encodeCanonicalJSON;
using BatchRenameCore::parseJSON;
using Infrastructure::FileObjectKind;
using Kind = AttributeTimestampKind;
using Outcome = AttributeFieldOutcome;

// Builds a result whose stage is "verify". The three empty optionals are the slots that the JSON
// test fills with "POSIX", 13 and "EACCES".
AttributeFieldResult field(Outcome outcome, Kind kind = Kind::modification) {
    return {kind, outcome, std::nullopt, std::nullopt, std::nullopt, std::string("verify")};
}

TEST(AttributeRequestedScope, MatchesObjectKinds) {
    for (FileObjectKind kind : BatchRenameCore::allCases<FileObjectKind>()) {
        // Looping over every kind means a newly added one must match neither scope until this test
        // is changed.
        EXPECT_EQ(attributeScopeMatches(AttributeRequestedScope::file, kind), kind == FileObjectKind::file);
        EXPECT_EQ(attributeScopeMatches(AttributeRequestedScope::folder, kind),
                  kind == FileObjectKind::directory || kind == FileObjectKind::package)
            << BatchRenameCore::rawValue(kind);
    }
}

TEST(AttributeResultStates, FollowFromFieldsAndItems) {
    using IS = AttributeItemResultState;
    // An item with no fields has nothing that failed, so it counts as succeeded; the same holds
    // for an empty batch below.
    EXPECT_EQ(attributeItemState({}), IS::succeeded);
    EXPECT_EQ(attributeItemState({field(Outcome::success), field(Outcome::conditionalSuccess)}), IS::succeeded);
    // One success beside an unsupported field gives partial; without any success, as on the next
    // check, the item is failed.
    EXPECT_EQ(attributeItemState({field(Outcome::success), field(Outcome::unsupported)}), IS::partial);
    EXPECT_EQ(attributeItemState({field(Outcome::unknownCapability)}), IS::failed);

    using BS = AttributeBatchResultState;
    // Items are built with an empty field list, which by itself would mean succeeded. The failed
    // and partial batches below therefore prove that the stored item state is what counts.
    const auto item = [](IS state) { return AttributeItemResult{"i", state, {}}; };
    EXPECT_EQ(attributeBatchState({}), BS::succeeded);
    EXPECT_EQ(attributeBatchState({item(IS::succeeded), item(IS::failed)}), BS::partial);
    // A lone partial item keeps the batch partial, although no item fully succeeded.
    EXPECT_EQ(attributeBatchState({item(IS::partial)}), BS::partial);
    EXPECT_EQ(attributeBatchState({item(IS::failed), item(IS::failed)}), BS::failed);
}

TEST(AttributeFailureCodes, JoinStageAndOutcome) {
    EXPECT_EQ(field(Outcome::verificationFailed).failureCode(), "attribute.verify.verification-failed");
    // Without a stage the code falls back to "write".
    EXPECT_EQ(attributeFailureCode(std::optional<std::string>{}, Outcome::permissionDenied),
              "attribute.write.permission-denied");
    EXPECT_EQ(attributeFailureCode(AttributeExecutionStage::snapshot, Outcome::stalePlan), "attribute.snapshot.stale-plan");
}

TEST(AttributeResultJSON, OmitsAbsentFieldsAndKeepsDecodedValues) {
    const AttributeFieldResult bare{Kind::creation, Outcome::unsupported, {}, {}, {}, {}};
    EXPECT_EQ(encodeCanonicalJSON(bare.toJSON()), R"({"kind":"creation","outcome":"unsupported"})");

    AttributeBatchResult batch;
    batch.requestID = BatchRenameCore::UUID::random();
    batch.planDigest = BatchRenameCore::DigestV1::sha256("plan");
    // The batch says rejected, its item says succeeded and that item's field was denied, so a
    // decoder that derived the states from below would break the equality check.
    batch.state = AttributeBatchResultState::rejected;
    batch.items = {{"a", AttributeItemResultState::succeeded,
                    {{Kind::access, Outcome::permissionDenied, "POSIX", 13, "EACCES", "write"}}}};
    const auto decoded = AttributeBatchResult::fromJSON(parseJSON(encodeCanonicalJSON(batch.toJSON()), {}));
    EXPECT_EQ(decoded, batch) << "state kept as read, not recomputed";

    // "skipped" is no known outcome, and decoding throws instead of substituting a default.
    EXPECT_THROW(AttributeFieldResult::fromJSON(parseJSON(R"({"kind":"access","outcome":"skipped"})", {})),
                 BatchRenameCore::DecodingError);
    // An explicit null reads the same as a missing key, though encoding leaves the key out.
    EXPECT_EQ(AttributeFieldResult::fromJSON(parseJSON(R"({"kind":"access","outcome":"success","stage":null})", {})),
              (AttributeFieldResult{Kind::access, Outcome::success, {}, {}, {}, {}}));
}

TEST(AttributeErrors, ExposeTheirPlatformCodes) {
    EXPECT_EQ(AttributeMetadataReadError(AttributeMetadataReadError::Case::unavailable).code(), 2);
    EXPECT_STREQ(AttributeMetadataReadError(AttributeMetadataReadError::Case::staleSource, 2).what(), "staleSource");
    EXPECT_EQ(AttributeTimestampWriteError(AttributeTimestampWriteError::Case::failed).code(), 3);
    // The text is the name of the case; the domain, number and label passed along don't appear in
    // it.
    EXPECT_STREQ(AttributeClassifiedWriteError(AttributeTimestampWriteError::Case::permissionDenied, "POSIX", 13, "EACCES").what(),
                 "permissionDenied");
}

} // namespace
} // namespace LQBatchRename
