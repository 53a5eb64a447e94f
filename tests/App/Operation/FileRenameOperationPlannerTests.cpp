/*
 * Drives the file rename planner's preview against real files in a temporary folder and checks the
 * request, plan and preview names it returns together with the prepared items it leaves in a
 * store. The fixture builds a planner from shared fakes (identity reader, bookmarks, item store)
 * and a fixed clock; a command goes in, and the ID of the latest request is kept so that the
 * stored items can be looked up afterwards. Refusals are checked in pairs: the exact error, and a
 * store that has gained nothing. Further tests make single system calls fail, ask for a stop
 * part-way, swap files during planning and use lists long enough to be shared among threads. A few
 * tests call the planner's static helpers and the parallel loop directly, without the fixture.
 */
#include "App/Operation/FileRename/FileRenameOperationPlannerV1.h"

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Rename/RenameIdentityTextV1.h"
#include "App/Operation/Rename/RenamePlanningSupportV1.h"
#include "App/Operation/Rename/RenameRequestSemanticPayloadV1.h"
#include "App/Operation/PlannerTestFakes.h"
#include "Infrastructure/FileAccess/FileAccessError.h"
#include "Infrastructure/FileAccess/InMemoryProcessingDestinationGrantStoreV1.h"
#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"
#include "support/FaultLoop.h"
#include "support/FakeFileSystemCalls.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "support/RealFileSystemFixtures.h"
#include "Packages/Support/SHA256.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"
#include "support/CountingPatternMatcher.h"
#include "support/RecordingLogSink.h"
#include "support/RequiredEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <set>
#include <system_error>
#include <vector>

namespace LQBatchRename {
namespace {

using ::LQBatchRename::TestSupport::forEachFailingCall;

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
using Testing::FakeFileSystemCalls;
using Testing::CountingBookmarks;
using Testing::FakeFileIdentityReader;
using Testing::TemporaryFolder;
using Testing::insertingAtEnd;
using Testing::makeFolder;
using Testing::writeFile;
using ::testing::ElementsAre;

// The number takes the place of the whole base name and the extension stays, so numbering(1) turns
// a.txt into 1.txt. The items after the first count on from start by the command's sequenceStep.
RenameRulePipeline numbering(std::int64_t start) {
    RenameRulePipeline pipeline;
    pipeline.baseName.sequence = SequenceRule::number(start, 0, SequencePlacement::replaceAll());
    return pipeline;
}

// An absent field comes back as the text <missing> instead of an empty optional, so a comparison
// fails with a readable value and a test can also assert that a field is not there.
std::string field(const BatchRenameCore::BatchPlanItemV1& item, const std::string& key) {
    const std::optional<std::string_view> text = item.stringField(key);
    return text ? std::string(*text) : "<missing>";
}

// Every name in a folder tree with its size, so a test can show that planning touched nothing.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    // Keys are paths relative to the folder given and values are the files' contents, so two equal
    // snapshots mean the same names holding the same bytes. A folder that cannot be opened gives
    // an empty map.
    std::map<std::string, std::string> out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Without this the walk would descend into the folder itself and its parent and never end.
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        ::lstat(path.c_str(), &st);
        // The entry was examined with lstat, so a link to a folder is not a directory here and is
        // not walked into; a link back to an ancestor cannot cause a loop.
        if (S_ISDIR(st.st_mode)) {
            // The inner map is already relative to the subfolder, so putting the subfolder's name
            // in front makes each key relative to the outer folder: y.txt inside sub becomes
            // sub/y.txt.
            for (auto& [inner, size] : snapshot(path)) out[name + "/" + inner] = size;
        } else {
            out[name] = Testing::readFile(path).value_or("<unreadable>");
        }
    }
    ::closedir(dir);
    return out;
}

// Shared ground for the planner tests. Each test gets a fresh fixture, so store counts, bookmark
// counts and hooks start anew, but within one test they carry over from one preview to the next.
class FileRenamePlanner : public ::testing::Test {
protected:
    // The sources live in a subfolder of the temporary folder, which leaves room beside it for
    // destinations and links that are not among the files being renamed.
    FileRenamePlanner() { makeFolder(root); }

    // Builds a new planner at each call, around the same store, identity reader and bookmarks.
    // What one preview stored is therefore still visible after the next, while state inside a
    // planner is not carried over; a test that needs that has to hold on to one planner itself.
    FileRenameOperationPlannerV1 planner(std::shared_ptr<const InMemoryProcessingDestinationGrantStoreV1> grants = nullptr,
                                         FileSystemCalling* calls = nullptr) {
        // A caller may pass its own file system calls, to make one fail or to count them; with
        // none given the planner works through the real Linux calls.
        auto environment = FileRenameOperationPlannerV1::Environment::standard(calls ? *calls : Infrastructure::LinuxFileSystemCalls::shared());
        environment.bookmarks = bookmarks;
        // The clock and the time zone are fixed so that names made from dates come out the same on
        // every machine and on every run.
        environment.now = [] { return BatchRenameCore::RuleDate(std::chrono::milliseconds(1'700'000'000'000)); };
        environment.timeZone = [] { return BatchRenameCore::RuleTimeZone{"UTC"}; };
        return FileRenameOperationPlannerV1(store, identityReader,
                                            FileAccessCoordinator::linuxAdapters(BatchRenameCore::RenameDiagnosticsV1::disabled()),
                                            std::move(grants), processor, environment);
    }

    // Creates a file directly under the root and returns its full path, ready to be used as a
    // source. The name may contain a subfolder, as in folder/x.txt, provided that folder has been
    // made before.
    std::string file(const std::string& name, const std::string& content = "content") {
        const std::string path = root + "/" + name;
        writeFile(path, content);
        return path;
    }

    // Defaults describe the plainest case: a rule that adds -x to the base name, no operation spec
    // and no explicit names. The names map is keyed by item ID, not by file name, and an entry
    // there takes the place of what the rules would give.
    static AppOperationPreviewCommandV1 command(std::vector<AppOperationSourceCandidateV1> sources,
                                                std::optional<RenameRulePipeline> pipeline = insertingAtEnd("-x"),
                                                std::optional<JSONObject> spec = std::nullopt,
                                                std::map<std::string, std::string> names = {}) {
        return {AppOperationFamilyV1::fileRename, std::move(sources), std::move(pipeline), std::move(spec), std::move(names)};
    }

    // The request ID is drawn and remembered before the planner runs, so that after a failed
    // preview the store can still be asked whether anything was kept under that ID.
    AppOperationPreviewProjectionV1 preview(const AppOperationPreviewCommandV1& c,
                                            std::shared_ptr<const InMemoryProcessingDestinationGrantStoreV1> grants = nullptr) {
        lastRequestID = UUID::random();
        return planner(std::move(grants)).makePreview(c, lastRequestID);
    }

    // Runs a preview that is expected to be refused and hands back the refusal for comparison.
    // Only the planner's own error type is caught; a system, bookmark or file access error passes
    // through, and tests that expect one of those catch it themselves.
    Error previewError(const AppOperationPreviewCommandV1& c,
                       std::shared_ptr<const InMemoryProcessingDestinationGrantStoreV1> grants = nullptr) {
        try {
            preview(c, std::move(grants));
        } catch (const Error& error) {
            return error;
        }
        // The failure is recorded without leaving the function, since a value must still be
        // returned; the error returned is only there to fill that place.
        ADD_FAILURE() << "the preview succeeded";
        return Error::runtimeNotConfigured();
    }

    // Looks an item up under the latest request only, so a later call to preview hides the items
    // of an earlier one. Throwing on a missing item ends the test with the ID named, rather than
    // reading an empty optional.
    FileRenamePreparedItemStoreV1::Item prepared(const std::string& itemID) {
        auto item = store->item(lastRequestID, itemID);
        if (!item) throw std::runtime_error("no prepared item " + itemID);
        return *item;
    }

    // Declared ahead of root, whose initial value is built from it: members are initialised in the
    // order of declaration, so swapping the two would use the folder before it exists.
    TemporaryFolder tmp;
    std::string root = tmp / "root";
    // Collects the prepared items of each successful preview in a test. Tests compare its request
    // count before and after a refusal to show that a refused preview leaves nothing behind.
    std::shared_ptr<FileRenamePreparedItemStoreV1> store = std::make_shared<FileRenamePreparedItemStoreV1>();
    // Answers with the file's real identity unless told otherwise. A test can run code before or
    // after the read of one chosen path, or give a fixed answer for a path, which is how changes
    // in the middle of a preview are staged.
    std::shared_ptr<FakeFileIdentityReader> identityReader = std::make_shared<FakeFileIdentityReader>();
    std::shared_ptr<CountingBookmarks> bookmarks = std::make_shared<CountingBookmarks>();
    // Handed to each planner as it is built, so a test that wants another pattern matcher must
    // replace this before asking for a preview.
    BatchRenameCore::RulePipelineProcessor processor;
    UUID lastRequestID = UUID::random();
};

