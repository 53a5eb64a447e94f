/*
 * Checks the folder rename planner against real directories under a temporary root. A typical test
 * makes folders, sends a command through preview() and then compares the plan, the request, the
 * preview names and the prepared items left in the store. The fixture holds that store, the fake
 * identity reader, the bookmarks and the rule processor, while a planner is built anew for every
 * preview. preview() picks a fresh request ID and prepared() looks items up under the latest one,
 * so prepared() must follow the preview it is meant to inspect. Refusals go through
 * previewError(), and several tests then check that the store recorded no request.
 */
#include "App/Operation/FolderRename/FolderRenameOperationPlannerV1.h"

#include "App/Operation/FolderRename/DirectoryIdentityEvidenceDigestV1.h"
#include "App/Operation/PlannerTestFakes.h"
#include "App/Operation/Rename/RenameRequestSemanticPayloadV1.h"
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "Infrastructure/FileAccess/FileAccessError.h"
#include "Infrastructure/FileAccess/InMemoryProcessingDestinationGrantStoreV1.h"
#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"
#include "Infrastructure/FileAccess/SecurityScopeAccessing.h"
#include "Infrastructure/FileSystem/ContentDigestV1.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/SHA256.h"
#include "support/CountingPatternMatcher.h"
#include "support/RealFileSystemFixtures.h"
#include "support/RecordingLogSink.h"
#include "support/RequiredEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <functional>
#include <system_error>

namespace LQBatchRename {
namespace {

using namespace Infrastructure;
using BatchRenameCore::DigestV1;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
using BatchRenameCore::NameEdit;
using BatchRenameCore::PlanItemEligibilityV1;
using BatchRenameCore::RenameRulePipeline;
using BatchRenameCore::RulePosition;
using BatchRenameCore::SequencePlacement;
using BatchRenameCore::SequenceRule;
using BatchRenameCore::UUID;
using Error = AppOperationRuntimeErrorV1;
using Testing::CountingBookmarks;
using Testing::FakeFileIdentityReader;
using Testing::TemporaryFolder;
using Testing::insertingAtEnd;
using Testing::makeFolder;
using Testing::writeFile;

// Puts a running number after the base name, counted in the order the command lists its folders:
// with start 5, the folders a, b and c become a5, b6 and c7.
RenameRulePipeline pipelineNumbering(std::int64_t start) {
    RenameRulePipeline pipeline;
    pipeline.baseName.sequence = SequenceRule::number(start, 0, SequencePlacement::insert(RulePosition::end()));
    return pipeline;
}

// An absent field comes back as "<missing>", so a failed comparison prints something readable and
// a test can assert that a field is not there.
std::string fieldText(const BatchRenameCore::BatchPlanItemV1& item, const std::string& key) {
    const std::optional<std::string_view> text = item.stringField(key);
    return text ? std::string(*text) : "<missing>";
}

// Item IDs in the order the plan holds them, which can differ from the order in which the command
// listed them.
std::vector<std::string> planOrder(const AppOperationPreviewProjectionV1& projection) {
    std::vector<std::string> ids;
    for (const auto& item : projection.plan.items()) ids.push_back(item.itemID());
    return ids;
}

// GoogleTest builds a new fixture object for each test, so the store, the hooks and the refusal
// flags set by one test do not reach the next.
class FolderRenamePlanner : public ::testing::Test {
protected:
    // The default member initializers below run before this body, so root already holds its path
    // here.
    FolderRenamePlanner() { makeFolder(root); }

    // Reads the fixture's members at the moment of the call, so a test can swap the processor or
    // set bookmark flags and the next preview will see the change. Without an argument the planner
    // gets a null grant store, which changes how it treats a destination path; see
    // DestinationChecks.
    FolderRenameOperationPlannerV1 planner(std::shared_ptr<const InMemoryProcessingDestinationGrantStoreV1> grants = nullptr) {
        FolderRenameOperationPlannerV1::Environment environment = FolderRenameOperationPlannerV1::Environment::standard(Infrastructure::LinuxFileSystemCalls::shared());
        environment.bookmarks = bookmarks;
        // The clock and the time zone are fixed, so results do not depend on when or where the
        // tests run.
        environment.now = [] { return BatchRenameCore::RuleDate(std::chrono::milliseconds(1'700'000'000'000)); };
        environment.timeZone = [] { return BatchRenameCore::RuleTimeZone{"UTC"}; };
        return FolderRenameOperationPlannerV1(store, identityReader,
                                              FileAccessCoordinator::linuxAdapters(BatchRenameCore::RenameDiagnosticsV1::disabled()),
                                              std::move(grants), processor, environment);
    }

    // Creates the folder on disk and returns its absolute path, the form the planner requires: a
    // relative source path is refused.
    std::string folder(const std::string& relative) {
        const std::string path = root + "/" + relative;
        makeFolder(path);
        return path;
    }

    // Each source is an item ID, a path and a flag saying that it is a folder. The names map is
    // keyed by item ID, and an entry there replaces whatever the pipeline would give that item.
    static AppOperationPreviewCommandV1 command(std::vector<AppOperationSourceCandidateV1> sources,
                                                RenameRulePipeline pipeline = insertingAtEnd("-x"),
                                                std::optional<JSONObject> spec = std::nullopt,
                                                std::map<std::string, std::string> names = {}) {
        return {AppOperationFamilyV1::folderRename, std::move(sources), std::move(pipeline), std::move(spec),
                std::move(names)};
    }

    // The new ID is stored before the planner runs, so lastRequestID changes even when the preview
    // throws. After a failed preview, prepared() no longer finds the items of the one before it.
    AppOperationPreviewProjectionV1 preview(const AppOperationPreviewCommandV1& c,
                                            std::shared_ptr<const InMemoryProcessingDestinationGrantStoreV1> grants = nullptr) {
        lastRequestID = UUID::random();
        return planner(std::move(grants)).makePreview(c, lastRequestID);
    }

