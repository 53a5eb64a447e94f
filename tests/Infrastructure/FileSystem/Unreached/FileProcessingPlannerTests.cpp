/*
 * Checks how a batch of file operations is planned, retried and reported, without touching the
 * disk: the planner gets a null reader and works from identities made up here. Small builders
 * derive identity tokens from volume names and paths and feed a table of refusals, where the
 * thrown error must match in both case and item. Tests of accepted input follow, covering boundary
 * names, target paths, destination checks and equality. The last ones turn batch results into a
 * retry plan and take results and enum values to their stored form and back.
 */
#include "Infrastructure/FileSystem/Unreached/FileProcessingPlannerV1.h"
#include "Packages/Support/JSONErrors.h"

#include <gtest/gtest.h>

#include <functional>

namespace LQBatchRename::Infrastructure {
namespace {

using BatchRenameCore::DigestV1;
using BatchRenameCore::UUID;
using Case = FileProcessingPlanningErrorV1::Case;
using FileProcessingPlannerMode = FileProcessingModeV1;
using Policy = FileProcessingConflictPolicyV1;

StableIdentityToken token(const std::string& seed) { return StableIdentityToken::hashing(seed); }

// An empty volume or resource name leaves that token unset, which is how the tests below describe
// an object whose identity cannot be proved.
StableFileIdentity identity(const std::string& volume, const std::string& resource, FileObjectKind kind) {
    StableFileIdentity id;
    if (!volume.empty()) id.volume = token(volume);
    if (!resource.empty()) id.resource = token(resource);
    id.kind = kind;
    return id;
}

// The grant is random on each call, so two resources built for the same path differ in their grant
// but not in their identity tokens.
AuthorizedFileResource resource(const std::string& path, StableFileIdentity id) {
    return AuthorizedFileResource{UUID::random(), path, std::move(id)};
}

// The resource token comes from the path text, so items at different paths count as different
// objects. The volume can be changed to put an item on another disk than its destination.
FileProcessingItemV1 fileItem(const std::string& id, const std::string& path, const std::string& newName,
                              const std::string& volume = "vol-a") {
    return FileProcessingItemV1{id, resource(path, identity(volume, "res-" + path, FileObjectKind::file)), newName};
}

FileProcessingItemV1 folderItem(const std::string& id, const std::string& path, const std::string& newName) {
    return FileProcessingItemV1{id, resource(path, identity("vol-a", "res-" + path, FileObjectKind::directory)), newName};
}

// The kind can be overridden to offer something other than a plain directory, and an empty volume
// gives a destination without a volume token.
FileProcessingDestinationV1 destination(const std::string& path, const std::string& volume = "vol-a",
                                        FileObjectKind kind = FileObjectKind::directory) {
    return FileProcessingDestinationV1{resource(path, identity(volume, "res-" + path, kind))};
}

const DigestV1 kPreview = DigestV1::sha256("preview");
// Shared by the plans and the results of these tests, so that a result made by resultOf belongs to
// the plan it is used with.
const UUID kBatch = UUID::random();

// The arguments of one planning request. The defaults describe an in-place batch without
// destination, which lets table rows about a single item leave out the rest.
struct PlanCall {
    PlanCall(std::vector<FileProcessingItemV1> i, FileProcessingPlannerMode m = FileProcessingPlannerMode::inPlace,
             std::optional<FileProcessingDestinationV1> d = std::nullopt)
        : items(std::move(i)), mode(m), destination(std::move(d)) {}
    std::vector<FileProcessingItemV1> items;
    FileProcessingPlannerMode mode;
    std::optional<FileProcessingDestinationV1> destination;
};

FileProcessingPlanV1 plan(const PlanCall& call) {
    // The null reader is deliberate: planning here must succeed or refuse from the given paths and
    // identities alone, and a planner that began to read the disk would break these tests.
    FileProcessingPlannerV1 planner(nullptr);
    return planner.makePlan(kBatch, call.items, call.mode, call.destination, Policy::noOverwrite, kPreview);
}

// One bad request and the error it must cause. The request is wrapped in a function, so it is
// built inside the running test. The item ID is empty where the refusal concerns the whole batch
// and not one item.
struct RefusalCase {
    const char* name;
    std::function<PlanCall()> call;
    Case expected;
    std::string itemID;
};

class PlannerRefuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PlannerRefuses, WithTheFirstFailingCheck) {
    try {
        // The returned plan is dropped, since getting one at all is the failure. An exception of
        // another type is not caught here and fails the test as well.
        plan(GetParam().call());
        FAIL() << "planned";
    } catch (const FileProcessingPlanningErrorV1& error) {
        // Compares the case and the item ID together, so a refusal for the right reason that
        // blames another item does not pass.
        EXPECT_EQ(error, FileProcessingPlanningErrorV1(GetParam().expected, GetParam().itemID)) << error.what();
    }
}

// Takes the item by value and changes the copy, keeping the tokens intact so that the kind is the
// sole reason for a refusal.
FileProcessingItemV1 withKind(FileProcessingItemV1 item, FileObjectKind kind) {
    item.source.identity.kind = kind;
    return item;
}

// Some rows break two rules at once and so fix the order of the checks: an empty selection is
// reported before its missing destination, and a symbolic link before its missing tokens. In the
// row for the destination itself, "/d/" and "/d" give different tokens, so the match has to come
// from comparing normalised paths. The row with a NUL passes the length 3, because the string
// would otherwise end after the b.
INSTANTIATE_TEST_SUITE_P(
    Table, PlannerRefuses,
    ::testing::Values(
        RefusalCase{"EmptyEvenWithoutDestination", [] { return PlanCall{{}, FileProcessingPlannerMode::moveToFolder, std::nullopt}; },
                    Case::emptySelection, ""},
        RefusalCase{"InPlaceWithDestination",
                    [] { return PlanCall{{fileItem("a", "/s/a", "b")}, FileProcessingPlannerMode::inPlace, destination("/d")}; },
                    Case::destinationRequired, ""},
        RefusalCase{"CopyWithoutDestination",
                    [] { return PlanCall{{fileItem("a", "/s/a", "b")}, FileProcessingPlannerMode::copyToFolder, std::nullopt}; },
                    Case::destinationRequired, ""},
        RefusalCase{"PackageDestination",
                    [] {
                        // A package is refused as a destination even though its path and volume
                        // are in order: the kind has to be a directory.
                        return PlanCall{{fileItem("a", "/s/a", "b")}, FileProcessingPlannerMode::moveToFolder,
                                        destination("/d", "vol-a", FileObjectKind::package)};
                    },
                    Case::destinationNotDirectory, ""},
        RefusalCase{"DestinationWithoutVolume",
                    [] { return PlanCall{{fileItem("a", "/s/a", "b")}, FileProcessingPlannerMode::moveToFolder, destination("/d", "")}; },
                    Case::destinationIdentityUnverifiable, ""},
        RefusalCase{"RepeatedItemID",
                    [] { return PlanCall{{fileItem("x", "/s/a", "b"), fileItem("x", "/s/c", "d")}}; },
                    Case::duplicateItemID, "x"},
        RefusalCase{"EmptyItemID", [] { return PlanCall{{fileItem("", "/s/a", "b")}}; }, Case::duplicateItemID, ""},
        RefusalCase{"LeadingDot", [] { return PlanCall{{fileItem("a", "/s/a", ".b")}}; }, Case::invalidName, "a"},
        RefusalCase{"Colon", [] { return PlanCall{{fileItem("a", "/s/a", "b:c")}}; }, Case::invalidName, "a"},
        RefusalCase{"Slash", [] { return PlanCall{{fileItem("a", "/s/a", "b/c")}}; }, Case::invalidName, "a"},
        RefusalCase{"Backslash", [] { return PlanCall{{fileItem("a", "/s/a", "b\\c")}}; }, Case::invalidName, "a"},
        RefusalCase{"Nul", [] { return PlanCall{{fileItem("a", "/s/a", std::string("b\0c", 3))}}; },
                    Case::invalidName, "a"},
        RefusalCase{"EmptyName", [] { return PlanCall{{fileItem("a", "/s/a", "")}}; }, Case::invalidName, "a"},
        RefusalCase{"NotUTF8", [] { return PlanCall{{fileItem("a", "/s/a", "b\xff")}}; }, Case::invalidName, "a"},
        RefusalCase{"256Bytes", [] { return PlanCall{{fileItem("a", "/s/a", std::string(256, 'x'))}}; },
                    Case::invalidName, "a"},
        RefusalCase{"86ThreeByteCharacters",
                    [] {
                        std::string name;
                        // Three bytes per character make 86 * 3 = 258 bytes, over the limit of
                        // 255, although there are far fewer characters than that. The limit counts
                        // bytes.
                        for (int i = 0; i < 86; ++i) name += "\xe6\x96\x87";
                        return PlanCall{{fileItem("a", "/s/a", name)}};
                    },
                    Case::invalidName, "a"},
        RefusalCase{"SymbolicLinkEvenWithoutTokens",
                    [] {
                        // Both tokens are left unset, so this item would also fail the identity
                        // check; the expected error shows that the kind is looked at first.
                        FileProcessingItemV1 item{"a", resource("/s/a", identity("", "", FileObjectKind::symbolicLink)), "b"};
                        return PlanCall{{item}};
                    },
                    Case::unsupportedObjectKind, "a"},
        RefusalCase{"OtherKind", [] { return PlanCall{{withKind(fileItem("a", "/s/a", "b"), FileObjectKind::other)}}; },
                    Case::unsupportedObjectKind, "a"},
        RefusalCase{"UnknownKind",
                    [] { return PlanCall{{withKind(fileItem("a", "/s/a", "b"), FileObjectKind::unknown)}}; },
                    Case::unsupportedObjectKind, "a"},
        RefusalCase{"SourceWithoutResourceEvidence",
                    [] {
                        // The volume is known but nothing identifies the object on it, so the
                        // source could not be recognised again later.
                        FileProcessingItemV1 item{"a", resource("/s/a", identity("vol-a", "", FileObjectKind::file)), "b"};
                        return PlanCall{{item}};
                    },
                    Case::sourceIdentityUnverifiable, "a"},
        RefusalCase{"ItemIsTheDestination",
                    [] { return PlanCall{{folderItem("a", "/d/", "b")}, FileProcessingPlannerMode::copyToFolder, destination("/d")}; },
                    Case::sourceAndDestinationSame, "a"},
        RefusalCase{"FolderIntoItsOwnSubfolder",
                    [] { return PlanCall{{folderItem("a", "/s/f", "g")}, FileProcessingPlannerMode::moveToFolder, destination("/s/f/sub")}; },
                    Case::destinationInsideSource, "a"},
        RefusalCase{"MoveAcrossVolumes",
                    [] {
                        // The item is on vol-a and the destination on vol-b. A move is refused
                        // here, while the same crossing is accepted for a copy further down.
                        return PlanCall{{fileItem("a", "/s/a", "b")}, FileProcessingPlannerMode::moveToFolder, destination("/d", "vol-b")};
                    },
                    Case::crossVolumeUnsupported, "a"},
        RefusalCase{"SameTargetTwice",
                    [] { return PlanCall{{fileItem("a", "/s/a", "n"), fileItem("b", "/s/b", "n")}}; },
                    Case::duplicateTarget, "b"},
        RefusalCase{"SameTargetFromTwoFoldersIntoOne",
                    [] {
                        // The sources are in different folders, so in place the targets would be
                        // /s/n and /t/n. The common destination turns both into /d/n, and the
                        // second item is the one blamed.
                        return PlanCall{{fileItem("a", "/s/a", "n"), fileItem("b", "/t/b", "n")}, FileProcessingPlannerMode::copyToFolder,
                                        destination("/d")};
                    },
                    Case::duplicateTarget, "b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileProcessingPlanner, AcceptsTheBoundaryNames) {
    std::string threeByte;
    // 85 * 3 = 255 bytes, exactly the longest name allowed. Together with the refused 256 and 258
    // bytes this pins the limit from both sides.
    for (int i = 0; i < 85; ++i) threeByte += "\xe6\x96\x87";
    EXPECT_NO_THROW(plan(PlanCall{{fileItem("a", "/s/a", std::string(255, 'x'))}}));
    EXPECT_NO_THROW(plan(PlanCall{{fileItem("a", "/s/a", threeByte)}}));
}

TEST(FileProcessingPlanner, BuildsTargetsPerModeAndKeepsTheCallersValues) {
    // The path has to be normalised before the parent folder is taken: /s/x/../a.txt lies in /s,
    // so the target is /s/A.txt and not a path below x.
    const FileProcessingItemV1 a = fileItem("a", "/s/x/../a.txt", "A.txt");
    const FileProcessingItemV1 b = fileItem("b", "/s/b.txt", "a.txt"); // differs from A.txt only in case
    // Built directly because the plan helper fixes the policy to no-overwrite, and this test has
    // to see another policy carried into the plan.
    FileProcessingPlannerV1 planner(nullptr);

    const FileProcessingPlanV1 inPlace =
        planner.makePlan(kBatch, {a, b}, FileProcessingPlannerMode::inPlace, std::nullopt, Policy::automaticRename, kPreview);
    ASSERT_EQ(inPlace.items.size(), 2u);
    EXPECT_EQ(inPlace.items[0].itemID, "a");
    EXPECT_EQ(inPlace.items[0].targetURL, "/s/A.txt");
    // This target is also where item a lies now, and it differs from a's target just by case.
    // Neither is refused: targets are compared exactly and only with other targets.
    EXPECT_EQ(inPlace.items[1].targetURL, "/s/a.txt");
    // The grant is compared on its own because the equality of items leaves it out, so a plan that
    // replaced it would otherwise go unnoticed.
    EXPECT_EQ(inPlace.items[0].source.grantID, a.source.grantID);
    EXPECT_EQ(inPlace.batchID, kBatch);
    EXPECT_EQ(inPlace.conflictPolicy, Policy::automaticRename);
    EXPECT_EQ(inPlace.previewDigest, kPreview);
    EXPECT_FALSE(inPlace.destination.has_value());

    // A copy may cross volumes where a move may not.
    const FileProcessingDestinationV1 elsewhere = destination("/mnt/d", "vol-b");
    const FileProcessingPlanV1 copy =
        planner.makePlan(kBatch, {a, b}, FileProcessingPlannerMode::copyToFolder, elsewhere, Policy::noOverwrite, kPreview);
    // The new name is joined to the destination, and the item's own folder /s no longer plays a
    // part.
    EXPECT_EQ(copy.items[0].targetURL, "/mnt/d/A.txt");
    EXPECT_EQ(copy.destination, elsewhere);
}

TEST(FileProcessingPlanner, DestinationChecksLookOnlyAtPathsAndTokens) {
    // A sibling whose name begins with the folder's name is not inside it; a file item never is.
    EXPECT_NO_THROW(plan(PlanCall{{folderItem("a", "/s/f", "g")}, FileProcessingPlannerMode::moveToFolder, destination("/s/f2")}));
    // As text the destination lies below the item's path, but a file has nothing inside it, so the
    // containment check applies to folders. In the case above, /s/f is a prefix of /s/f2 as plain
    // text, and it takes the separator to tell the two apart.
    EXPECT_NO_THROW(plan(PlanCall{{fileItem("a", "/s/f", "g")}, FileProcessingPlannerMode::moveToFolder, destination("/s/f/sub")}));
    // A destination with a volume and only a document token is verifiable.
    FileProcessingDestinationV1 documentOnly = destination("/d");
    // Either a resource or a document token is enough beside the volume, so the resource token is
    // removed to leave the document token as the sole evidence.
    documentOnly.resource.identity.resource.reset();
    documentOnly.resource.identity.document = token("doc");
    EXPECT_NO_THROW(plan(PlanCall{{fileItem("a", "/s/a", "b")}, FileProcessingPlannerMode::moveToFolder, documentOnly}));
}

TEST(FileProcessingPlanner, EqualityIgnoresTheGrantButNotTheIdentity) {
    FileProcessingItemV1 a = fileItem("a", "/s/a", "b");
    FileProcessingItemV1 sameOtherGrant = a;
    sameOtherGrant.source.grantID = UUID::random();
    // A different spelling of the same path; equality has to normalise /s/./a to /s/a before
    // comparing.
    sameOtherGrant.source.url = "/s/./a";
    EXPECT_EQ(a, sameOtherGrant);
    FileProcessingItemV1 otherObject = a;
    // The path is unchanged but the object behind it is another one, as after a file was replaced.
    // Such items must not count as equal.
    otherObject.source.identity.resource = token("other");
    EXPECT_NE(a, otherObject);
}

// Builds a result for kBatch from pairs of item ID and state, without final names or error codes,
// since the retry filter is tested on states alone.
FileProcessingBatchResultV1 resultOf(std::vector<std::pair<std::string, FileProcessingItemStateV1>> states) {
    FileProcessingBatchResultV1 result;
    result.batchID = kBatch;
    for (auto& [id, state] : states) result.items.push_back({id, state, std::nullopt, std::nullopt});
    return result;
}

TEST(FileProcessingRetry, KeepsOnlyConflictPermissionAndFailedItemsInPlanOrder) {
    using S = FileProcessingItemStateV1;
    // Six items, one for each state used below, so that each state's fate in the retry can be read
    // from its item.
    const std::vector<std::string> ids = {"a", "b", "c", "d", "e", "f"};
    std::vector<FileProcessingItemV1> items;
    for (const std::string& id : ids) items.push_back(fileItem(id, "/s/" + id, id + ".new"));
    FileProcessingPlannerV1 planner(nullptr);
    const FileProcessingPlanV1 original =
        planner.makePlan(kBatch, items, FileProcessingPlannerMode::inPlace, std::nullopt, Policy::noOverwrite, kPreview);
    const DigestV1 refreshed = DigestV1::sha256("refreshed");

    // The results are listed out of order, with f first, to show that the retry follows the plan
    // and not the results. What remains is b, d and f, the original items 1, 3 and 5.
    const FileProcessingPlanV1 retry = planner.retryFailedOnly(
        original,
        resultOf({{"f", S::failed}, {"a", S::committed}, {"b", S::conflict}, {"c", S::recoveryRequired},
                  {"d", S::permission}, {"e", S::cancelled}}),
        refreshed);
    ASSERT_EQ(retry.items.size(), 3u);
    EXPECT_EQ(retry.items[0], original.items[1]);
    EXPECT_EQ(retry.items[1], original.items[3]);
    EXPECT_EQ(retry.items[2], original.items[5]);
    // The retry is a batch of its own and must not reuse the ID of the one it came from.
    EXPECT_NE(retry.batchID, original.batchID);
    EXPECT_EQ(retry.previewDigest, refreshed);
    EXPECT_EQ(retry.mode, original.mode);

    EXPECT_THROW(
        {
            try {
                // Item b could be retried, but the digest is the one the original plan was made
                // with, so a new preview is demanded first. The inner catch checks the kind and
                // throws again, because EXPECT_THROW by itself looks just at the type.
                planner.retryFailedOnly(original, resultOf({{"b", S::conflict}}), kPreview);
            } catch (const FileProcessingRetryErrorV1& e) {
                EXPECT_EQ(e.kind, FileProcessingRetryErrorV1::Case::previewMustBeRegenerated);
                throw;
            }
        },
        FileProcessingRetryErrorV1);
    EXPECT_THROW(
        {
            try {
                // Done, awaiting recovery or cancelled: none of these states is retried. The
                // refreshed digest rules out the stale preview as the cause, leaving the lack of
                // items.
                planner.retryFailedOnly(
                    original, resultOf({{"a", S::committed}, {"c", S::recoveryRequired}, {"e", S::cancelled}}),
                    refreshed);
            } catch (const FileProcessingRetryErrorV1& e) {
                EXPECT_EQ(e.kind, FileProcessingRetryErrorV1::Case::noFailedItems);
                throw;
            }
        },
        FileProcessingRetryErrorV1);
}

TEST(FileProcessingResults, RoundTripThroughJSONAndRefuseUnknownStates) {
    using S = FileProcessingItemStateV1;
    FileProcessingBatchResultV1 result;
    result.batchID = kBatch;
    result.state = FileProcessingBatchStateV1::partial;
    result.undoAvailable = true;
    // One item has a final name and no error, the other the reverse, so both optional fields are
    // tried present and absent. The name with non-ASCII characters has to survive the trip
    // unchanged.
    result.items = {{"a", S::committed, std::string("名字.txt"), std::nullopt},
                    {"b", S::recoveryRequired, std::nullopt, std::string("final-identity-unverifiable")}};
    const BatchRenameCore::JSONValue json = result.toJSON();
    EXPECT_EQ(FileProcessingBatchResultV1::fromJSON(json), result);
    const auto& object = json.asObject();
    EXPECT_EQ(object.at("batchID").asString(), kBatch.uuidString());
    EXPECT_EQ(object.at("state").asString(), "partial");
    // An absent value leaves its key out of the object instead of being written as null.
    EXPECT_EQ(object.at("items").asArray()[1].asObject().count("finalName"), 0u);
    EXPECT_EQ(object.at("items").asArray()[1].asObject().at("state").asString(), "recovery-required");

    // The state is well-formed text but no known raw value; decoding has to throw and not fall
    // back to some default state.
    BatchRenameCore::JSONObject bad{{"itemID", "a"}, {"state", "done"}};
    EXPECT_THROW(FileProcessingItemResultV1::fromJSON(BatchRenameCore::JSONValue(bad)), BatchRenameCore::DecodingError);
    // The undoAvailable field is left out. Decoding must treat that as an error and not silently
    // assume false.
    BatchRenameCore::JSONObject missing{{"batchID", kBatch.uuidString()}, {"state", "partial"}, {"items", BatchRenameCore::JSONArray{}}};
    EXPECT_THROW(FileProcessingBatchResultV1::fromJSON(BatchRenameCore::JSONValue(missing)), BatchRenameCore::DecodingError);
}

// If two enumerators shared one text, reading it back could return just one of them and the other
// would fail here. The loops go over allCases, so an enumerator added to that list is tested
// without changing this code.
TEST(FileProcessingResults, EveryRawValueRoundTrips) {
    for (auto state : BatchRenameCore::allCases<FileProcessingItemStateV1>()) {
        EXPECT_EQ(BatchRenameCore::fromRawValue<FileProcessingItemStateV1>(BatchRenameCore::rawValue(state)), state);
    }
    for (auto state : BatchRenameCore::allCases<FileProcessingBatchStateV1>()) {
        EXPECT_EQ(BatchRenameCore::fromRawValue<FileProcessingBatchStateV1>(BatchRenameCore::rawValue(state)), state);
    }
    for (auto event : BatchRenameCore::allCases<FileProcessingJournalEventV1>()) {
        EXPECT_EQ(BatchRenameCore::fromRawValue<FileProcessingJournalEventV1>(BatchRenameCore::rawValue(event)), event);
    }
    for (auto mode : BatchRenameCore::allCases<FileProcessingModeV1>()) {
        EXPECT_EQ(BatchRenameCore::fromRawValue<FileProcessingModeV1>(BatchRenameCore::rawValue(mode)), mode);
    }
    // A round trip would still pass if the text were changed on both sides, so the exact spelling
    // is checked here against a literal.
    EXPECT_EQ(BatchRenameCore::rawValue(FileProcessingConflictPolicyV1::automaticRename), "automatic-rename");
    EXPECT_FALSE(requiresDestination(FileProcessingModeV1::inPlace));
    EXPECT_TRUE(requiresDestination(FileProcessingModeV1::copyToFolder));
}

} // namespace
} // namespace LQBatchRename::Infrastructure