// Follows one plain in-place preview through its outputs: the preview names, the request, the
// plan, the prepared items and the log. Each is checked against values worked out independently
// from the disk.
TEST_F(FileRenamePlanner, InPlacePreviewSealsRequestPlanAndPreparedItemsWithoutTouchingTheDisk) {
    const std::string report = file("report.txt", "report body");
    const std::string readme = file("README", "");
    // The key note means nothing to the rename; it is there to show that the spec reaches the
    // request unchanged, value with a slash included, and takes part in the digest.
    const JSONObject spec{{"sequenceStep", std::int64_t{1}}, {"fileProcessingMode", "in-place"}, {"note", "a/b"}};
    const auto before = snapshot(root);
    Fakes::RecordingLogSink* sink = nullptr;
    auto recording = std::make_shared<Fakes::RecordingLogSink>();
    sink = recording.get();
    // From here on log lines go to the recording sink, so it has to be in place before the preview
    // runs.
    Fakes::ScopedLogSink scoped(recording);

    // The IDs are given as r, then m, which is not alphabetical. The ordered checks below would
    // fail if the planner sorted the items instead of keeping the order of the command.
    const auto projection = preview(command({{"r", report, false}, {"m", readme, false}}, insertingAtEnd("-x"), spec));

    EXPECT_EQ(snapshot(root), before);
    EXPECT_EQ(projection.previewNamesByItemID, (std::map<std::string, std::string>{{"r", "report-x.txt"}, {"m", "README-x"}}));

    const auto& request = projection.request;
    EXPECT_EQ(request.requestID(), lastRequestID);
    EXPECT_EQ(request.entrypoint(), BatchRenameCore::OperationEntrypointV1::gui);
    EXPECT_EQ(request.operation(), "rename-file");
    EXPECT_EQ(request.mode(), BatchRenameCore::OperationModeV1::preview);
    EXPECT_THAT(request.selectionGrantIDs(), ElementsAre("r", "m"));
    // The request carries only the version of the rule domain, not the rules. The full pipeline is
    // kept in the store under the request ID, which the check of store->pipeline further down
    // confirms.
    EXPECT_EQ(request.rulePipeline(), (std::vector<JSONObject>{JSONObject{
                                          {"compatibility_version", std::string(BatchRenameCore::RuleDomainCompatibility::version)}}}));
    EXPECT_EQ(request.operationSpec(), spec);
    EXPECT_FALSE(request.retryOf() || request.undoOf() || request.redoOf());

    // Identities are read here with the real reader, after the preview. They can match what the
    // planner recorded only because planning left both files in place.
    const StableFileIdentity reportIdentity = LinuxFileIdentityReader().identity(report);
    const StableFileIdentity readmeIdentity = LinuxFileIdentityReader().identity(readme);
    // Rebuilds by hand what the digest covers: the operation, the rule version, each item's ID,
    // source identity and new name in list order, and the spec. Leaving any of these out of the
    // planner's digest, or changing their order, would make the comparison fail.
    RenameRequestSemanticPayloadV1 payload{"rename-file", std::string(BatchRenameCore::RuleDomainCompatibility::version),
                                           {{"r", renameIdentityText(reportIdentity), "report-x.txt"},
                                            {"m", renameIdentityText(readmeIdentity), "README-x"}},
                                           spec};
    EXPECT_EQ(request.payloadDigest(), FileRenameOperationPlannerV1::digest(payload));

    const auto& plan = projection.plan;
    // Plan and request are sealed together, so the pair must pass verification exactly as it comes
    // out of the planner.
    EXPECT_NO_THROW(BatchRenameCore::BatchPlanDigestV1::verify(plan, request));
    ASSERT_EQ(plan.items().size(), 2u);
    const auto& item = plan.items()[0];
    EXPECT_EQ(item.itemID(), "r");
    EXPECT_EQ(item.eligibility(), PlanItemEligibilityV1::eligible);
    // Exactly the eight fields read by name below. A field added to the plan fails here first, as
    // a reminder that whoever reads the plan may need to know about it.
    EXPECT_EQ(item.additionalFields().size(), 8u);
    const auto folder = LinuxFileIdentityReader().identity(root);
    // The volume recorded is that of the folder the file will end up in. In place that is the
    // source's own folder; for a copy to another volume it is the destination's.
    EXPECT_EQ(field(item, "volume_id"), folder.volume->rawValue());
    EXPECT_EQ(field(item, "stable_identity"), renameIdentityText(reportIdentity));
    EXPECT_EQ(field(item, "target_name"), "report-x.txt");
    EXPECT_EQ(field(item, "transfer_mode"), "same-volume-atomic");
    EXPECT_EQ(field(item, "conflict"), "none");
    EXPECT_THAT(field(item, "target_reference"), ::testing::MatchesRegex("target:[0-9a-f-]{36}"));

    const auto preparedReport = prepared("r");
    // The plan names the source through the ID of its access grant, which ties the plan item to
    // the prepared item that holds the grant.
    EXPECT_EQ(field(item, "source_reference"), "source:" + preparedReport.grant.id().lowercaseString());
    EXPECT_THAT(field(item, "final_target_reference"), ::testing::MatchesRegex("final:[0-9a-f-]{36}"));
    // Cuts off the prefixes, seven characters for target: and six for final:, and compares the
    // bare IDs. The two references must not share one ID, even though they belong to the same
    // item.
    EXPECT_NE(field(item, "target_reference").substr(7), field(item, "final_target_reference").substr(6));
    EXPECT_EQ(preparedReport.grant.kind(), FileAccessGrantKind::securityScopedBookmark);
    EXPECT_EQ(preparedReport.sourceURL, report);
    EXPECT_EQ(preparedReport.targetURL, root + "/report-x.txt");
    EXPECT_EQ(preparedReport.expectedSourceIdentity, reportIdentity);
    EXPECT_EQ(preparedReport.targetVolumeIdentity, *folder.volume);
    // The digest is that of the file's content as read during the preview, so a later change to
    // the content can be told from the prepared item alone.
    EXPECT_EQ(preparedReport.expectedContentDigest, DigestV1::sha256("report body"));
    EXPECT_EQ(preparedReport.transferMode, FileRenameTransferMode::sameVolumeAtomic);
    EXPECT_EQ(preparedReport.processingMode, FileProcessingModeV1::inPlace);
    EXPECT_EQ(preparedReport.processingConflictPolicy, FileProcessingConflictPolicyV1::noOverwrite);
    // An in-place rename has no destination folder to be granted, and nothing has been carried out
    // yet that could have a committed identity.
    EXPECT_FALSE(preparedReport.destinationGrant || preparedReport.committedIdentity);
    EXPECT_EQ(prepared("m").expectedContentDigest, DigestV1::sha256(""));
    EXPECT_EQ(store->pipeline(lastRequestID), insertingAtEnd("-x"));

    std::vector<std::string> messages;
    for (const auto& line : sink->lines()) messages.push_back(line.message);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "rename preview context request=" + lastRequestID.lowercaseString() + " mode=in-place items=2");
    EXPECT_THAT(messages, ::testing::Contains(::testing::HasSubstr("object=file source=pipeline")));
    // The log may describe a preview by request, mode and counts, but must not give away what a
    // user's files are called.
    for (const auto& message : messages) EXPECT_EQ(message.find("report"), std::string::npos) << message;
}