    // Turns an expected refusal into a value that can be compared. Other exception types, such as
    // std::system_error or FileAccessError, pass straight through, so tests that expect those
    // catch them on their own.
    Error previewError(const AppOperationPreviewCommandV1& c,
                       std::shared_ptr<const InMemoryProcessingDestinationGrantStoreV1> grants = nullptr) {
        try {
            preview(c, std::move(grants));
        } catch (const Error& error) {
            return error;
        }
        // ADD_FAILURE marks the test as failed but lets it run on, so a value still has to be
        // returned; the caller's comparison then normally fails as well.
        ADD_FAILURE() << "the preview succeeded";
        return Error::runtimeNotConfigured();
    }

    // Throws when nothing is stored under the latest request, which ends the test with the item's
    // ID instead of dereferencing an empty optional.
    FolderRenamePreparedItemStoreV1::Item prepared(const std::string& itemID) {
        auto item = store->item(lastRequestID, itemID);
        if (!item) throw std::runtime_error("no prepared item " + itemID);
        return *item;
    }

    // Must stay above root, whose initializer uses it: members are initialized in the order they
    // are declared.
    TemporaryFolder tmp;
    std::string root = tmp / "root";
    // Shared by all planners of one test, so the items of an earlier preview can still be read
    // after a later one.
    std::shared_ptr<FolderRenamePreparedItemStoreV1> store = std::make_shared<FolderRenamePreparedItemStoreV1>();
    std::shared_ptr<FakeFileIdentityReader> identityReader = std::make_shared<FakeFileIdentityReader>();
    std::shared_ptr<CountingBookmarks> bookmarks = std::make_shared<CountingBookmarks>();
    // Replaced by the regex timeout test with a processor whose pattern matcher counts its runs.
    BatchRenameCore::RulePipelineProcessor processor;
    UUID lastRequestID = UUID::random();
};

// Two orders are at work. The rules number the folders as listed, so grandchild comes first and
// becomes g1, then child2, p3 and q4. The plan then sorts by path length, which puts a parent
// before everything beneath it because a child's path extends its parent's.
TEST_F(FolderRenamePlanner, ListsParentsBeforeChildrenWhileNumberingInListedOrder) {
    const std::string parent = folder("p");
    const std::string child = folder("p/child");
    const std::string grandchild = folder("p/child/g");
    const std::string sibling = folder("q"); // as long as "p": keeps its listed place after it

    const auto projection = preview(command({{"grandchild", grandchild, true}, {"child", child, true},
                                             {"parent", parent, true}, {"sibling", sibling, true}},
                                            pipelineNumbering(1)));

    EXPECT_THAT(planOrder(projection), ::testing::ElementsAre("parent", "sibling", "child", "grandchild"));
    // The request names its grants in the plan's sorted order, not in the order of the command.
    EXPECT_EQ(projection.request.selectionGrantIDs(), planOrder(projection));
    EXPECT_EQ(projection.previewNamesByItemID, (std::map<std::string, std::string>{
                                                   {"grandchild", "g1"}, {"child", "child2"}, {"parent", "p3"}, {"sibling", "q4"}}));
    // The plan's digest must hold against this request after sorting.
    EXPECT_NO_THROW(BatchRenameCore::BatchPlanDigestV1::verify(projection.plan, projection.request));
}

// All three paths share the same root, so only the last name decides. Counted in bytes the lengths
// are 4, 2 and 3 and the decomposed name would come last. Counted in characters it ties with "ab"
// at 2, and the tie keeps the listed order, giving nfd, ab, abc.
TEST_F(FolderRenamePlanner, SortsByCharactersNotBytesSoDecomposedNamesKeepTheirListedPlace) {
    const std::string decomposed = folder("e\xCC\x81" "a"); // «éa» decomposed: 2 characters, 4 bytes
    const std::string shortName = folder("ab");              // 2 characters, 2 bytes
    const std::string longer = folder("abc");               // 3 characters, 3 bytes

    const auto projection = preview(command({{"abc", longer, true}, {"nfd", decomposed, true}, {"ab", shortName, true}}));

    EXPECT_THAT(planOrder(projection), ::testing::ElementsAre("nfd", "ab", "abc"));
}

// Rebuilds the semantic payload by hand and expects the same digest, so a change to the operation
// name, the rule compatibility, the spec, an item or the item order shows up here.
TEST_F(FolderRenamePlanner, PayloadDigestCoversTheSortedItemsUnderTheFolderOperation) {
    const std::string parent = folder("p");
    const std::string child = folder("p/c");
    // The second key has no bearing on the rename; it shows that the spec enters the digest and
    // the request unchanged, slash included.
    const JSONObject spec{{"sequenceStep", std::int64_t{1}}, {"note", "kept/as-is"}};

    const auto projection = preview(command({{"child", child, true}, {"parent", parent, true}}, insertingAtEnd("-x"), spec));

    RenameRequestSemanticPayloadV1 expected;
    expected.operation = "rename-folder";
    expected.ruleCompatibility = std::string(BatchRenameCore::RuleDomainCompatibility::version);
    expected.operationSpec = spec;
    // The parent stands first although the command lists the child first, because the digest
    // covers the items in plan order. Each entry holds the item ID, the resource identity and the
    // new name.
    expected.items = {{"parent", identityReader->identity(parent).resource->rawValue(), "p-x"},
                      {"child", identityReader->identity(child).resource->rawValue(), "c-x"}};
    EXPECT_EQ(projection.request.payloadDigest(), RenameRequestPayloadDigestV1::digest(expected));
    // The plan and the request must carry the same payload digest, which is what ties one to the
    // other.
    EXPECT_EQ(projection.plan.requestDigest(), projection.request.payloadDigest());

    EXPECT_EQ(projection.request.operation(), "rename-folder");
    EXPECT_EQ(projection.request.mode(), BatchRenameCore::OperationModeV1::preview);
    EXPECT_EQ(projection.request.entrypoint(), BatchRenameCore::OperationEntrypointV1::gui);
    EXPECT_EQ(projection.request.operationSpec(), spec);
    EXPECT_EQ(projection.request.rulePipeline(),
              (std::vector<JSONObject>{{{"compatibility_version", std::string(BatchRenameCore::RuleDomainCompatibility::version)}}}));
    EXPECT_FALSE(projection.request.redoOf());
}

// A digest supplied in the operation spec must not replace the one computed from the payload.
TEST_F(FolderRenamePlanner, AnImposedRedoDigestIsIgnored) {
    const std::string alpha = folder("alpha");
    // Has the length and alphabet of a SHA-256 digest in hex, so its form alone gives no ground
    // for rejecting it.
    const std::string imposed(64, 'a');
    const auto projection =
        preview(command({{"a", alpha, true}}, insertingAtEnd("-x"), JSONObject{{"redo_payload_digest", imposed}}));
    EXPECT_NE(projection.request.payloadDigest().rawValue(), imposed);
}

// Follows one plain rename through both results: the fields of the plan item and the prepared item
// kept in the store. They have to agree on the identity, the new name and the grant.
TEST_F(FolderRenamePlanner, InPlaceRenameRecordsIdentityOnlyEvidenceAndReferences) {
    const std::string alpha = folder("alpha");
    // Read before the preview, so the comparisons below show that planning kept the identity the
    // folder had at the start.
    const StableFileIdentity planned = identityReader->identity(alpha);

    const auto projection = preview(command({{"a", alpha, true}}));
    const auto& item = projection.plan.items().at(0);
    const auto stored = prepared("a");

    EXPECT_EQ(item.eligibility(), PlanItemEligibilityV1::eligible);
    EXPECT_EQ(fieldText(item, "transfer_mode"), "same-volume-atomic");
    EXPECT_EQ(fieldText(item, "conflict"), "none");
    EXPECT_EQ(fieldText(item, "target_name"), "alpha-x");
    // The expected volume is read from the parent folder, which for an in-place rename is also the
    // destination.
    EXPECT_EQ(fieldText(item, "volume_id"), identityReader->identity(root).volume->rawValue());
    EXPECT_EQ(fieldText(item, "stable_identity"), planned.resource->rawValue());
    // The source reference embeds the ID of the prepared grant, which links the plan item to the
    // stored one.
    EXPECT_EQ(fieldText(item, "source_reference"), "source:" + stored.grant.id().lowercaseString());
    // MatchesRegex has to match the whole string, so exactly 36 characters in UUID form must
    // follow the prefix. The value itself is not known here and only its shape is checked.
    EXPECT_THAT(fieldText(item, "target_reference"), ::testing::MatchesRegex("target:[0-9a-f-]{36}"));
    EXPECT_THAT(fieldText(item, "final_target_reference"), ::testing::MatchesRegex("final:[0-9a-f-]{36}"));
    // An exact count, so adding or dropping a field on an ordinary eligible item fails here.
    EXPECT_EQ(item.additionalFields().size(), 8u);

    EXPECT_EQ(stored.sourceURL, alpha);
    EXPECT_EQ(stored.targetURL, root + "/alpha-x");
    EXPECT_EQ(stored.desiredName, "alpha-x");
    EXPECT_EQ(stored.expectedIdentity, planned);
    EXPECT_EQ(stored.grant.expectedIdentity(), planned);
    EXPECT_EQ(stored.grant.kind(), FileAccessGrantKind::securityScopedBookmark);
    // An in-place rename records the fixed identity-only digest, which does not depend on what the
    // folder contains. Copies record a digest of the tree instead.
    EXPECT_EQ(stored.expectedContentDigest, DirectoryIdentityEvidenceDigestV1::digest());
    EXPECT_EQ(stored.processingMode, FileProcessingModeV1::inPlace);
    EXPECT_EQ(stored.processingConflictPolicy, FileProcessingConflictPolicyV1::noOverwrite);
    EXPECT_FALSE(stored.destinationGrant);
    EXPECT_FALSE(stored.liveSourceURL);
    // Planning leaves the item uncommitted, so there is no committed digest yet either.
    EXPECT_FALSE(stored.isCommitted());
    EXPECT_FALSE(stored.committedContentDigest);
}

TEST(FolderIdentityEvidence, IsTheDigestOfItsFixedText) {
    // The first check ties the digest to its text through the project's own hash helper. The
    // literal in the second would still fail if that helper and the digest went wrong together.
    EXPECT_EQ(DirectoryIdentityEvidenceDigestV1::digest().rawValue(),
              BatchRenameCore::sha256Hex("directory-identity-only-v1"));
    // printf 'directory-identity-only-v1' | sha256sum
    EXPECT_EQ(DirectoryIdentityEvidenceDigestV1::digest().rawValue(),
              "ad50156b7c812d4291a84bab221fe00944b7318835e412f19fce02729b0f45ff");
}

// A taken name does not stop the preview: the item stays in the plan as a warning. The explicit
// names aim a and d at existing entries, and b and g at one shared free name.
TEST_F(FolderRenamePlanner, OccupiedTargetsAreWarningsNotFailures) {
    const std::string alpha = folder("alpha");
    const std::string beta = folder("beta");
    const std::string gamma = folder("gamma");
    folder("taken");
    // The link's target does not exist, so a check that follows links would report the name as
    // free.
    ASSERT_EQ(::symlink("/nonexistent", (root + "/dangling").c_str()), 0);
    const std::string delta = folder("delta");

    const auto projection = preview(command({{"a", alpha, true}, {"b", beta, true}, {"g", gamma, true}, {"d", delta, true}},
                                            insertingAtEnd("-x"),
                                            std::nullopt, {{"a", "taken"}, {"b", "same"}, {"g", "same"}, {"d", "dangling"}}));

    // Collected by item ID because the plan is sorted by path length and positions would not match
    // the listed order.
    std::map<std::string, std::pair<std::string, PlanItemEligibilityV1>> seen;
    for (const auto& item : projection.plan.items()) seen[item.itemID()] = {fieldText(item, "conflict"), item.eligibility()};
    EXPECT_EQ(seen["a"], std::pair(std::string("target-occupied"), PlanItemEligibilityV1::warning));
    EXPECT_EQ(seen["d"], std::pair(std::string("target-occupied"), PlanItemEligibilityV1::warning)); // a dangling link holds its name
    // Two folders planned onto one new name: neither is occupied until one of them lands.
    EXPECT_EQ(seen["b"], std::pair(std::string("none"), PlanItemEligibilityV1::eligible));
    EXPECT_EQ(seen["g"], std::pair(std::string("none"), PlanItemEligibilityV1::eligible));
    // Items with a warning are prepared as well, so all four are in the store.
    EXPECT_EQ(store->items(lastRequestID).size(), 4u);
}

// The two spellings of the same visible name differ in bytes: the composed one has 5, the
// decomposed one 6. Only identical bytes count as the same name, both for recognizing a no-op and
// for finding an occupied target.
TEST_F(FolderRenamePlanner, ComparesNamesByTheirExactBytes) {
    const std::string nfc = "caf\xC3\xA9";
    const std::string nfd = "cafe\xCC\x81";
    // Each row renames onDisk to target inside its own folder, with otherSibling beside it if one
    // is given. In the first row the target name exists on disk, but it belongs to the source
    // itself, so the result is a no-op and not a conflict.
    struct Case {
        const char* name;
        std::string onDisk;
        std::string otherSibling; // empty: none
        std::string target;
        std::string transfer;
        std::string conflict;
    };
    const Case cases[] = {
        {"SameComposedName", nfc, "", nfc, "no-op", "none"},
        {"DecomposedToComposedIsARealRename", nfd, "", nfc, "same-volume-atomic", "none"},
        {"ComposedSiblingOccupiesComposedName", "x", nfc, nfc, "same-volume-atomic", "target-occupied"},
        // Byte-exact volumes keep both spellings apart, so the decomposed sibling takes nothing away.
        {"DecomposedSiblingLeavesComposedNameFree", "x", nfd, nfc, "same-volume-atomic", "none"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate parent for each row keeps the entries of one row from occupying names in the
        // next.
        const std::string base = "case" + std::to_string(index++);
        folder(base);
        const std::string source = folder(base + "/" + c.onDisk);
        if (!c.otherSibling.empty()) folder(base + "/" + c.otherSibling);
        // The explicit name sets the target; the empty insertion is there only because a command
        // without a pipeline is refused.
        const auto projection = preview(command({{"item", source, true}}, insertingAtEnd(""), std::nullopt, {{"item", c.target}}));
        const auto& item = projection.plan.items().at(0);
        EXPECT_EQ(fieldText(item, "transfer_mode"), c.transfer);
        EXPECT_EQ(fieldText(item, "conflict"), c.conflict);
        EXPECT_EQ(prepared("item").targetURL, root + "/" + base + "/" + c.target);
    }
}

// The check covers the names and also the resolved paths, and it fails the whole preview: one bad
// folder among good ones means that no item is prepared.
TEST_F(FolderRenamePlanner, NamesThatAreNotTextAreRefusedBeforeAnythingIsPlanned) {
    const std::string good = folder("good");
    // The bytes FF and FE cannot occur in valid UTF-8.
    const std::string bad = folder("bad-\xFF\xFE");
    const std::string raw = folder("raw-\xFF");
    // This path is plain text, but it passes through a link to raw-\xFF, so its resolved form is
    // not.
    const std::string throughLink = root + "/link/inner";
    makeFolder(root + "/raw-\xFF/inner");
    makeFolder(root + "/raw-\xFF/second");
    ASSERT_EQ(::symlink((root + "/raw-\xFF").c_str(), (root + "/link").c_str()), 0);

    for (const auto& [label, names] : std::vector<std::pair<std::string, std::map<std::string, std::string>>>{
             {"by the rules", {}}, {"with an explicit name", {{"bad", "fine"}}}}) {
        // The second round gives the bad folder a valid new name, which does not help because the
        // source name itself is still not text.
        SCOPED_TRACE(label);
        EXPECT_EQ(previewError(command({{"good", good, true}, {"bad", bad, true}}, insertingAtEnd("-x"), std::nullopt, names)),
                  Error::sourceNameNotUTF8(1));
    }
    // The error carries a count and not just the first hit: bad and raw fail while good does not,
    // which gives 2.
    const Error several = previewError(command({{"bad", bad, true}, {"good", good, true}, {"raw", raw, true}}));
    EXPECT_EQ(several, Error::sourceNameNotUTF8(2));
    EXPECT_EQ(several.errorDescription(),
              "有 2 个项目的名称或所在路径不是有效的 UTF-8 文本，无法处理，请先在文件管理器中修改名称后重试");
    // Text paths whose folders resolve to one that is not text.
    EXPECT_EQ(previewError(command({{"inner", throughLink, true}})), Error::sourceNameNotUTF8(1));
    // Both paths through the link count, although each is valid as written, so the result is again
    // 2.
    EXPECT_EQ(previewError(command(
                  {{"inner", throughLink, true}, {"good", good, true}, {"second", root + "/link/second", true}})),
              Error::sourceNameNotUTF8(2));
    // A new name that is not text fails the name check.
    EXPECT_EQ(previewError(command({{"good", good, true}}, insertingAtEnd(""), std::nullopt, {{"good", "new-\xC3"}})),
              Error::invalidTargetName("good"));
    // None of the refusals above left a request in the store, not even those where a valid folder
    // was listed first.
    EXPECT_EQ(store->requestCount(), 0u);
}

// Each row has one thing wrong and expects one particular error. The message errors carry the item
// ID, except for the missing pipeline, which has a fixed text in its place.
TEST_F(FolderRenamePlanner, RefusesWhatIsNotAFolderRenameOfAFolder) {
    const std::string alpha = folder("alpha");
    writeFile(root + "/file.txt");
    ASSERT_EQ(::symlink(alpha.c_str(), (root + "/link-to-alpha").c_str()), 0);

    // command() sets the folder rename family and a pipeline, so these two cases are made by
    // altering its result.
    AppOperationPreviewCommandV1 wrongFamily = command({{"a", alpha, true}});
    wrongFamily.family = AppOperationFamilyV1::fileRename;
    AppOperationPreviewCommandV1 noRules = command({{"a", alpha, true}});
    noRules.rulePipeline.reset();

    struct Case {
        const char* name;
        AppOperationPreviewCommandV1 command;
        Error expected;
    };
    // A link given as the source is refused even when it leads to a folder; links higher up in the
    // path are resolved instead. The last row uses 256 bytes, one more than a name may have.
    const Case cases[] = {
        {"OtherFamily", wrongFamily, Error::operationFamilyUnavailable(AppOperationFamilyV1::fileRename)},
        {"NoRules", noRules, Error::invalidTargetName("missing-rule-pipeline")},
        {"NotMarkedAsFolder", command({{"a", alpha, false}}), Error::operationFamilyUnavailable(AppOperationFamilyV1::folderRename)},
        {"RelativePath", command({{"a", "root/alpha", true}}), Error::operationFamilyUnavailable(AppOperationFamilyV1::folderRename)},
        {"RegularFile", command({{"f", root + "/file.txt", true}}), Error::sourceIdentityUnverifiable("f")},
        {"LinkToAFolder", command({{"l", root + "/link-to-alpha", true}}), Error::sourceIdentityUnverifiable("l")},
        {"RepeatedItem", command({{"a", alpha, true}, {"a", alpha, true}}), Error::duplicateItemID("a")},
        {"EmptyExplicitName", command({{"a", alpha, true}}, insertingAtEnd("-x"), std::nullopt, {{"a", ""}}),
         Error::invalidTargetName("a")},
        {"ImportedNamesNeedAnExplicitName",
         command({{"a", alpha, true}}, RenameRulePipeline{.baseName = {.edit = NameEdit::imported()}}), Error::invalidTargetName("a")},
        {"HiddenName", command({{"a", alpha, true}}, insertingAtEnd(""), std::nullopt, {{"a", ".hidden"}}),
         Error::invalidTargetName("a")},
        {"ColonInName", command({{"a", alpha, true}}, insertingAtEnd(":x")), Error::invalidTargetName("a")},
        {"NameOver255Bytes", command({{"a", alpha, true}}, insertingAtEnd(""), std::nullopt, {{"a", std::string(256, 'n')}}),
         Error::targetNameTooLong("a")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(previewError(c.command), c.expected);
    }
    // A path that does not exist surfaces as std::system_error, which previewError() does not
    // catch, so it is checked apart from the table.
    EXPECT_THROW(preview(command({{"m", root + "/missing", true}})), std::system_error);
    EXPECT_EQ(store->requestCount(), 0u);
}

// Folder names are not split at a dot. With "-x" inserted at the end, photos.2024 becomes
// photos.2024-x and not photos-x.2024.
TEST_F(FolderRenamePlanner, TheWholeNameIsTheBaseNameAndTheRulesSeeAFolder) {
    const std::string dotted = folder("photos.2024");
    RenameRulePipeline pipeline = insertingAtEnd("-x");
    // An extension rule is set as well, and its text must not appear in the result because a
    // folder has no extension to edit.
    pipeline.extensionName.edit = NameEdit::replaceAll("never");

    const auto projection = preview(command({{"d", dotted, true}}, pipeline));
    EXPECT_EQ(projection.previewNamesByItemID.at("d"), "photos.2024-x");

    // An explicit name wins over every rule, the imported edit included.
    const auto named = preview(command({{"d", dotted, true}}, RenameRulePipeline{.baseName = {.edit = NameEdit::imported()}},
                                       std::nullopt, {{"d", "chosen"}}));
    EXPECT_EQ(named.previewNamesByItemID.at("d"), "chosen");
}

// The rules run in listed order: first is renamed, runaway hits the time limit, and the twenty
// folders after it are blocked without trying the pattern again. This keeps one bad pattern from
// costing a timeout for each folder.
TEST_F(FolderRenamePlanner, ARegexThatTimesOutBlocksThatFolderAndEveryLaterOneWithoutRunningAgain) {
    auto matcher = std::make_shared<BatchRenameCore::Fakes::CountingPatternMatcher>();
    processor = BatchRenameCore::RulePipelineProcessor(nullptr, matcher);
    // Listed in this order; the plan puts shorter paths first, the rules still see the listed order.
    std::map<std::string, std::string> current{{"first", "report-draft"}, {"runaway", Testing::runawayBaseName()}};
    // Uses the names stored in current, so the later checks can compare a blocked item with the
    // name it has on disk.
    std::vector<AppOperationSourceCandidateV1> sources{{"first", folder(current["first"]), true},
                                                       {"runaway", folder(current["runaway"]), true}};
    // Several of these have shorter paths than first and so stand before it in the plan. They are
    // still blocked, because the order of the rules decides and not the order of the plan.
    for (int i = 0; i < 20; ++i) {
        const std::string id = "later-" + std::to_string(i);
        current[id] = "n" + std::to_string(i) + "-draft";
        sources.push_back({id, folder(current[id]), true});
    }
    const auto projection = preview(command(sources, Testing::deletingPattern(Testing::kRunawayPattern)));

    // One plan item for each folder, 22 in all: blocked folders stay in the plan instead of being
    // dropped.
    ASSERT_EQ(projection.plan.items().size(), current.size());
    for (const auto& item : projection.plan.items()) {
        SCOPED_TRACE(item.itemID());
        const std::string& previewName = projection.previewNamesByItemID.at(item.itemID());
        if (item.itemID() == "first") {
            EXPECT_EQ(item.eligibility(), PlanItemEligibilityV1::eligible);
            EXPECT_EQ(previewName, "report");
            EXPECT_EQ(fieldText(item, "ineligibility_reason"), "<missing>");
        } else {
            // A blocked folder keeps its current name both as the preview and as the target, so
            // nothing suggests a rename that the rules did not finish.
            EXPECT_EQ(item.eligibility(), PlanItemEligibilityV1::blocked);
            EXPECT_EQ(fieldText(item, "ineligibility_reason"), "rule-base-name-pattern-timed-out");
            EXPECT_EQ(previewName, current.at(item.itemID()));
            EXPECT_EQ(fieldText(item, "target_name"), current.at(item.itemID()));
        }
    }
    // One run for first and one for runaway, which is also the single timeout; the twenty later
    // folders add none.
    EXPECT_EQ(matcher->runs(Testing::kRunawayPattern), 2u);
    EXPECT_EQ(matcher->timeOuts(Testing::kRunawayPattern), 1u);
}

// The step is read from the operation spec and multiplies the listed position. The last check
// starts at LLONG_MAX - 1 with step 2: a still fits, but b would need LLONG_MAX + 1, so the error
// names b.
TEST_F(FolderRenamePlanner, SequenceStepAppliesInListedOrder) {
    const std::string a = folder("a");
    const std::string b = folder("b");
    const std::string c = folder("c");
    struct Case {
        const char* name;
        std::optional<JSONValue> step;
        std::vector<std::string> names;
    };
    // A step that is absent, zero, negative or not an integer counts as 1. With step 3 and start 5
    // the numbers are 5, 5 + 3 = 8 and 5 + 6 = 11.
    const Case cases[] = {
        {"Absent", std::nullopt, {"a5", "b6", "c7"}},
        {"Zero", JSONValue(std::int64_t{0}), {"a5", "b6", "c7"}},
        {"Negative", JSONValue(std::int64_t{-4}), {"a5", "b6", "c7"}},
        {"NotAnInteger", JSONValue("3"), {"a5", "b6", "c7"}},
        {"Three", JSONValue(std::int64_t{3}), {"a5", "b8", "c11"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        JSONObject spec;
        // In the absent case the key is left out altogether, which is different from storing an
        // empty value.
        if (test.step) spec.emplace("sequenceStep", *test.step);
        const auto projection = preview(command({{"a", a, true}, {"b", b, true}, {"c", c, true}}, pipelineNumbering(5), spec));
        EXPECT_EQ(projection.previewNamesByItemID.at("a"), test.names[0]);
        EXPECT_EQ(projection.previewNamesByItemID.at("b"), test.names[1]);
        EXPECT_EQ(projection.previewNamesByItemID.at("c"), test.names[2]);
    }

    RenameRulePipeline random;
    // This sequence adds the same text to every folder, so the step has nothing to act on and both
    // names end in R.
    random.baseName.sequence = SequenceRule::random("R", SequencePlacement::insert(RulePosition::end()));
    const auto same = preview(command({{"a", a, true}, {"b", b, true}}, random, JSONObject{{"sequenceStep", std::int64_t{3}}}));
    EXPECT_EQ(same.previewNamesByItemID.at("a"), "aR");
    EXPECT_EQ(same.previewNamesByItemID.at("b"), "bR");

    // Numbering past the 64-bit range is refused, never wrapped.
    EXPECT_EQ(previewError(command({{"a", a, true}, {"b", b, true}}, pipelineNumbering(LLONG_MAX - 1),
                                   JSONObject{{"sequenceStep", std::int64_t{2}}})),
              Error::invalidTargetName("b"));
}

// Moving and copying share the target path and the transfer mode here, but not the evidence: a
// move records only the identity, while a copy records a digest of the tree.
TEST_F(FolderRenamePlanner, MoveAndCopyIntoAFolderOnTheSameVolume) {
    const std::string alpha = folder("alpha");
    writeFile(alpha + "/inside.txt", "payload");
    const std::string destination = folder("out");
    // The trailing slash on the destination must not lead to a doubled slash in the target path
    // checked below.
    const JSONObject move{{"fileProcessingMode", "move-to-folder"}, {"processingDestinationPath", destination + "/"},
                          {"conflictPolicy", "automatic-rename"}};
    JSONObject copy = move;
    copy["fileProcessingMode"] = "copy-to-folder";

    const auto moved = preview(command({{"a", alpha, true}}, insertingAtEnd("-x"), move));
    EXPECT_EQ(fieldText(moved.plan.items().at(0), "transfer_mode"), "same-volume-atomic");
    EXPECT_EQ(prepared("a").targetURL, destination + "/alpha-x");
    // A move on the same volume keeps the folder's contents in place, so the identity-only digest
    // is enough, as for a rename.
    EXPECT_EQ(prepared("a").expectedContentDigest, DirectoryIdentityEvidenceDigestV1::digest());
    EXPECT_EQ(prepared("a").processingMode, FileProcessingModeV1::moveToFolder);
    EXPECT_EQ(prepared("a").processingConflictPolicy, FileProcessingConflictPolicyV1::automaticRename);

    const auto copied = preview(command({{"a", alpha, true}}, insertingAtEnd("-x"), copy));
    EXPECT_EQ(fieldText(copied.plan.items().at(0), "transfer_mode"), "same-volume-atomic");
    // Each preview has its own request ID, so prepared("a") now returns the copy and no longer the
    // move.
    EXPECT_EQ(prepared("a").expectedContentDigest, LinuxDirectoryContentDigestV1::digest(alpha, LinuxFileSystemCalls::shared()));
    EXPECT_NE(prepared("a").expectedContentDigest, DirectoryIdentityEvidenceDigestV1::digest());

    // Copying a folder onto its own place with its own name changes nothing, yet records its tree.
    JSONObject ontoItself = copy;
    // The destination is the folder's own parent and the empty insertion keeps its name, so source
    // and target are the same path.
    ontoItself["processingDestinationPath"] = root;
    const auto noOp = preview(command({{"a", alpha, true}}, insertingAtEnd(""), ontoItself));
    EXPECT_EQ(fieldText(noOp.plan.items().at(0), "transfer_mode"), "no-op");
    EXPECT_EQ(prepared("a").expectedContentDigest, LinuxDirectoryContentDigestV1::digest(alpha, LinuxFileSystemCalls::shared()));
}

// Moving or copying a folder into itself or into something beneath it would make the target part
// of its own source. Both modes are tried with both places, four combinations in all.
TEST_F(FolderRenamePlanner, AFolderCannotGoIntoItself) {
    const std::string alpha = folder("alpha");
    const std::string below = folder("alpha/below");
    for (const char* mode : {"move-to-folder", "copy-to-folder"}) {
        for (const std::string& destination : {alpha, below}) {
            SCOPED_TRACE(std::string(mode) + " " + destination);
            const JSONObject spec{{"fileProcessingMode", mode}, {"processingDestinationPath", destination}};
            EXPECT_EQ(previewError(command({{"a", alpha, true}}, insertingAtEnd("-x"), spec)),
                      Error::previewStateChanged("processing-destination-inside-source"));
        }
    }
    // A sibling whose name merely starts like the folder's is another place.
    const std::string lookalike = folder("alpha-out");
    // A plain string prefix test would refuse this destination, since the path ending in alpha-out
    // begins with the one ending in alpha. The comparison has to respect whole path components.
    EXPECT_NO_THROW(preview(command({{"a", alpha, true}}, insertingAtEnd("-x"),
                                    JSONObject{{"fileProcessingMode", "copy-to-folder"}, {"processingDestinationPath", lookalike}})));
}

// Mounting a tmpfs on one of the folders gives it a volume of its own. A folder move across
// volumes is refused, while a copy is planned with its own transfer mode.
TEST_F(FolderRenamePlanner, AnotherVolumeRefusesMovesAndCopiesWithVerification) {
    LQ_REQUIRE_ROOT("mounting tmpfs needs root");
    const std::string alpha = folder("alpha");
    const std::string mount = folder("other");
    // The mount has to be in place before the previews, which read the volume identity of the
    // destination.
    LQ_REQUIRE_DONE(tmp.mountTmpfs(mount));

    EXPECT_EQ(previewError(command({{"a", alpha, true}}, insertingAtEnd("-x"),
                                   JSONObject{{"fileProcessingMode", "move-to-folder"}, {"processingDestinationPath", mount}})),
              Error::previewStateChanged("cross-volume-move-unsupported"));

    const auto copied = preview(command({{"a", alpha, true}}, insertingAtEnd("-x"),
                                        JSONObject{{"fileProcessingMode", "copy-to-folder"}, {"processingDestinationPath", mount}}));
    const auto& item = copied.plan.items().at(0);
    EXPECT_EQ(fieldText(item, "transfer_mode"), "cross-volume-copy-verify-commit");
    // The recorded volume is that of the destination, not the one the source is on.
    EXPECT_EQ(fieldText(item, "volume_id"), identityReader->identity(mount).volume->rawValue());
    EXPECT_EQ(prepared("a").expectedContentDigest, LinuxDirectoryContentDigestV1::digest(alpha, LinuxFileSystemCalls::shared()));
}

// What counts as a sufficient destination depends on the grant store. Without a store, an existing
// folder given by path is enough; with one, the spec must also name a grant the store knows.
TEST_F(FolderRenamePlanner, DestinationChecks) {
    const std::string alpha = folder("alpha");
    const std::string out = folder("out");
    writeFile(root + "/plain-file");
    auto grants = std::make_shared<InMemoryProcessingDestinationGrantStoreV1>();
    const std::string grantID = *grants->registerDestination(out);

    // Leaves out a key whose argument is nullopt, so the planner sees it as absent and not as an
    // empty string.
    const auto spec = [](const char* mode, std::optional<std::string> path, std::optional<std::string> grant) {
        JSONObject object{{"fileProcessingMode", mode}};
        if (path) object.emplace("processingDestinationPath", *path);
        if (grant) object.emplace("processingDestinationGrantID", *grant);
        return object;
    };
    EXPECT_EQ(previewError(command({{"a", alpha, true}}, insertingAtEnd("-x"), spec("move-to-folder", std::nullopt, std::nullopt))),
              Error::previewStateChanged("processing-destination-required"));
    // The path exists but is a regular file, so it is treated the same as having no destination.
    EXPECT_EQ(previewError(command({{"a", alpha, true}}, insertingAtEnd("-x"), spec("copy-to-folder", root + "/plain-file", std::nullopt))),
              Error::previewStateChanged("processing-destination-required"));
    // The same folder would do as a plain path if no grant store were passed; here the missing
    // grant ID makes the preview fail.
    EXPECT_EQ(previewError(command({{"a", alpha, true}}, insertingAtEnd("-x"), spec("move-to-folder", out, std::nullopt)), grants),
              Error::previewStateChanged("processing-destination-authorization-required"));
    EXPECT_EQ(previewError(command({{"a", alpha, true}}, insertingAtEnd("-x"), spec("move-to-folder", out, "unknown")), grants),
              Error::previewStateChanged("processing-destination-authorization-required"));

    // In place, a destination in the operation spec is never required, and never used: the folder
    // is renamed where it is.
    EXPECT_NO_THROW(preview(command({{"a", alpha, true}}, insertingAtEnd("-x"), spec("in-place", std::nullopt, std::nullopt)), grants));
    preview(command({{"a", alpha, true}}, insertingAtEnd("-x"), spec("in-place", out, std::nullopt)), grants);
    EXPECT_EQ(prepared("a").targetURL, root + "/alpha-x");

    // No path is given, so the target folder comes from the grant alone. The space and the line
    // break around the ID must be trimmed before the lookup, or it would count as unknown.
    const auto granted = preview(command({{"a", alpha, true}}, insertingAtEnd("-x"), spec("copy-to-folder", std::nullopt, " " + grantID + "\n")), grants);
    const auto stored = prepared("a");
    EXPECT_EQ(stored.targetURL, out + "/alpha-x");
    // ASSERT and not EXPECT, because the next line dereferences the grant.
    ASSERT_TRUE(stored.destinationGrant);
    EXPECT_EQ(stored.destinationGrant->id().lowercaseString(), grantID);
    EXPECT_EQ(fieldText(granted.plan.items().at(0), "conflict"), "none");
}

// A link in the middle of the path, a "." component and a trailing slash are all resolved before
// planning, so the stored source and target lie under the real parent.
TEST_F(FolderRenamePlanner, SourcesAreTakenAtTheirCanonicalPlace) {
    const std::string real = folder("real");
    const std::string child = folder("real/child");
    ASSERT_EQ(::symlink(real.c_str(), (root + "/via").c_str()), 0);

    // root/via/./child/ resolves to root/real/child, and the new name is then placed beside it as
    // root/real/child-x.
    preview(command({{"c", root + "/via/./child/", true}}));
    const auto stored = prepared("c");
    EXPECT_EQ(stored.sourceURL, child);
    EXPECT_EQ(stored.targetURL, real + "/child-x");
    EXPECT_EQ(stored.expectedIdentity, identityReader->identity(child));
}

// The planner first asks for a security-scoped bookmark and settles for an ordinary one when that
// is refused. The flags stay set on the shared bookmarks object and so also apply to later
// previews.
TEST_F(FolderRenamePlanner, GrantsFallBackToOrdinaryBookmarksAndFailWhenNoneCanBeMade) {
    const std::string alpha = folder("alpha");
    bookmarks->refuseSecurityScope = true;
    preview(command({{"a", alpha, true}}));
    EXPECT_EQ(prepared("a").grant.kind(), FileAccessGrantKind::ordinaryBookmark);

    bookmarks->refuseAll = true;
    EXPECT_THROW(preview(command({{"a", alpha, true}})), FileBookmarkError);
    // The one request is from the first preview; the failed one stored nothing.
    EXPECT_EQ(store->requestCount(), 1u);
}

// The identity is read once and checked again later in planning. A different folder put at the
// same path between the two must be noticed, even though the path still exists and is still a
// folder.
TEST_F(FolderRenamePlanner, AFolderReplacedAfterItsIdentityWasReadIsNotPlanned) {
    const std::string alpha = folder("alpha");
    const std::string beta = folder("beta");
    identityReader->hookPath = beta;
    // Runs right after beta's identity has been read. The old folder is moved aside and not
    // deleted, so its inode stays in use and the new folder cannot receive the same one.
    identityReader->after = [&] {
        ASSERT_EQ(::rename(beta.c_str(), (root + "/beta-old").c_str()), 0);
        makeFolder(beta);
    };
    // Caught by hand because previewError() handles only AppOperationRuntimeErrorV1.
    try {
        preview(command({{"a", alpha, true}, {"b", beta, true}}));
        ADD_FAILURE() << "the preview succeeded";
    } catch (const FileAccessError& error) {
        EXPECT_EQ(error.kind, FileAccessError::Case::identityChanged);
    }
    // alpha was unchanged and listed first, yet it is not stored either: a preview prepares all of
    // its items or none.
    EXPECT_EQ(store->requestCount(), 0u);
}

TEST_F(FolderRenamePlanner, EachPreviewKeepsItsOwnPreparedItems) {
    const std::string alpha = folder("alpha");
    preview(command({{"a", alpha, true}}, insertingAtEnd("-one")));
    // Saved here because the next preview() overwrites lastRequestID.
    const UUID first = lastRequestID;
    preview(command({{"a", alpha, true}}, insertingAtEnd("-two")));
    EXPECT_EQ(store->item(first, "a")->desiredName, "alpha-one");
    EXPECT_EQ(prepared("a").desiredName, "alpha-two");
    // The same folder under the same item ID still gets a new grant in each preview.
    EXPECT_NE(store->item(first, "a")->grant.id(), prepared("a").grant.id());
}

// One folder is named by the rules and the other explicitly, so both values of source= should
// appear in the log.
TEST_F(FolderRenamePlanner, LogsEachPlannedNameWithoutAContextLine) {
    auto sink = std::make_shared<Fakes::RecordingLogSink>();
    // Has to be installed before the preview, or the lines logged during planning would not reach
    // the sink.
    Fakes::ScopedLogSink scoped(sink);
    const std::string alpha = folder("alpha");
    const std::string beta = folder("beta");
    preview(command({{"a", alpha, true}, {"b", beta, true}}, insertingAtEnd("-x"), std::nullopt, {{"b", "named"}}));

    std::vector<std::string> messages;
    for (const auto& line : sink->lines()) messages.push_back(line.message);
    EXPECT_THAT(messages, ::testing::Not(::testing::Contains(::testing::HasSubstr("preview context"))));
    EXPECT_THAT(messages, ::testing::Contains(::testing::AllOf(::testing::HasSubstr("object=directory"), ::testing::HasSubstr("source=pipeline"))));
    EXPECT_THAT(messages, ::testing::Contains(::testing::AllOf(::testing::HasSubstr("object=directory"), ::testing::HasSubstr("source=explicit"))));
    // The log may say how a name came about but must not contain the folder's name. Since the new
    // name alpha-x contains alpha too, this covers the old name, the new one and the paths.
    for (const std::string& message : messages) EXPECT_THAT(message, ::testing::Not(::testing::HasSubstr("alpha")));
}

} // namespace
} // namespace LQBatchRename
