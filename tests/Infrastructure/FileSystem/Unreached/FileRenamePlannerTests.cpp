/*
 * Checks which transfer mode the rename planner picks and with which error it refuses, always from
 * hand-built identities, paths and staging descriptors. The small builders at the top supply
 * defaults that form one plannable rename inside /data/photos, and each test or table row bends
 * just the input it is about. Two parameterized tables feed the planner: one crosses decision
 * kind, volumes and presence of staging, the other holds everything steady except the staging
 * descriptor. Refusals arrive as thrown errors, which are reduced to their case for comparison.
 * The last test covers the text form of the modes on its own.
 */
#include "Infrastructure/FileSystem/Unreached/FileRenamePlanner.h"

#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

namespace LQBatchRename::Infrastructure {
namespace {

using BatchRenameCore::ConflictDecision;
using BatchRenameCore::ConflictDecisionKind;
using BatchRenameCore::DigestV1;
using Error = FileRenamePlanningError::Case;
using FileRenamePlannerMode = FileRenameTransferMode;

// Equal seeds must give equal tokens and different seeds different ones, since the same-volume and
// cross-volume cases differ in nothing but the seed behind the target volume.
StableIdentityToken fileRenamePlannerToken(const std::string& seed) { return StableIdentityToken::hashing(seed); }

const StableIdentityToken kVolumeA = fileRenamePlannerToken("volume-a");
const StableIdentityToken kVolumeB = fileRenamePlannerToken("volume-b");
const DigestV1 kFileRenamePlannerDigest = DigestV1::sha256("content");

// The two flags decide which file tokens exist, while generation and kind are filled in
// regardless. With both flags false the identity still has a volume and a generation, and the
// planner is expected to reject it as unverifiable.
StableFileIdentity identityOn(std::optional<StableIdentityToken> volume, bool resource = true, bool document = false) {
    StableFileIdentity identity;
    identity.volume = std::move(volume);
    if (resource) identity.resource = fileRenamePlannerToken("resource");
    if (document) identity.document = fileRenamePlannerToken("document");
    identity.generation = fileRenamePlannerToken("generation");
    identity.kind = FileObjectKind::file;
    return identity;
}

// The default path matters to the staging table: its rows place staging relative to /data/photos
// and reuse a.jpg to collide with the source. A caller that passes its own path leaves that
// arrangement.
AuthorizedFileResource sourceWith(StableFileIdentity identity, std::string url = "/data/photos/a.jpg") {
    return AuthorizedFileResource{BatchRenameCore::UUID::random(), std::move(url), std::move(identity)};
}

// The default item matches the "item-1" that the tests hand to the planner, so passing another one
// here is how a mismatch is provoked.
ConflictDecision decision(ConflictDecisionKind kind, std::string itemID = "item-1") {
    ConflictDecision d;
    d.itemID = std::move(itemID);
    d.kind = kind;
    return d;
}

// Lies in the same folder as the source a.jpg and the target b.jpg but equals neither, which is
// what the location check wants.
FileRenameStagingDescriptor goodStaging() {
    return FileRenameStagingDescriptor{"staging-1", "photos/.lq-staging-1", "/data/photos/.lq-staging-1", "owner:1"};
}

// Planning answers either a mode or an error.
using Expected = std::variant<FileRenamePlannerMode, Error>;

// One row of the mode table. The source is always on kVolumeA, so sameVolume only chooses the
// target's volume.
struct ModeCase {
    const char* name;
    ConflictDecisionKind kind;
    bool sameVolume;
    bool withStaging;
    Expected expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing row would be shown as raw bytes instead of its name.
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class PlannerModeTable : public ::testing::TestWithParam<ModeCase> {};

// One body serves both outcomes: a returned plan is checked in the try block and a planning error
// in the handler. Each path first asserts that the row expected that kind of outcome, because
// std::get on the other alternative would throw std::bad_variant_access. An exception of another
// type is not caught here and fails the test through GoogleTest.
TEST_P(PlannerModeTable, FollowsTheDecisionTheVolumesAndTheStaging) {
    const ModeCase& c = GetParam();
    const auto source = sourceWith(identityOn(kVolumeA));
    const std::optional<FileRenameStagingDescriptor> staging =
        c.withStaging ? std::optional(goodStaging()) : std::nullopt;
    const StableIdentityToken target = c.sameVolume ? kVolumeA : kVolumeB;
    try {
        const FileRenameExecutionPlan plan =
            FileRenamePlanner().plan("item-1", source, "/data/photos/b.jpg", target, decision(c.kind), kFileRenamePlannerDigest, staging);
        ASSERT_TRUE(std::holds_alternative<FileRenamePlannerMode>(c.expected)) << "planned instead of failing";
        EXPECT_EQ(plan.transferMode, std::get<FileRenamePlannerMode>(c.expected));
        EXPECT_EQ(plan.staging, staging); // carried unchanged, absent for no-op and atomic
        // The planner is given no request, so the plan must leave this unset instead of inventing
        // a value.
        EXPECT_FALSE(plan.requestID.has_value());
        EXPECT_EQ(plan.expectedSourceIdentity, source.identity);
        EXPECT_EQ(plan.targetVolumeIdentity, target);
        EXPECT_EQ(plan.expectedContentDigest, kFileRenamePlannerDigest);
        EXPECT_EQ(plan.targetURL, "/data/photos/b.jpg");
    } catch (const FileRenamePlanningError& error) {
        ASSERT_TRUE(std::holds_alternative<Error>(c.expected)) << "failed with " << error.what();
        EXPECT_EQ(error.kind, std::get<Error>(c.expected)) << error.what();
    }
}

// Different volumes outweigh the choice between direct and staged: StagedOtherVolume puts the
// target on kVolumeB against a source on kVolumeA and gets crossVolumeCopyVerifyCommit, just as
// DirectOtherVolume does. Without staging both fail with the cross-volume error, not the staged
// one. Staging that the mode has no use for is an error too, not ignored. The names become test
// name suffixes, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, PlannerModeTable,
    ::testing::Values(
        ModeCase{"NoOpSameVolume", ConflictDecisionKind::noOp, true, false, FileRenamePlannerMode::noOp},
        // The volumes are not compared for a no-op.
        ModeCase{"NoOpOtherVolume", ConflictDecisionKind::noOp, false, false, FileRenamePlannerMode::noOp},
        ModeCase{"NoOpWithStaging", ConflictDecisionKind::noOp, true, true, Error::unexpectedStagingForDirectRename},
        ModeCase{"DirectSameVolume", ConflictDecisionKind::direct, true, false, FileRenamePlannerMode::sameVolumeAtomic},
        ModeCase{"DirectSameVolumeWithStaging", ConflictDecisionKind::direct, true, true,
                 Error::unexpectedStagingForDirectRename},
        ModeCase{"DirectOtherVolume", ConflictDecisionKind::direct, false, true, FileRenamePlannerMode::crossVolumeCopyVerifyCommit},
        ModeCase{"DirectOtherVolumeNoStaging", ConflictDecisionKind::direct, false, false,
                 Error::crossVolumeRequiresRegisteredStaging},
        ModeCase{"StagedSameVolume", ConflictDecisionKind::staged, true, true, FileRenamePlannerMode::sameVolumeStaged},
        ModeCase{"StagedSameVolumeNoStaging", ConflictDecisionKind::staged, true, false,
                 Error::stagedRenameRequiresRegisteredStaging},
        ModeCase{"StagedOtherVolume", ConflictDecisionKind::staged, false, true, FileRenamePlannerMode::crossVolumeCopyVerifyCommit},
        ModeCase{"StagedOtherVolumeNoStaging", ConflictDecisionKind::staged, false, false,
                 Error::crossVolumeRequiresRegisteredStaging}),
    [](const auto& info) { return std::string(info.param.name); });

// Takes a callable so that planning runs inside the try block. If nothing is thrown, the value
// returned at the end is only filler, and ADD_FAILURE has already failed the test, even where the
// caller happens to expect itemMismatch. ADD_FAILURE is used because the fatal macros return
// without a value and do not compile in a function that returns one.
Error planningError(const std::function<void()>& plan) {
    try {
        plan();
    } catch (const FileRenamePlanningError& error) {
        return error.kind;
    }
    ADD_FAILURE() << "planning did not fail";
    return Error::itemMismatch;
}

TEST(FileRenamePlanner, ChecksItemThenSourceIdentityThenTargetVolumeForEveryDecision) {
    const FileRenamePlanner planner;
    // Another item wins even when the identity and the target volume are missing as well.
    EXPECT_EQ(planningError([&] {
                  // Three things are wrong at once here: the decision is for item-2, the source
                  // has no volume and the target volume is absent. The error that surfaces shows
                  // which check comes first.
                  planner.plan("item-1", sourceWith(identityOn(std::nullopt)), "/data/b", std::nullopt,
                               decision(ConflictDecisionKind::noOp, "item-2"), kFileRenamePlannerDigest, std::nullopt);
              }),
              Error::itemMismatch);
    EXPECT_EQ(planningError([&] {
                  // The item and the target volume are in order now, leaving the absent source
                  // volume as the reason. A no-op does not escape this check.
                  planner.plan("item-1", sourceWith(identityOn(std::nullopt)), "/data/b", kVolumeA,
                               decision(ConflictDecisionKind::noOp), kFileRenamePlannerDigest, std::nullopt);
              }),
              Error::sourceIdentityUnverifiable);
    // A volume token alone is not enough evidence.
    EXPECT_EQ(planningError([&] {
                  planner.plan("item-1", sourceWith(identityOn(kVolumeA, false, false)), "/data/b", kVolumeA,
                               decision(ConflictDecisionKind::direct), kFileRenamePlannerDigest, std::nullopt);
              }),
              Error::sourceIdentityUnverifiable);
    EXPECT_EQ(planningError([&] {
                  // A no-op accepts a target on a different volume, but the target volume must
                  // still be known.
                  planner.plan("item-1", sourceWith(identityOn(kVolumeA)), "/data/b", std::nullopt,
                               decision(ConflictDecisionKind::noOp), kFileRenamePlannerDigest, std::nullopt);
              }),
              Error::targetVolumeUnverifiable);
    // A document token stands in for a missing resource token.
    EXPECT_EQ(planner
                  .plan("item-1", sourceWith(identityOn(kVolumeA, false, true)), "/data/b", kVolumeA,
                        decision(ConflictDecisionKind::direct), kFileRenamePlannerDigest, std::nullopt)
                  .transferMode,
              FileRenamePlannerMode::sameVolumeAtomic);
}

// An empty expected means that planning must succeed.
struct FileRenamePlannerStagingCase {
    const char* name;
    FileRenameStagingDescriptor staging;
    std::optional<Error> expected;
};

void PrintTo(const FileRenamePlannerStagingCase& c, std::ostream* out) { *out << c.name; }

class PlannerStagingCheck : public ::testing::TestWithParam<FileRenamePlannerStagingCase> {};

TEST_P(PlannerStagingCheck, RefusesMisplacedOrUnsafeStaging) {
    const FileRenamePlannerStagingCase& c = GetParam();
    // A staged decision on one volume makes staging mandatory and keeps the earlier checks
    // satisfied, so the descriptor alone decides the outcome.
    const auto plan = [&] {
        FileRenamePlanner().plan("item-1", sourceWith(identityOn(kVolumeA)), "/data/photos/b.jpg", kVolumeA,
                                 decision(ConflictDecisionKind::staged), kFileRenamePlannerDigest, c.staging);
    };
    if (c.expected)
        EXPECT_EQ(planningError(plan), *c.expected);
    else
        EXPECT_NO_THROW(plan());
}

// The parameter order is not the descriptor's field order, which starts with the artifact ID. All
// four are strings, so a swapped argument would compile and quietly test something else.
FileRenameStagingDescriptor with(std::string url, std::string relativePath = "photos/.lq-staging-1",
                                 std::string artifactID = "staging-1", std::string owner = "owner:1") {
    return FileRenameStagingDescriptor{std::move(artifactID), std::move(relativePath), std::move(url), std::move(owner)};
}

// The location is judged by its folder after dot segments are resolved: /data/photos/x/../.s comes
// back to /data/photos and passes, while /data/photos/./a.jpg turns into the source and is
// refused. The relative path is judged piece by piece without resolving, so a/../../s fails on its
// ".." pieces. It need not agree with the location, as a/b/c beside /data/photos/.s shows. In the
// last row, 0xFF is a byte that UTF-8 never uses.
INSTANTIATE_TEST_SUITE_P(
    Table, PlannerStagingCheck,
    ::testing::Values(
        FileRenamePlannerStagingCase{"Good", goodStaging(), std::nullopt},
        FileRenamePlannerStagingCase{"SeveralPlainNames", with("/data/photos/.s", "a/b/c"), std::nullopt},
        // A "." before the last component counts as the folder that remains without it.
        FileRenamePlannerStagingCase{"DotSegmentBeforeName", with("/data/photos/./.s"), std::nullopt},
        FileRenamePlannerStagingCase{"DotDotBackIntoTheFolder", with("/data/photos/x/../.s"), std::nullopt},
        FileRenamePlannerStagingCase{"IsTheSource", with("/data/photos/a.jpg"), Error::invalidStagingLocation},
        FileRenamePlannerStagingCase{"IsTheSourceAfterStandardising", with("/data/photos/./a.jpg"), Error::invalidStagingLocation},
        FileRenamePlannerStagingCase{"IsTheTarget", with("/data/photos/b.jpg"), Error::invalidStagingLocation},
        FileRenamePlannerStagingCase{"InASubfolder", with("/data/photos/sub/.s", "s"), Error::invalidStagingLocation},
        FileRenamePlannerStagingCase{"InAnotherFolder", with("/data/other/.s"), Error::invalidStagingLocation},
        // The location is checked before the identifiers.
        FileRenamePlannerStagingCase{"MisplacedAndNoOwner", with("/data/other/.s", "s", "staging-1", ""), Error::invalidStagingLocation},
        FileRenamePlannerStagingCase{"EmptyArtifactID", with("/data/photos/.s", "s", ""), Error::unsafeStagingReference},
        FileRenamePlannerStagingCase{"EmptyOwner", with("/data/photos/.s", "s", "staging-1", ""), Error::unsafeStagingReference},
        FileRenamePlannerStagingCase{"EmptyRelativePath", with("/data/photos/.s", ""), Error::unsafeStagingReference},
        FileRenamePlannerStagingCase{"AbsoluteRelativePath", with("/data/photos/.s", "/s"), Error::unsafeStagingReference},
        FileRenamePlannerStagingCase{"Backslash", with("/data/photos/.s", "a\\s"), Error::unsafeStagingReference},
        FileRenamePlannerStagingCase{"TrailingSlash", with("/data/photos/.s", "a/"), Error::unsafeStagingReference},
        FileRenamePlannerStagingCase{"DoubledSlash", with("/data/photos/.s", "a//s"), Error::unsafeStagingReference},
        FileRenamePlannerStagingCase{"DotPiece", with("/data/photos/.s", "./s"), Error::unsafeStagingReference},
        FileRenamePlannerStagingCase{"DotDotPiece", with("/data/photos/.s", "a/../../s"), Error::unsafeStagingReference},
        FileRenamePlannerStagingCase{"NotUTF8", with("/data/photos/.s\xff"), Error::nameNotValidUTF8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileRenamePlanner, RefusesPathsThatAreNotUTF8UnlessNothingMoves) {
    const FileRenamePlanner planner;
    // In UTF-8, 0xE9 opens a three-byte sequence, but a dot follows instead of a continuation
    // byte, so the path is malformed. The dot also ends the hex escape, which would swallow a
    // following hex digit.
    const std::string latin1Name = "/data/photos/caf\xe9.jpg";
    EXPECT_EQ(planningError([&] {
                  // Source and target are tried separately, each with the other path valid, so a
                  // check on just one side would not pass.
                  planner.plan("item-1", sourceWith(identityOn(kVolumeA), latin1Name), "/data/photos/b.jpg", kVolumeA,
                               decision(ConflictDecisionKind::direct), kFileRenamePlannerDigest, std::nullopt);
              }),
              Error::nameNotValidUTF8);
    EXPECT_EQ(planningError([&] {
                  planner.plan("item-1", sourceWith(identityOn(kVolumeA)), latin1Name, kVolumeA,
                               decision(ConflictDecisionKind::direct), kFileRenamePlannerDigest, std::nullopt);
              }),
              Error::nameNotValidUTF8);
    // A no-op touches nothing, so the name is not in the way.
    EXPECT_EQ(planner
                  .plan("item-1", sourceWith(identityOn(kVolumeA), latin1Name), latin1Name, kVolumeA,
                        decision(ConflictDecisionKind::noOp), kFileRenamePlannerDigest, std::nullopt)
                  .transferMode,
              FileRenamePlannerMode::noOp);
}

TEST(FileRenameTransferMode, RawValuesRoundTripAndNothingElseDecodes) {
    // Walking the full list of cases means a mode added to it is covered without a change here.
    for (const FileRenamePlannerMode mode : BatchRenameCore::allCases<FileRenamePlannerMode>())
        EXPECT_EQ(BatchRenameCore::fromRawValue<FileRenamePlannerMode>(BatchRenameCore::rawValue(mode)), mode);
    EXPECT_EQ(BatchRenameCore::rawValue(FileRenamePlannerMode::crossVolumeCopyVerifyCommit), "cross-volume-copy-verify-commit");
    // Neither the enumerator's own name nor a capitalised spelling is accepted; unknown text
    // yields an empty optional and not some default mode.
    EXPECT_FALSE(BatchRenameCore::fromRawValue<FileRenamePlannerMode>("noOp").has_value());
    EXPECT_FALSE(BatchRenameCore::fromRawValue<FileRenamePlannerMode>("No-op").has_value());
}

} // namespace
} // namespace LQBatchRename::Infrastructure