// A target that is already taken makes an item a warning, not an error, so the preview still lists
// every item and the user can see what stands in the way.
TEST_F(FileRenamePlanner, MarksOccupiedTargetsAndNoOpsWithoutRefusingThePreview) {
    const std::string same = file("same.txt");
    const std::string clash = file("clash.txt");
    file("taken.txt", "someone else");
    const std::string twinA = file("a.txt");
    const std::string twinB = file("b.txt");
    const std::string dangling = file("dangling-source.txt");
    // The link points at nothing, yet its name is in use. A check that followed links would find
    // no file and call the target free, so the planner has to look at the entry itself.
    ASSERT_EQ(::symlink("nowhere", (root + "/dangling.txt").c_str()), 0);
    const std::string linked = file("linked.txt");
    // A link that carries the new name and points at the source is another item, not the source.
    ASSERT_EQ(::symlink(linked.c_str(), (root + "/alias.txt").c_str()), 0);

    // Each item has an explicit name, so the -x rule plays no part and each row sets up exactly
    // one situation.
    const auto projection = preview(command({{"same", same, false},
                                             {"clash", clash, false},
                                             {"twinA", twinA, false},
                                             {"twinB", twinB, false},
                                             {"dangling", dangling, false},
                                             {"linked", linked, false}},
                                            insertingAtEnd("-x"), std::nullopt,
                                            {{"same", "same.txt"},
                                             {"clash", "taken.txt"},
                                             {"twinA", "twin.txt"},
                                             {"twinB", "twin.txt"},
                                             {"dangling", "dangling.txt"},
                                             {"linked", "alias.txt"}}));

    struct Row {
        const char* transfer;
        const char* conflict;
        PlanItemEligibilityV1 eligibility;
    };
    // A file that keeps its name finds itself at the target and is a no-op without conflict. The
    // twins both ask for twin.txt, which is not on disk: the conflict field compares a target with
    // the disk, not with the other items of the plan, so both stay eligible.
    const std::map<std::string, Row> expected{
        {"same", {"no-op", "none", PlanItemEligibilityV1::eligible}},
        {"clash", {"same-volume-atomic", "target-occupied", PlanItemEligibilityV1::warning}},
        {"twinA", {"same-volume-atomic", "none", PlanItemEligibilityV1::eligible}},
        {"twinB", {"same-volume-atomic", "none", PlanItemEligibilityV1::eligible}},
        {"dangling", {"same-volume-atomic", "target-occupied", PlanItemEligibilityV1::warning}},
        {"linked", {"same-volume-atomic", "target-occupied", PlanItemEligibilityV1::warning}},
    };
    // Looks rows up by item ID with at(), so an item the table does not know ends the test with an
    // exception instead of passing unnoticed.
    for (const auto& item : projection.plan.items()) {
        SCOPED_TRACE(item.itemID());
        const Row& row = expected.at(item.itemID());
        EXPECT_EQ(field(item, "transfer_mode"), row.transfer);
        EXPECT_EQ(field(item, "conflict"), row.conflict);
        EXPECT_EQ(item.eligibility(), row.eligibility);
    }
    EXPECT_EQ(prepared("same").transferMode, FileRenameTransferMode::noOp);
    EXPECT_EQ(prepared("same").expectedContentDigest, DigestV1::sha256("content")); // still hashed
}

// Linux tells names apart by their bytes, so two spellings that look alike on screen are two
// different names. The planner must neither normalise them nor treat one as the other when looking
// for conflicts or no-ops.
TEST_F(FileRenamePlanner, ComparesComposedAndDecomposedNamesByTheirBytes) {
    const std::string composed = "caf\xC3\xA9.txt";     // «café.txt», é precomposed
    const std::string decomposed = "cafe\xCC\x81.txt";  // the same text, e + combining acute
    const std::string source = file(decomposed);
    const std::string other = file("other.txt");
    // Puts the composed spelling on disk beside the item that will ask for the decomposed one:
    // x-caf, C3 A9 here against x-cafe, CC 81 there.
    file("x-" + composed);

    const auto projection = preview(command({{"nfd", source, false}, {"other", other, false}}, insertingAtEnd("-x"), std::nullopt,
                                            {{"nfd", composed}, {"other", "x-cafe\xCC\x81.txt"}}));

    // Renaming to the composed spelling is a real rename on a byte-exact file system, and the
    // composed twin of «x-café.txt» does not occupy its decomposed spelling.
    EXPECT_EQ(field(projection.plan.items()[0], "transfer_mode"), "same-volume-atomic");
    EXPECT_EQ(field(projection.plan.items()[0], "conflict"), "none");
    EXPECT_EQ(field(projection.plan.items()[1], "conflict"), "none");
    // The target path keeps the composed bytes that were asked for and does not fall back to the
    // spelling of the source.
    EXPECT_EQ(prepared("nfd").targetURL, root + "/" + composed);

    // The pipeline receives the name as it is on disk.
    const auto piped = preview(command({{"nfd", source, false}}, insertingAtEnd("-x")));
    // The suffix lands after the combining accent, and the accent is still a separate character.
    // Had the name been composed on its way into the rules, the result would hold C3 A9 instead.
    EXPECT_EQ(piped.previewNamesByItemID.at("nfd"), "cafe\xCC\x81-x.txt");
}

// Names on Linux are plain bytes and need not be valid text. Such sources are refused as a group,
// with a count in place of item IDs.
TEST_F(FileRenamePlanner, RefusesNamesThatAreNotUTF8SayingHowManyThereAre) {
    const std::string odd = file("bad\xFF.txt");
    const std::string other = file("caf\xE9.txt"); // Latin-1
    const std::string fine = file("fine.txt");
    // Here the file's own name is fine and only its folder's name is not. The item still counts,
    // because the whole path has to be readable text.
    makeFolder(root + "/folder\xFE");
    const std::string inside = file("folder\xFE/x.txt");
    // A single item still gives a count, here 1.
    EXPECT_EQ(previewError(command({{"odd", odd, false}})), Error::sourceNameNotUTF8(1));
    // Three of the four are counted: two bad names and one bad folder. The good file at the head
    // of the list does not hide them, and the search goes on past the first bad one.
    const Error several = previewError(command(
        {{"fine", fine, false}, {"odd", odd, false}, {"other", other, false}, {"inside", inside, false}}));
    EXPECT_EQ(several, Error::sourceNameNotUTF8(3));
    EXPECT_EQ(several.code(), "source-name-not-utf8");
    EXPECT_EQ(several.errorDescription(),
              "有 3 个项目的名称或所在路径不是有效的 UTF-8 文本，无法处理，请先在文件管理器中修改名称后重试");
    // An explicit new name does not make the old one readable.
    EXPECT_EQ(previewError(command({{"odd", odd, false}}, insertingAtEnd("-x"), std::nullopt, {{"odd", "new.txt"}})),
              Error::sourceNameNotUTF8(1));
    // The other way round, a good source with a bad new name, is a different refusal that names
    // the item. C3 opens a two-byte sequence and the dot after it cannot complete it.
    EXPECT_EQ(previewError(command({{"fine", fine, false}}, insertingAtEnd("-x"), std::nullopt, {{"fine", "new\xC3.txt"}})),
              Error::invalidTargetName("fine"));
    EXPECT_EQ(store->requestCount(), 0u);
    // Nothing was touched.
    for (const std::string& path : {odd, other, fine, inside}) EXPECT_TRUE(Testing::exists(path)) << path;
}

// A pattern that takes too long on one name is likely to be slow on others too. Once it has timed
// out it is not tried again within the same preview, so a long list costs one time-out and not one
// per file.
TEST_F(FileRenamePlanner, ARegexThatTimesOutBlocksThatFileAndEveryLaterOneWithoutRunningAgain) {
    auto matcher = std::make_shared<BatchRenameCore::Fakes::CountingPatternMatcher>();
    // Must come before the preview, as the planner receives the processor when it is built. The
    // matcher is shared with the test, which reads its counters afterwards.
    processor = BatchRenameCore::RulePipelineProcessor(nullptr, matcher);
    // Holds the name each item has on disk, keyed by item ID. It serves both to create the files
    // and, later, to check that blocked items kept their names.
    std::map<std::string, std::string> current{{"first", "report-draft.txt"},
                                               {"runaway", Testing::runawayBaseName() + ".txt"},
                                               {"manual", "manual-draft.txt"}};
    // The order matters: one file before the runaway name, then the runaway itself, then one with
    // an explicit name, which shows that such a name is still honoured after the time-out.
    std::vector<AppOperationSourceCandidateV1> sources{{"first", file(current["first"]), false},
                                                       {"runaway", file(current["runaway"]), false},
                                                       {"manual", file(current["manual"]), false}};
    // These names are harmless and the pattern would handle them; they are blocked only because
    // they come after the time-out.
    for (int i = 0; i < 30; ++i) {
        const std::string id = "later-" + std::to_string(i);
        current[id] = "note-" + std::to_string(i) + "-draft.txt";
        sources.push_back({id, file(current[id]), false});
    }
    const auto projection = preview(
        command(sources, Testing::deletingPattern(Testing::kRunawayPattern), std::nullopt, {{"manual", "manual.txt"}}));

    // Before the time-out the rule applies, an explicit name always does; from the time-out on,
    // every file the rule names keeps its name and is blocked with the reason.
    const std::map<std::string, std::string> applied{{"first", "report.txt"}, {"manual", "manual.txt"}};
    ASSERT_EQ(projection.plan.items().size(), current.size());
    for (const auto& item : projection.plan.items()) {
        SCOPED_TRACE(item.itemID());
        const std::string& previewName = projection.previewNamesByItemID.at(item.itemID());
        // Items in the applied table must be eligible and carry no reason at all; all others fall
        // into the branch below.
        if (const auto found = applied.find(item.itemID()); found != applied.end()) {
            EXPECT_EQ(item.eligibility(), PlanItemEligibilityV1::eligible);
            EXPECT_EQ(previewName, found->second);
            EXPECT_EQ(field(item, "ineligibility_reason"), "<missing>");
        } else {
            // Blocked, not dropped: the item stays in the plan with its reason, and since its
            // target name equals its current name its transfer is a no-op.
            EXPECT_EQ(item.eligibility(), PlanItemEligibilityV1::blocked);
            EXPECT_EQ(field(item, "ineligibility_reason"), "rule-base-name-pattern-timed-out");
            EXPECT_EQ(previewName, current.at(item.itemID()));
            EXPECT_EQ(field(item, "target_name"), current.at(item.itemID()));
            EXPECT_EQ(field(item, "transfer_mode"), "no-op");
        }
    }
    // The pattern ran for the first file and timed out on the second; never again after that.
    EXPECT_EQ(matcher->runs(Testing::kRunawayPattern), 2u);
    EXPECT_EQ(matcher->timeOuts(Testing::kRunawayPattern), 1u);

    // The next preview starts afresh: without the runaway name every file is renamed.
    sources.erase(sources.begin(), sources.begin() + 3);
    const auto again = preview(command(sources, Testing::deletingPattern(Testing::kRunawayPattern)));
    for (const auto& item : again.plan.items()) EXPECT_EQ(item.eligibility(), PlanItemEligibilityV1::eligible) << item.itemID();
    EXPECT_EQ(again.previewNamesByItemID.at("later-7"), "note-7.txt");
    // The counter goes on from the earlier preview: 2 runs then, plus one for each of the 30 files
    // now.
    EXPECT_EQ(matcher->runs(Testing::kRunawayPattern), 2u + 30u);
}

// Only the text after the last dot is the extension, so archive.tar.gz changes before .gz and not
// before .tar. A name that ends in a dot has nothing after it: the dot stays in the base name and
// the suffix follows it, which gives notes._b.
TEST_F(FileRenamePlanner, SplitsBaseAndExtensionAtTheLastDot) {
    const auto projection = preview(command({{"txt", file("report.txt"), false},
                                             {"none", file("README"), false},
                                             {"double", file("archive.tar.gz"), false},
                                             {"trailing", file("notes."), false}},
                                            insertingAtEnd("_b")));
    EXPECT_EQ(projection.previewNamesByItemID, (std::map<std::string, std::string>{{"txt", "report_b.txt"},
                                                                                   {"none", "README_b"},
                                                                                   {"double", "archive.tar_b.gz"},
                                                                                   {"trailing", "notes._b"}}));
}

// The date has to come from the file's modification time and be written in the environment's time
// zone, UTC here. Reading the machine's own zone would shift the hours in the expected name.
TEST_F(FileRenamePlanner, ReadsTheFileDatesForDateSequences) {
    const std::string path = file("dated.txt");
    // The first entry is the access time and the second the modification time; both are set alike,
    // with no fraction of a second.
    const timespec times[2] = {{1'704'164'645, 0}, {1'704'164'645, 0}}; // 2024-01-02 03:04:05 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    RenameRulePipeline pipeline;
    pipeline.baseName.sequence = SequenceRule::date(BatchRenameCore::RuleDateSource::modification,
                                                    BatchRenameCore::WindowsDateFormat::compactDateTime,
                                                    SequencePlacement::replaceAll());
    EXPECT_EQ(preview(command({{"d", path, false}}, pipeline)).previewNamesByItemID.at("d"), "20240102030405.txt");
}

// Every look the preview takes at the disk (the sources' dates and content, the canonical
// paths, whether a target is taken) fails in turn. A date that cannot be read is absent, so the
// date rule leaves that name as it is; a target that cannot be looked at is taken; a reading of
// content that fails ends the preview with the error of the system and stores nothing. The disk
// is never changed.
TEST_F(FileRenamePlanner, AFailureAtEachReadOfTheSourcesEndsThePreviewOrLeavesOnlyThatDateOut) {
    // A copy is planned so that the sources, the destination folder and the targets in it are all
    // looked at in one run.
    const std::string destination = tmp / "destination";
    makeFolder(destination);
    const std::vector<AppOperationSourceCandidateV1> sources{{"a", file("a.txt", "first"), false},
                                                             {"b", file("b.txt", std::string(300'000, 'b')), false}};
    const timespec times[2] = {{1'704'164'645, 0}, {1'704'164'645, 0}}; // 2024-01-02 03:04:05 UTC
    for (const auto& source : sources) ASSERT_EQ(::utimensat(AT_FDCWD, source.sourceURL.c_str(), times, 0), 0);
    RenameRulePipeline pipeline;
    pipeline.baseName.sequence = SequenceRule::date(BatchRenameCore::RuleDateSource::modification,
                                                    BatchRenameCore::WindowsDateFormat::compactDateTime,
                                                    SequencePlacement::replaceAll());
    // Built once and used for every round, so the rounds differ only in which call fails.
    const auto copying = command(sources, pipeline, JSONObject{{"fileProcessingMode", "copyToFolder"},
                                                               {"processingDestinationPath", destination}});
    // With their dates read both files get the same name. That counts as no conflict, because
    // neither name exists in the destination, so the run without a failure has no warnings of its
    // own to confuse the counts below.
    const std::map<std::string, std::string> dated{{"a", "20240102030405.txt"}, {"b", "20240102030405.txt"}};
    const std::map<std::string, std::string> undated{{"a", "a.txt"}, {"b", "b.txt"}};
    // Covers the whole temporary folder, so a stray file in the destination would be noticed as
    // well as a change to a source.
    const auto before = snapshot(tmp.path());

    std::set<std::string> failedCalls;
    // Each round makes one call fail with EIO, and n is that call's place in the log. The loop
    // body cannot tell beforehand which kind of call it will be, so it looks the name up
    // afterwards and judges the outcome by it.
    forEachFailingCall<FakeFileSystemCalls>(EIO, [&](FakeFileSystemCalls& calls, int n, TestSupport::FaultLoopOutcome& outcome) {
        lastRequestID = UUID::random();
        std::optional<AppOperationPreviewProjectionV1> projection;
        // Only a system error carrying the injected code is an accepted way to fail. Any other
        // exception type leaves the body uncaught.
        try {
            projection = planner(nullptr, &calls).makePreview(copying, lastRequestID);
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), EIO);
        }
        EXPECT_EQ(snapshot(tmp.path()), before) << "a preview changes nothing on disk";
        // The name stays empty in a round where nothing failed.
        const std::string failedCall = calls.failures() > 0 ? calls.log().at(static_cast<std::size_t>(n)) : "";
        failedCalls.insert(failedCall);
        if (!projection) {
            // Dates are the one kind of read whose failure must not end the preview, so landing
            // here after a failed statxAt is an error.
            EXPECT_NE(failedCall, "statxAt") << "an unreadable date is no error";
            EXPECT_FALSE(store->item(lastRequestID, "a")) << "a failed preview stores nothing";
            // Reports that this round ended early because of the injected failure; the checks
            // further down need a projection and would not apply.
            outcome.completed = false;
            return;
        }
        // The round without any failure is the reference: all dates are read and both names are
        // dated.
        if (calls.failures() == 0) {
            EXPECT_EQ(projection->previewNamesByItemID, dated);
            return;
        }
        if (failedCall == "statxAt") {
            // The one source whose dates could not be read keeps its name; the other is dated.
            int kept = 0;
            for (const auto& [id, name] : projection->previewNamesByItemID) {
                // Accepts either name for each item, since which of the two lost its date depends
                // on the call that failed; the count below then demands that it is exactly one.
                EXPECT_TRUE(name == dated.at(id) || name == undated.at(id)) << id << " " << name;
                kept += name == undated.at(id) ? 1 : 0;
            }
            EXPECT_EQ(kept, 1);
        } else if (failedCall == "statAt") {
            // A target that could not be looked at counts as taken: that item is a warning.
            EXPECT_EQ(projection->previewNamesByItemID, dated);
            // One failed look at a target concerns one item. The other must stay eligible, so the
            // sum has to be 1 and not 2.
            int warned = 0;
            for (const auto& item : projection->plan.items()) warned += item.eligibility() == PlanItemEligibilityV1::warning;
            EXPECT_EQ(warned, 1);
        } else {
            // Closing a file already read is no failure of the read. A path that could not be
            // resolved is never taken as written: that ends the preview above.
            EXPECT_EQ(failedCall, "close");
            EXPECT_EQ(projection->previewNamesByItemID, dated);
            for (const auto& item : projection->plan.items()) EXPECT_EQ(item.eligibility(), PlanItemEligibilityV1::eligible);
        }
    });
    // Shows that the loop really reached these calls. If the planner stopped using them, the
    // branches above would never run and the test would pass without having checked anything.
    EXPECT_TRUE(failedCalls.contains("statxAt"));
    EXPECT_TRUE(failedCalls.contains("resolvePath"));
    EXPECT_TRUE(failedCalls.contains("read")) << "the content of a copied source is read through the calls";
}

// A stop is looked for between items, not in the middle of one: the item at hand is finished, the
// next is not begun and nothing is stored. The two blocks check this for the two passes the
// planner makes over the list.
TEST_F(FileRenamePlanner, AStopAskedForEndsThePreviewAtTheNextItem) {
    std::vector<AppOperationSourceCandidateV1> sources;
    for (const char* name : {"a", "b", "c", "d"}) sources.push_back({name, file(std::string(name) + ".txt"), false});

    // While the names are worked out: the third file's identity is the last one read.
    {
        std::stop_source stop;
        auto asked = command(sources);
        asked.stop = stop.get_token();
        identityReader->hookPath = sources[2].sourceURL;
        // The request comes just before the third identity is read. That read still completes and
        // the fourth never starts, hence three calls out of four.
        identityReader->before = [&] { stop.request_stop(); };
        const int before = identityReader->calls();
        EXPECT_EQ(previewError(asked).kind, Error::Case::previewStopped);
        EXPECT_EQ(identityReader->calls() - before, 3);
        EXPECT_FALSE(store->item(lastRequestID, "a"));
    }
    // While the files are opened and read: the first file's contents are the last ones read.
    const auto reads = [](const FakeFileSystemCalls& calls) {
        const auto log = calls.log();
        return std::count(log.begin(), log.end(), std::string("read"));
    };
    // An undisturbed run over the same list gives the number of reads for all four files, against
    // which the stopped run is measured.
    FakeFileSystemCalls whole;
    planner(nullptr, &whole).makePreview(command(sources), UUID::random());
    {
        std::stop_source stop;
        auto asked = command(sources);
        asked.stop = stop.get_token();
        FakeFileSystemCalls calls;
        // Asks for the stop just before the first read, while the first file is already open. That
        // file is read to its end before the planner notices.
        calls.beforeNext("read", [&] { stop.request_stop(); });
        // The planner is called directly here to pass in the counting calls, so the request ID has
        // to be set by hand for the store lookup below.
        lastRequestID = UUID::random();
        try {
            planner(nullptr, &calls).makePreview(asked, lastRequestID);
            ADD_FAILURE() << "the preview went on";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind, Error::Case::previewStopped);
        }
        // The four files have the same contents: one file's reads of the four.
        EXPECT_EQ(reads(calls) * 4, reads(whole));
        EXPECT_FALSE(store->item(lastRequestID, "a"));
    }
}

// The item's place in the list times the step is added to the starting number. A step that is
// missing, not a number, zero or negative counts as 1, which keeps the numbers distinct and
// rising.
TEST_F(FileRenamePlanner, NumbersItemsBySequenceStepAndRefusesOverflow) {
    const std::vector<AppOperationSourceCandidateV1> sources{
        {"a", file("a.txt"), false}, {"b", file("b.txt"), false}, {"c", file("c.txt"), false}};
    struct Case {
        const char* name;
        std::optional<JSONValue> step;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases{
        {"absent", std::nullopt, {"1.txt", "2.txt", "3.txt"}},
        {"zero", JSONValue(std::int64_t{0}), {"1.txt", "2.txt", "3.txt"}},
        {"negative", JSONValue(std::int64_t{-4}), {"1.txt", "2.txt", "3.txt"}},
        {"text", JSONValue("3"), {"1.txt", "2.txt", "3.txt"}},
        {"three", JSONValue(std::int64_t{3}), {"1.txt", "4.txt", "7.txt"}},
    };
    // With start 1 and step 3 the items get 1 + 0·3, 1 + 1·3 and 1 + 2·3, that is 1, 4 and 7.
    RenameRulePipeline pipeline = numbering(1);
    // Puts a 5 at the end of the extension, so txt becomes txt5. The step must move only the base
    // name's number; were it applied here as well, the second item would end in a different digit.
    pipeline.extensionName.sequence = SequenceRule::number(5, 0, SequencePlacement::insert(RulePosition::end()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<JSONObject> spec;
        if (c.step) spec = JSONObject{{"sequenceStep", *c.step}};
        const auto projection = preview(command(sources, pipeline, spec));
        std::vector<std::string> names;
        for (const auto& source : sources) names.push_back(projection.previewNamesByItemID.at(source.itemID));
        // The extension's numbering is the same for every item.
        std::vector<std::string> expected;
        for (const auto& name : c.names) expected.push_back(name + "5");
        EXPECT_EQ(names, expected);
        // The start is advanced for each item on a copy. If the stored pipeline were the advanced
        // one, a later use of it would begin counting at the wrong number.
        EXPECT_EQ(store->pipeline(lastRequestID), pipeline); // the command's, not an item's
    }

    const std::size_t stored = store->requestCount();
    // The first item gets LLONG_MAX - 2 and the second exactly LLONG_MAX, which still fits. The
    // third would go beyond, so it is the one named in the refusal instead of wrapping round to a
    // negative number.
    EXPECT_EQ(previewError(command(sources, numbering(LLONG_MAX - 2), JSONObject{{"sequenceStep", std::int64_t{2}}})),
              Error::invalidTargetName("c"));
    // Here the product overflows before the start is even added: 2 times LLONG_MAX for the third
    // item.
    EXPECT_EQ(previewError(command(sources, numbering(0), JSONObject{{"sequenceStep", std::int64_t{LLONG_MAX}}})),
              Error::invalidTargetName("c"));
    EXPECT_EQ(store->requestCount(), stored);
    // The largest start and the largest step are both fine for a single item, because its offset
    // is 0 times the step. Limits are judged by the numbers really needed, not by the settings
    // alone.
    EXPECT_NO_THROW(preview(command({sources[0]}, numbering(LLONG_MAX), JSONObject{{"sequenceStep", std::int64_t{LLONG_MAX}}})));
}

// Goes through the name rules one by one. Names of dots only, hidden names, separators, colons and
// broken text are invalid, while a dot or a space at the end is allowed. Length has an error of
// its own.
TEST(FileRenameNameCheck, AcceptsAndRefusesTheDocumentedNames) {
    struct Case {
        const char* name;
        std::string value;
        std::optional<Error::Case> error;
    };
    // 86 characters of three bytes each make 258 bytes. The limit of 255 counts bytes, so this
    // name is too long although it has far fewer characters than that.
    std::string chinese86;
    for (int i = 0; i < 86; ++i) chinese86 += "\xE5\x90\x8D"; // «名», 3 bytes each
    // The name with a NUL is given with its length, since the literal would otherwise end at the
    // NUL and test just a. The bytes C0 AF are an overlong spelling of the slash, which is not
    // valid UTF-8.
    const std::vector<Case> cases{
        {"Plain", "a.txt", std::nullopt},
        {"TrailingDot", "a.b.", std::nullopt},
        {"TrailingSpace", "a ", std::nullopt},
        {"Exactly255Bytes", std::string(255, 'n'), std::nullopt},
        {"Bytes256", std::string(256, 'n'), Error::Case::targetNameTooLong},
        {"Chinese258Bytes", chinese86, Error::Case::targetNameTooLong},
        {"Empty", "", Error::Case::invalidTargetName},
        {"Dot", ".", Error::Case::invalidTargetName},
        {"DotDot", "..", Error::Case::invalidTargetName},
        {"Hidden", ".hidden", Error::Case::invalidTargetName},
        {"Colon", "a:b", Error::Case::invalidTargetName},
        {"Slash", "a/b", Error::Case::invalidTargetName},
        {"Backslash", "a\\b", Error::Case::invalidTargetName},
        {"Nul", std::string("a\0b", 3), Error::Case::invalidTargetName},
        {"NotUTF8", "a\xC0\xAF", Error::Case::invalidTargetName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            FileRenameOperationPlannerV1::validate(c.value, "item");
            // Reached only if validate accepted the name, so a case that expects an error fails
            // here.
            EXPECT_FALSE(c.error.has_value());
        } catch (const Error& error) {
            ASSERT_TRUE(c.error.has_value()) << error.what();
            EXPECT_EQ(error.kind, *c.error);
            // The error carries the item ID passed in as the second argument, not the offending
            // name.
            EXPECT_EQ(*error.text(), "item");
        }
    }
}

// These refusals depend on the command and on what kind of object a source is, so they can be
// given before any access grant is made. The bookmark counter at the end proves that order.
TEST_F(FileRenamePlanner, RefusesBadCommandsAndSourcesBeforeOpeningAnyFile) {
    const std::string good = file("good.txt");
    ASSERT_EQ(::symlink(good.c_str(), (root + "/link.txt").c_str()), 0);
    makeFolder(root + "/folder");
    // An imported edit takes its names from outside, so each item needs an explicit one. Without
    // it there is nothing to rename to and the item is refused.
    RenameRulePipeline imported;
    imported.baseName.edit = NameEdit::imported();

    struct Case {
        const char* name;
        AppOperationPreviewCommandV1 command;
        Error error;
    };
    auto folderFamily = command({{"g", good, false}});
    folderFamily.family = AppOperationFamilyV1::folderRename;
    // Wherever an item is at fault in a longer list, a good one stands before it. The ID in the
    // expected error then shows that the planner points at the culprit and not simply at the first
    // item. The link is refused even though it leads to a regular file, because the link itself is
    // what was listed.
    const std::vector<Case> cases{
        {"OtherFamily", folderFamily, Error::operationFamilyUnavailable(AppOperationFamilyV1::folderRename)},
        {"NoPipeline", command({{"g", good, false}}, std::nullopt), Error::invalidTargetName("missing-rule-pipeline")},
        {"MarkedAsFolder", command({{"g", good, false}, {"f", good, true}}), Error::sourceIsNotARegularFile("f")},
        {"RelativePath", command({{"g", good, false}, {"r", "root/good.txt", false}}), Error::sourceIsNotARegularFile("r")},
        {"Folder", command({{"g", good, false}, {"f", root + "/folder", false}}), Error::sourceIdentityUnverifiable("f")},
        {"SymbolicLink", command({{"g", good, false}, {"l", root + "/link.txt", false}}), Error::sourceIdentityUnverifiable("l")},
        {"ImportedWithoutName", command({{"g", good, false}}, imported), Error::invalidTargetName("g")},
        {"EmptyExplicitName", command({{"g", good, false}}, insertingAtEnd("-x"), std::nullopt, {{"g", ""}}), Error::invalidTargetName("g")},
        {"LaterNameInvalid", command({{"g", good, false}, {"h", file("h.txt"), false}}, insertingAtEnd("-x"), std::nullopt, {{"h", "a:b"}}),
         Error::invalidTargetName("h")},
        {"DuplicateItem", command({{"g", good, false}, {"g", good, false}}), Error::duplicateItemID("g")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(previewError(c.command), c.error);
    }
    // Not one bookmark was made in all these rounds, not even for the good item at the head of a
    // list: the whole list is checked before the first grant.
    EXPECT_EQ(bookmarks->made.load(), 0);
    EXPECT_EQ(store->requestCount(), 0u);

    // An explicit name wins over every rule, the imported edit included.
    EXPECT_EQ(preview(command({{"g", good, false}}, imported, std::nullopt, {{"g", "chosen.txt"}})).previewNamesByItemID.at("g"),
              "chosen.txt");
    // A file that is not there is reported with the system's own error, not turned into one of the
    // planner's refusals.
    EXPECT_THROW(preview(command({{"gone", root + "/missing.txt", false}})), std::system_error);
}

// A security-scoped bookmark is preferred and an ordinary one accepted in its place; the grant
// records which kind it became. With neither to be had the preview fails.
TEST_F(FileRenamePlanner, FallsBackToAnOrdinaryBookmarkAndFailsWhenNoneCanBeMade) {
    const std::string path = file("x.txt");
    bookmarks->refuseSecurityScope = true;
    preview(command({{"x", path, false}}));
    EXPECT_EQ(prepared("x").grant.kind(), FileAccessGrantKind::ordinaryBookmark);

    bookmarks->refuseAll = true;
    // Taken after the successful preview above, so the comparison shows that the failed one added
    // nothing to it.
    const std::size_t stored = store->requestCount();
    EXPECT_THROW(preview(command({{"x", path, false}})), FileBookmarkError);
    EXPECT_EQ(store->requestCount(), stored);
}

// A file is identified twice, once when its name is planned and once when it is opened. If another
// file has taken its path in between, going on would rename something the user never saw in the
// preview.
TEST_F(FileRenamePlanner, FileReplacedAfterItsNameWasPlannedFailsTheWholePreview) {
    const std::string first = file("first.txt");
    const std::string second = file("second.txt");
    identityReader->hookPath = second;
    // Runs right after the identity has been read. Removing the file and writing a new one puts a
    // different object at the same path, which a check by path alone would not notice.
    identityReader->after = [&] {
        ::unlink(second.c_str());
        writeFile(second, "replacement");
    };
    try {
        preview(command({{"1", first, false}, {"2", second, false}}));
        ADD_FAILURE() << "planned a replaced file";
    } catch (const FileAccessError& error) {
        EXPECT_EQ(error.kind, FileAccessError::Case::identityChanged);
    }
    // The first file was untouched and could have been prepared, but items are stored for the
    // whole request or not at all.
    EXPECT_EQ(store->requestCount(), 0u);
}

// A redo may bring along the digest of the request it repeats, and the planner then uses that
// instead of its own. The value counts only as 64 lowercase hexadecimal digits; otherwise the
// digest is computed as usual.
TEST_F(FileRenamePlanner, ImposedRedoDigestIsUsedOnlyWhenItIsADigest) {
    const std::string path = file("x.txt");
    const std::string imposed(64, 'c');
    EXPECT_EQ(preview(command({{"x", path, false}}, insertingAtEnd("-x"), JSONObject{{"redo_payload_digest", imposed}}))
                  .request.payloadDigest()
                  .rawValue(),
              imposed);
    // The same length but in capitals, so it is not taken as a digest. It is no error either: the
    // entry stays in the spec and is covered by the computed digest like any other entry.
    const JSONObject upper{{"redo_payload_digest", std::string(64, 'C')}};
    const auto computed = preview(command({{"x", path, false}}, insertingAtEnd("-x"), upper));
    RenameRequestSemanticPayloadV1 payload{"rename-file", std::string(BatchRenameCore::RuleDomainCompatibility::version),
                                           {{"x", renameIdentityText(LinuxFileIdentityReader().identity(path)), "x-x.txt"}},
                                           upper};
    EXPECT_EQ(computed.request.payloadDigest(), FileRenameOperationPlannerV1::digest(payload));
    // The plan refers to its request by this digest, so the two must agree whichever way it was
    // obtained.
    EXPECT_EQ(computed.plan.requestDigest(), computed.request.payloadDigest());
}

// When no grant store is in use the path in the spec is enough, but it has to be absolute and lead
// to an existing folder. All four ways of missing that give one and the same refusal.
TEST_F(FileRenamePlanner, MoveOrCopyWithoutGrantsNeedsAnExistingDestinationFolder) {
    const std::string source = file("x.txt", "body");
    const std::string notAFolder = file("unrelated.txt");
    const auto spec = [](const char* mode, const std::string& path) {
        return JSONObject{{"fileProcessingMode", mode}, {"processingDestinationPath", path}};
    };
    struct Case {
        const char* name;
        JSONObject spec;
    };
    // Blanks in front of a path are not trimmed, since a folder's name may begin with one. The
    // path in the last case therefore does not start with a slash and is taken as relative.
    const std::vector<Case> cases{
        {"Missing", spec("move-to-folder", tmp / "missing")},
        {"AFile", spec("copy-to-folder", notAFolder)},
        {"NoPath", JSONObject{{"fileProcessingMode", "move-to-folder"}}},
        {"LeadingBlanksMakeItRelative", spec("move-to-folder", "  " + tmp.path())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(previewError(command({{"x", source, false}}, insertingAtEnd("-x"), c.spec)),
                  Error::previewStateChanged("processing-destination-required"));
    }
    EXPECT_EQ(store->requestCount(), 0u);
}

// Plans a move into a folder reached through a link, then shows that in-place planning ignores the
// destination altogether.
TEST_F(FileRenamePlanner, TargetsTheDestinationFolderThroughLinksAndReportsItsConflicts) {
    const std::string source = file("x.txt", "body");
    const std::string destination = tmp / "dest";
    makeFolder(destination);
    ASSERT_EQ(::symlink(destination.c_str(), (tmp / "dest-link").c_str()), 0);
    // Occupies the very name the rule will produce for x.txt.
    writeFile(destination + "/x-x.txt", "occupant");

    const JSONObject move{{"fileProcessingMode", "move-to-folder"},
                          {"processingDestinationPath", tmp / "dest-link"},
                          {"conflictPolicy", "automatic-rename"}};
    // Even with automatic renaming chosen, the preview reports the conflict and keeps the planned
    // name. It only hands the policy on in the prepared item, and no substitute name is picked
    // here.
    const auto moved = preview(command({{"x", source, false}}, insertingAtEnd("-x"), move));
    const auto item = moved.plan.items()[0];
    EXPECT_EQ(field(item, "conflict"), "target-occupied");
    EXPECT_EQ(field(item, "transfer_mode"), "same-volume-atomic");
    // The target path leads through the real folder, not through the link, so changing the link
    // later does not redirect the move.
    EXPECT_EQ(prepared("x").targetURL, destination + "/x-x.txt");
    EXPECT_EQ(prepared("x").processingMode, FileProcessingModeV1::moveToFolder);
    EXPECT_EQ(prepared("x").processingConflictPolicy, FileProcessingConflictPolicyV1::automaticRename);
    EXPECT_EQ(Testing::readFile(destination + "/x-x.txt"), "occupant");

    // An unknown mode is in place, and in place never leaves the file's folder, whatever
    // destination the operation spec names.
    preview(command({{"x", source, false}}, insertingAtEnd("-x"),
                    JSONObject{{"fileProcessingMode", "teleport"}, {"processingDestinationPath", destination}}));
    EXPECT_EQ(prepared("x").processingMode, FileProcessingModeV1::inPlace);
    EXPECT_EQ(prepared("x").processingConflictPolicy, FileProcessingConflictPolicyV1::noOverwrite);
    EXPECT_EQ(prepared("x").targetURL, root + "/x-x.txt");
}

// Once a grant store is passed in, a destination must be named by a grant ID registered there. A
// plain path and an unknown ID are refused alike.
TEST_F(FileRenamePlanner, DestinationGrantStoreDecidesTheDestination) {
    const std::string source = file("x.txt", "body");
    const std::string destination = tmp / "dest";
    makeFolder(destination);
    auto grants = std::make_shared<InMemoryProcessingDestinationGrantStoreV1>();
    // Registration may decline and then returns nothing, so the ID is checked before it is used.
    const std::optional<std::string> grantID = grants->registerDestination(destination);
    ASSERT_TRUE(grantID);

    // A path alone is not enough when grants are in use.
    EXPECT_EQ(previewError(command({{"x", source, false}}, insertingAtEnd("-x"),
                                   JSONObject{{"fileProcessingMode", "copy-to-folder"}, {"processingDestinationPath", destination}}),
                           grants),
              Error::previewStateChanged("processing-destination-authorization-required"));
    EXPECT_EQ(previewError(command({{"x", source, false}}, insertingAtEnd("-x"),
                                   JSONObject{{"fileProcessingMode", "copy-to-folder"},
                                              {"processingDestinationGrantID", "unknown"}}),
                           grants),
              Error::previewStateChanged("processing-destination-authorization-required"));

    // Blanks and a line break around the ID are trimmed, unlike those around a path, which may be
    // part of a folder's name.
    const auto copied = preview(command({{"x", source, false}}, insertingAtEnd("-x"),
                                        JSONObject{{"fileProcessingMode", "copy-to-folder"},
                                                   {"processingDestinationGrantID", "  " + *grantID + "\n"}}),
                                grants);
    EXPECT_EQ(field(copied.plan.items()[0], "transfer_mode"), "same-volume-atomic");
    EXPECT_EQ(prepared("x").targetURL, destination + "/x-x.txt");
    // The destination's grant is kept in the prepared item, so whoever carries out the copy has it
    // at hand without going back to the store.
    ASSERT_TRUE(prepared("x").destinationGrant);
    EXPECT_EQ(prepared("x").destinationGrant->id().lowercaseString(), *grantID);
}

// A rename within a volume is one atomic step, but across volumes the data has to be copied. For a
// copy the plan says so through its transfer mode; for a move the whole preview is refused.
TEST_F(FileRenamePlanner, CopyToAnotherVolumeVerifiesAndMoveToAnotherVolumeIsRefused) {
    LQ_REQUIRE_ROOT("mounting tmpfs needs root");
    const std::string mount = tmp / "other";
    makeFolder(mount);
    // A mounted tmpfs is a volume of its own, so source and destination differ in volume although
    // both lie under the same temporary folder.
    LQ_REQUIRE_DONE(tmp.mountTmpfs(mount));
    const std::string source = file("x.txt", "body");

    const auto copied = preview(command({{"x", source, false}}, insertingAtEnd("-x"),
                                        JSONObject{{"fileProcessingMode", "copy-to-folder"}, {"processingDestinationPath", mount}}));
    EXPECT_EQ(field(copied.plan.items()[0], "transfer_mode"), "cross-volume-copy-verify-commit");
    EXPECT_EQ(field(copied.plan.items()[0], "volume_id"), LinuxFileIdentityReader().identity(mount).volume->rawValue());
    // The prepared item records the destination's volume, not the source's, in line with the
    // volume_id in the plan.
    EXPECT_EQ(prepared("x").targetVolumeIdentity, *LinuxFileIdentityReader().identity(mount).volume);

    const std::size_t stored = store->requestCount();
    EXPECT_EQ(previewError(command({{"x", source, false}}, insertingAtEnd("-x"),
                                   JSONObject{{"fileProcessingMode", "move-to-folder"}, {"processingDestinationPath", mount}})),
              Error::fileMoveAcrossVolumesUnsupported());
    EXPECT_EQ(store->requestCount(), stored);
}

// A preview reads each target folder once for all its items; the next preview of the same
// planner reads it again, so a folder changed in between is judged as it is now.
TEST_F(FileRenamePlanner, EachPreviewJudgesItsTargetFoldersAsTheyAreNow) {
    const std::string source = file("x.txt", "body");
    // One planner for all previews of this test. Building a new one each time, as the fixture's
    // preview does, would hide a folder reading carried over from an earlier preview.
    FileRenameOperationPlannerV1 reused = planner();
    // Does the work of previewError, but on the planner held here; previewError would build
    // another.
    const auto errorOf = [&](const AppOperationPreviewCommandV1& c) {
        try {
            reused.makePreview(c, UUID::random());
        } catch (const Error& error) {
            return error;
        }
        ADD_FAILURE() << "the preview succeeded";
        return Error::runtimeNotConfigured();
    };

    EXPECT_NO_THROW(reused.makePreview(command({{"x", source, false}}), UUID::random()));
    // Describes a directory whose volume is unknown. The first preview went through with the
    // folder's real identity, so only a fresh look at the folder can turn up this answer.
    StableFileIdentity volumeless;
    volumeless.kind = FileObjectKind::directory;
    identityReader->answer(root, volumeless);
    // The file itself is unchanged; the refusal comes from its target folder, yet it names the
    // item that was to be placed there.
    EXPECT_EQ(errorOf(command({{"x", source, false}})), Error::targetVolumeUnverifiable("x"));

    // The destination folder replaced by another volume at the same path: a move there is refused.
    LQ_REQUIRE_ROOT("mounting tmpfs needs root");
    const std::string destination = tmp / "dest";
    makeFolder(destination);
    // The same command is used before and after the mount, so whatever changes in the outcome is
    // due to the folder alone.
    const auto moving = command({{"x", source, false}}, insertingAtEnd("-x"),
                                JSONObject{{"fileProcessingMode", "move-to-folder"}, {"processingDestinationPath", destination}});
    const auto moved = reused.makePreview(moving, UUID::random());
    EXPECT_EQ(field(moved.plan.items()[0], "transfer_mode"), "same-volume-atomic");
    // The path stays the same while the folder behind it now belongs to another volume. A planner
    // that kept its earlier reading would still call this a move within one volume.
    LQ_REQUIRE_DONE(tmp.mountTmpfs(destination));
    EXPECT_EQ(errorOf(moving), Error::fileMoveAcrossVolumesUnsupported());
}

// Files listed through a link to their folder are granted, opened and targeted at their real
// path, however many share the folder.
TEST_F(FileRenamePlanner, FilesListedThroughALinkedFolderArePlannedAtTheirRealPaths) {
    // These are the real paths, and the ones the prepared items are expected to carry.
    const std::string a = file("a.txt", "a");
    const std::string b = file("b.txt", "b");
    ASSERT_EQ(::symlink(root.c_str(), (tmp / "via").c_str()), 0);
    // Both files share one linked parent folder. Two of them are needed to show that the second is
    // resolved as correctly as the first.
    const auto projection = preview(command({{"a", tmp / "via/a.txt", false}, {"b", tmp / "via/b.txt", false}}));
    ASSERT_EQ(projection.plan.items().size(), 2u);
    EXPECT_EQ(prepared("a").sourceURL, a);
    EXPECT_EQ(prepared("b").sourceURL, b);
    // Resolves the stored bookmark with the real implementation, so the path inside the grant is
    // checked and not just the one written beside it.
    EXPECT_EQ(LinuxFileBookmarks().resolveBookmarkData(prepared("b").grant.bookmarkData(), BookmarkResolutionOption::withoutUI).url, b);
    EXPECT_EQ(prepared("b").targetURL, root + "/b-x.txt");
}

// Both helpers return nothing for a value they cannot use and leave it to the caller to decide
// whether that is an error.
TEST(FileRenameProcessingDestination, ReadsOnlyUsableStrings) {
    TemporaryFolder tmp;
    makeFolder(tmp / "real");
    ASSERT_EQ(::symlink((tmp / "real").c_str(), (tmp / "link").c_str()), 0);
    const auto destination = [](JSONValue value) {
        return FileRenameOperationPlannerV1::processingDestination(JSONObject{{"processingDestinationPath", std::move(value)}},
                                                                 Infrastructure::LinuxFileSystemCalls::shared());
    };
    EXPECT_EQ(destination(tmp / "link"), tmp / "real");
    // The parts sub and .. cancel out and the slash at the end goes, although sub does not exist
    // in the folder.
    EXPECT_EQ(destination(tmp / "link/sub/../"), tmp / "real");
    // The part that exists is resolved through the link and the missing rest is appended as
    // written. Whether the folder is really there is judged elsewhere, which is why a missing
    // destination is a refusal of the preview and not of this helper.
    EXPECT_EQ(destination(tmp / "link/missing"), tmp / "real/missing");
    EXPECT_EQ(destination(" \t\n"), std::nullopt);
    // A relative path would depend on the directory the process happens to run in, so it is not
    // accepted.
    EXPECT_EQ(destination("relative/folder"), std::nullopt);
    EXPECT_EQ(destination(std::int64_t{3}), std::nullopt);
    // A command without any spec is treated like one that names no destination.
    EXPECT_EQ(FileRenameOperationPlannerV1::processingDestination(std::nullopt, Infrastructure::LinuxFileSystemCalls::shared()), std::nullopt);

    const auto grantID = [](JSONValue value) {
        return FileRenameOperationPlannerV1::processingDestinationGrantID(JSONObject{{"processingDestinationGrantID", std::move(value)}});
    };
    EXPECT_EQ(grantID("\xE3\x80\x80 abc\n"), "abc"); // ideographic space trimmed too
    EXPECT_EQ(grantID(" \n"), std::nullopt);
    EXPECT_EQ(grantID(true), std::nullopt);
}


// MARK: - A long list, planned on several threads

TEST(RenamePlanningInParallel, CallsEveryIndexOnceAndRethrowsTheFailureOfTheLowestIndex) {
    constexpr std::size_t count = 5000;
    // One counter per index, made in place because atomics can be neither copied nor moved. They
    // have to be atomic: if an index were handed out twice, two threads would write to the same
    // counter.
    std::vector<std::atomic<int>> calls(count);
    RenamePlanningSupport::forEachIndexInParallel(count, [&](std::size_t i) { calls[i].fetch_add(1); });
    // The counters can be read at once, since the call returns only when all indexes are done. A
    // value of 0 would be an index left out, 2 one handed out twice.
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(calls[i].load(), 1) << i;

    // Two failures far apart: whichever thread meets its failure first, the caller hears the one
    // that comes first in the list.
    for (int round = 0; round < 20; ++round) {
        // Which thread fails first changes from run to run, so the check is repeated to give a
        // wrong order several chances to show.
        try {
            RenamePlanningSupport::forEachIndexInParallel(count, [](std::size_t i) {
                // The message is the index itself, so the text that comes back tells which of the
                // two failures was chosen.
                if (i == 4000 || i == 1200) throw std::runtime_error(std::to_string(i));
            });
            FAIL() << "no failure came back";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "1200");
        }
    }
}

TEST_F(FileRenamePlanner, ALongListIsPlannedAcrossThreadsWithEveryCheckOfEachOfItsItems) {
    // Long enough to be shared out among threads.
    constexpr int count = 1500;
    // Guards the purpose of the test: should the threshold be raised above 1500, the list would be
    // planned on one thread and the checks below would say nothing about the parallel path.
    ASSERT_GE(static_cast<std::size_t>(count), RenamePlanningSupport::parallelPlanningItemThreshold);
    std::vector<AppOperationSourceCandidateV1> sources;
    for (int i = 0; i < count; ++i) {
        const std::string name = "f" + std::to_string(i);
        // Each file holds its own name as content. All digests differ, so a result stored under
        // the wrong item would be noticed.
        sources.push_back({name, file(name + ".txt", name), false});
    }
    // Three targets already taken, one of them at each end.
    const std::set<std::string> taken{"f0", "f777", "f1499"};
    // Made before the preview, at the very name the rule gives: f0-x.txt stands in the way of
    // f0.txt.
    for (const auto& name : taken) file(name + "-x.txt", "someone else");

    const auto projection = preview(command(sources));
    ASSERT_EQ(projection.plan.items().size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Taken by position and not looked up by ID, so items that finish out of order on the
        // threads must still be put back in list order.
        const auto& item = projection.plan.items()[static_cast<std::size_t>(i)];
        const std::string name = "f" + std::to_string(i);
        // In list order, each item checked against its own target and hashed from its own content.
        ASSERT_EQ(item.itemID(), name);
        EXPECT_EQ(field(item, "conflict"), taken.contains(name) ? "target-occupied" : "none") << name;
        EXPECT_EQ(item.eligibility(),
                  taken.contains(name) ? PlanItemEligibilityV1::warning : PlanItemEligibilityV1::eligible) << name;
        EXPECT_EQ(prepared(name).expectedContentDigest, DigestV1::sha256(name)) << name;
        EXPECT_EQ(prepared(name).targetURL, root + "/" + name + "-x.txt") << name;
    }
    // The 1500 items make up a single request in the store.
    EXPECT_EQ(store->requestCount(), 1u);

    // A file replaced after its name was planned still fails the whole preview, and nothing is kept:
    // here right after its identity is read on a worker, while the other workers read theirs, so
    // the replacement is in place before any item is granted and opened.
    const std::string replaced = root + "/f1100.txt";
    // Item 1100 lies well inside the list, with items before and after it that are in good order.
    identityReader->hookPath = replaced;
    identityReader->after = [&] {
        ::unlink(replaced.c_str());
        writeFile(replaced, "replacement");
    };
    try {
        preview(command(sources));
        ADD_FAILURE() << "planned a replaced file";
    } catch (const FileAccessError& error) {
        EXPECT_EQ(error.kind, FileAccessError::Case::identityChanged);
    }
    // Still the one request from the first preview, although most items of the second had nothing
    // wrong with them.
    EXPECT_EQ(store->requestCount(), 1u);
}

// A long list's files are read on several threads, its names worked out in list order: of two
// failing items the first in the list is the one reported, whichever check it fails (its name,
// or what it is on disk), as when each item was looked at in turn.
TEST_F(FileRenamePlanner, ALongListReportsTheFailureOfItsFirstFailingItem) {
    constexpr int count = 1200;
    ASSERT_GE(static_cast<std::size_t>(count), RenamePlanningSupport::parallelPlanningItemThreshold);
    // One item with a bad name and one marked as a folder, at chosen places in the list. The
    // expected error always belongs to the smaller of the two indexes.
    struct Case {
        const char* name;
        int badName;   // an empty explicit name
        int notAFile;  // listed as a folder
        Error expected;
    };
    // The first two rows swap the positions, so neither kind of failure can win merely by being
    // checked earlier. The third puts both side by side at the end of the list, where the good
    // items before them are no help.
    for (const Case& row : {Case{"a name before a folder", 70, 1100, Error::invalidTargetName("f70")},
                            Case{"a folder before a name", 1100, 70, Error::sourceIsNotARegularFile("f70")},
                            Case{"both at the end", 1199, 1198, Error::sourceIsNotARegularFile("f1198")}}) {
        SCOPED_TRACE(row.name);
        std::vector<AppOperationSourceCandidateV1> sources;
        for (int i = 0; i < count; ++i) {
            const std::string name = "f" + std::to_string(i);
            // The third value marks the item as a folder. The file on disk is an ordinary one, so
            // the mark alone causes the refusal.
            sources.push_back({name, root + "/" + name + ".txt", i == row.notAFile});
            // The rounds share the same 1200 files; only the first round has to write them.
            if (!std::filesystem::exists(root + "/" + name + ".txt")) file(name + ".txt", name);
        }
        const std::string bad = "f" + std::to_string(row.badName);
        // An empty explicit name is still an explicit name: it is refused and not replaced by what
        // the rule would give.
        EXPECT_EQ(previewError(command(sources, insertingAtEnd("-x"), std::nullopt, {{bad, ""}})), row.expected);
    }
}

} // namespace
} // namespace LQBatchRename
