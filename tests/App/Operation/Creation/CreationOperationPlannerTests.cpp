/*
 * Tests the planner that turns a create command into a preview: a plan, its request, the names to
 * show, and entries kept in a store for later execution. The fixture makes a real temporary
 * folder, builds planners on demand and shares one store between them, so tests can check both the
 * returned projection and what was stored under the request ID. Volume case sensitivity and file
 * system calls can be replaced to reach name folding and I/O failures. The tests also pin that a
 * preview creates nothing on disk and that a refused one leaves no entry behind.
 */
#include "App/Operation/Creation/CreationOperationPlannerV1.h"

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Creation/CreationPreparedPlanStoreV1.h"
#include "App/Operation/Creation/FoundationCreationEffectV1.h"
#include "App/Operation/Creation/CreationTestSupport.h"
#include "Features/Creation/CreationDraftAdapterV1.h"
#include "Features/Creation/CreationPlanErrorV1.h"
#include "Infrastructure/FileAccess/FileAccessCoordinator.h"
#include "support/FaultLoop.h"
#include "support/FakeFileSystemCalls.h"
#include "support/FakeVolumeCapabilityProbe.h"
#include "Packages/Support/SHA256.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RecordingRenameDiagnosticReceiverV1.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <map>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using ::LQBatchRename::TestSupport::forEachFailingCall;

using namespace CreationTesting;
using namespace BatchRenameCore;
using Error = AppOperationRuntimeErrorV1;
using Infrastructure::FileAccessCoordinator;
using Infrastructure::Testing::FakeFileSystemCalls;
using Infrastructure::Testing::FakeVolumeCapabilityProbe;

// Wraps plain strings in a JSON array, the form in which the spec carries importedNames.
JSONArray strings(const std::vector<std::string>& values) {
    JSONArray out;
    for (const auto& value : values) out.emplace_back(value);
    return out;
}

class CreationOperationPlanner : public ::testing::Test {
protected:
    // The body runs after the members are initialised, so temp exists and chosen already holds its
    // path when the folder is made.
    CreationOperationPlanner() { makeFolder(chosen); }

    // Returns a new planner on each call, but all of them write to the fixture's store, so state
    // carried between two previews can only be in that store. Without caseSensitive the standard
    // volume probe stays in place and the result depends on the real volume; tests about case
    // folding must therefore pass a value. The calls object stays owned by the caller.
    CreationOperationPlannerV1 planner(std::optional<bool> caseSensitive = std::nullopt,
                                       Infrastructure::FileSystemCalling* calls = nullptr) {
        auto environment = CreationOperationPlannerV1::Environment::standard(calls ? *calls : Infrastructure::LinuxFileSystemCalls::shared());
        if (caseSensitive) {
            // Starts from a complete fake answer and overrides one field, so the rest of the
            // volume description is the same whichever case rule a test asks for.
            auto answer = FakeVolumeCapabilityProbe::caseInsensitive();
            answer.isCaseSensitive = *caseSensitive;
            environment.volumeProbe = std::make_shared<FakeVolumeCapabilityProbe>(answer);
        }
        return CreationOperationPlannerV1(store, effect, diagnostics, FileAccessCoordinator::linuxAdapters(diagnostics),
                                          environment);
    }

    // Builds a command with one source, the chosen folder flagged as a directory. Tests alter the
    // returned copy to make the invalid variants. An absent spec leaves the planner to its
    // defaults.
    AppOperationPreviewCommandV1 command(AppOperationFamilyV1 family, std::optional<JSONObject> spec = std::nullopt) {
        AppOperationPreviewCommandV1 c;
        c.family = family;
        c.sources.push_back({"chosen", chosen, true});
        c.operationSpec = std::move(spec);
        return c;
    }

    // Final names in plan order.
    static std::vector<std::string> names(const AppOperationPreviewProjectionV1& projection) {
        std::vector<std::string> out;
        // The order comes from the plan's items, and the map is only used for lookup. at() throws
        // if an item has no preview name, so a gap between plan and names fails the test.
        for (const auto& item : projection.plan.items()) out.push_back(projection.previewNamesByItemID.at(item.itemID()));
        return out;
    }

    // Gives "<absent>" for a missing key, which keeps a field that was never written apart from
    // one written as an empty string.
    static std::string field(const BatchPlanItemV1& item, const std::string& key) {
        const BatchRenameCore::JSONObject fields = item.additionalFields();
        const auto found = fields.find(key);
        return found == fields.end() ? "<absent>" : found->second.asString();
    }

    TemporaryFolder temp;
    // Declared after temp because its path is built from it. The later members depend on order
    // too: diagnostics needs receiver, and effect needs diagnostics.
    const std::string chosen = temp / "chosen";
    std::shared_ptr<RecordingRenameDiagnosticReceiverV1> receiver = std::make_shared<RecordingRenameDiagnosticReceiverV1>();
    RenameDiagnosticsV1 diagnostics{receiver};
    std::shared_ptr<CreationPreparedPlanStoreV1> store = std::make_shared<CreationPreparedPlanStoreV1>();
    std::shared_ptr<FoundationCreationEffectV1> effect = std::make_shared<FoundationCreationEffectV1>(diagnostics, Infrastructure::LinuxFileSystemCalls::shared());
    const UUID requestID = UUID::random();
};

TEST_F(CreationOperationPlanner, WithoutASpecPlansOneItemOfTheFamilysKindAndProjectsWhatExecutionNeeds) {
    const auto folders = planner().makePreview(command(AppOperationFamilyV1::createFolders), requestID);
    EXPECT_EQ(names(folders), (std::vector<std::string>{"新建文件夹1"}));
    // Uses a second request ID so that this preview doesn't replace the folder preview, whose
    // stored entry is examined further down.
    const auto files = planner().makePreview(command(AppOperationFamilyV1::createFiles), UUID::random());
    EXPECT_EQ(names(files), (std::vector<std::string>{"新建文件1.txt"}));

    const OperationRequestV1& request = folders.request;
    EXPECT_EQ(request.operation(), "create");
    EXPECT_EQ(request.mode(), OperationModeV1::preview);
    ASSERT_EQ(request.selectionGrantIDs().size(), 1u);
    const std::string grantID = request.selectionGrantIDs().front();
    // Checks the digest against the request returned with the plan, so the two must agree as a
    // pair.
    EXPECT_NO_THROW(BatchPlanDigestV1::verify(folders.plan, request));
    const auto& item = folders.plan.items().front();
    EXPECT_EQ(item.itemID(), "item-1");
    EXPECT_EQ(item.eligibility(), PlanItemEligibilityV1::eligible);
    EXPECT_EQ(field(item, "source_reference"), "source:" + grantID);
    EXPECT_EQ(field(item, "target_reference"), "create:item-1");
    EXPECT_EQ(field(item, "final_target_reference"), "create-final:item-1");
    EXPECT_EQ(field(item, "creation_kind"), "directory");
    EXPECT_EQ(field(item, "creation_name"), "新建文件夹1");
    EXPECT_EQ(field(item, "creation_preflight_failure"), "<absent>");
    // Only the length is pinned here, not the value.
    EXPECT_EQ(field(item, "volume_id").size(), 64u);

    // The stored entry must agree with the projection: same final name, same grant ID as the
    // request, and the chosen folder as its target.
    const auto entry = store->item(requestID, "item-1");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->planItem().finalName, "新建文件夹1");
    EXPECT_EQ(entry->planItem().targetGrantID, grantID);
    EXPECT_EQ(entry->planItem().writePolicy, CreationWritePolicyV1::noOverwrite);
    EXPECT_EQ(entry->target().url, chosen);
    EXPECT_EQ(store->requestCount(), 2u);
    EXPECT_TRUE(entriesOf(chosen).empty()) << "a preview creates nothing";
}

TEST_F(CreationOperationPlanner, RepeatedAndOccupiedNamesGetNumberedSuffixesUnderNFCAndCaseFolding) {
    // This file is on disk before planning, so its name is occupied for every preview in the test.
    writeFile(chosen + "/Report.txt", "there");
    const std::string composed = "R\xC3\xA9sum\xC3\xA9.txt";      // Résumé.txt
    const std::string decomposed = "Re\xCC\x81sume\xCC\x81.txt"; // the same, decomposed
    JSONObject spec{{"conflictPolicy", "automatic-rename"},
                    {"importedNames", strings({"report.txt", "Report.txt", composed, decomposed, "a.txt", "A.TXT"})}};

    // With case folded, report.txt meets Report.txt on disk and becomes report(1).txt. The next
    // name, Report.txt, meets the same file and then the (1) just given out, so it gets (2). The
    // decomposed Résumé equals the composed one after normalisation and takes (1), but keeps its
    // own decomposed bytes. A.TXT follows a.txt and becomes A(1).TXT.
    const auto folding = planner(false).makePreview(command(AppOperationFamilyV1::createFiles, spec), requestID);
    EXPECT_EQ(names(folding), (std::vector<std::string>{"report(1).txt", "Report(2).txt", composed,
                                                         "Re\xCC\x81sume\xCC\x81(1).txt", "a.txt", "A(1).TXT"}));

    // With exact case, report.txt is free and only Report.txt is occupied, so that one gets (1).
    // a.txt and A.TXT no longer clash. The two forms of Résumé still do, so normalisation applies
    // whatever the case rule.
    const auto exact = planner(true).makePreview(command(AppOperationFamilyV1::createFiles, spec), UUID::random());
    EXPECT_EQ(names(exact), (std::vector<std::string>{"report.txt", "Report(1).txt", composed,
                                                       "Re\xCC\x81sume\xCC\x81(1).txt", "a.txt", "A.TXT"}));

    // Under this policy the planner adds no suffixes: occupied and repeated names come back as
    // they were given, and all six items stay in the plan.
    spec["conflictPolicy"] = "no-overwrite";
    const auto kept = planner(false).makePreview(command(AppOperationFamilyV1::createFiles, spec), UUID::random());
    EXPECT_EQ(names(kept), (std::vector<std::string>{"report.txt", "Report.txt", composed, decomposed, "a.txt", "A.TXT"}));
}

TEST_F(CreationOperationPlanner, ReadsTheSpecLeniently) {
    struct Row {
        const char* name;
        AppOperationFamilyV1 family;
        JSONObject spec;
        std::vector<std::string> expected;
    };
    // Each row pairs a spec with the names it must yield. A width of 2 pads the sequence number,
    // giving F01 to F03. Values of the wrong type or spelling are passed over without an error: a
    // text "3" leaves the count at one, and upper-case "DOCX" isn't recognised as a kind. A
    // recognised kind beats the family, so "docx" under createFolders yields a file name. One
    // non-string among the imported names discards the whole list, while a valid list of two beats
    // a count of five.
    const std::vector<Row> rows{
        {"CountAsIntegerAndPattern", AppOperationFamilyV1::createFolders,
         {{"count", std::int64_t{3}}, {"namingPattern", "F{序号}"}, {"sequenceWidth", std::int64_t{2}}},
         {"F01", "F02", "F03"}},
        {"CountAsTextIsIgnored", AppOperationFamilyV1::createFolders, {{"count", "3"}}, {"新建文件夹1"}},
        {"UnknownKindFallsBackToTheFamily", AppOperationFamilyV1::createFiles, {{"kind", "DOCX"}}, {"新建文件1.txt"}},
        {"DocxKeepsTheDefaultPatternAndAddsItsExtension", AppOperationFamilyV1::createFolders, {{"kind", "docx"}},
         {"新建文件1.txt.docx"}},
        {"MixedImportedNamesMeanPatternMode", AppOperationFamilyV1::createFiles,
         {{"importedNames", JSONArray{JSONValue("x.txt"), JSONValue(std::int64_t{1})}}}, {"新建文件1.txt"}},
        {"ImportedNamesWinOverCount", AppOperationFamilyV1::createFiles,
         {{"importedNames", strings({"x.txt", "y.txt"})}, {"count", std::int64_t{5}}}, {"x.txt", "y.txt"}},
    };
    for (const auto& row : rows) {
        // A random request ID gives each row its own entry, so no row replaces another's.
        const auto projection = planner().makePreview(command(row.family, row.spec), UUID::random());
        EXPECT_EQ(names(projection), row.expected) << row.name;
    }
}

TEST_F(CreationOperationPlanner, ItemsThatCannotBeCreatedStayInThePlanWithTheirCode) {
    // 86 CJK characters: 90 UTF-16 units with the extension, but 262 bytes, too long for Linux.
    std::string tooLong;
    // Each character takes three bytes in UTF-8, so the loop makes 258 bytes and ".pdf" brings the
    // name to 262, above the 255 bytes Linux allows for one name.
    for (int i = 0; i < 86; ++i) tooLong += "\xE6\x96\x87"; // 文
    JSONObject spec{{"kind", "pdf"}, {"importedNames", strings({"a.pdf", tooLong + ".pdf", ".hidden.pdf"})}};
    const auto projection = planner().makePreview(command(AppOperationFamilyV1::createFiles, spec), requestID);
    std::vector<std::string> codes;
    for (const auto& item : projection.plan.items()) codes.push_back(field(item, "creation_preflight_failure"));
    // a.pdf has a usable name but the spec gives no template for a pdf. The other two fail on the
    // name itself, one by its length and one by its leading dot. No exception is thrown: the codes
    // travel with the items, in plan order.
    EXPECT_EQ(codes, (std::vector<std::string>{"template-required", "invalid-name", "invalid-name"}));
    EXPECT_EQ(names(projection)[0], "a.pdf");
}

// One destination and whether the planner must take it. The name becomes the suffix of the
// generated test, so it must be unique and made of letters, digits or underscores.
struct DestinationCase {
    const char* name;
    std::string destination; // below the temporary folder
    bool accepted;
};

class CreationOperationPlannerDestination : public CreationOperationPlanner,
                                            public ::testing::WithParamInterface<DestinationCase> {};

// One body serves both outcomes. If makePreview returns, the case must be an accepted one; if it
// throws, it must be a refused one. A wrong decision in either direction therefore fails.
TEST_P(CreationOperationPlannerDestination, IsTheChosenFolderOrOneFolderDirectlyInside) {
    makeFolder(chosen + "/child");
    // The name is taken in the child only. A suffix thus proves that the destination's own listing
    // was read, and "taken" unchanged in the other accepted cases proves that the child's wasn't.
    writeFile(chosen + "/child/taken", "x");
    makeFolder(temp / "sibling");
    JSONObject spec{{"creationDestinationPath", temp / GetParam().destination}, {"importedNames", strings({"taken"})},
                    {"conflictPolicy", "automatic-rename"}};
    try {
        const auto projection = planner().makePreview(command(AppOperationFamilyV1::createFolders, spec), requestID);
        EXPECT_TRUE(GetParam().accepted);
        const bool inChild = GetParam().destination == "chosen/child";
        EXPECT_EQ(store->item(requestID, "item-1")->planItem().destinationPath, temp / GetParam().destination);
        EXPECT_EQ(names(projection).front(), inChild ? "taken(1)" : "taken");
    } catch (const Error& error) {
        EXPECT_FALSE(GetParam().accepted);
        EXPECT_EQ(error.kind, Error::Case::creationTargetInvalidKind);
        EXPECT_EQ(store->requestCount(), 0u);
    }
    // Matters most for the NewChild case, where a folder that doesn't exist yet is accepted as
    // destination and must still not exist after the preview.
    EXPECT_FALSE(Infrastructure::Testing::exists(chosen + "/new")) << "a preview creates no folder";
}

INSTANTIATE_TEST_SUITE_P(Table, CreationOperationPlannerDestination,
                         ::testing::Values(DestinationCase{"Chosen", "chosen", true},
                                           DestinationCase{"ExistingChild", "chosen/child", true},
                                           DestinationCase{"NewChild", "chosen/new", true},
                                           DestinationCase{"Grandchild", "chosen/child/deeper", false},
                                           DestinationCase{"Sibling", "sibling", false},
                                           DestinationCase{"Parent", ".", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CreationOperationPlanner, RefusesAChosenItemThatIsNoFolderOrALinkAndADestinationThatIsALink) {
    // Returns the error the planner refused with, or nullopt if it made a plan, so each case below
    // is a single comparison. Exceptions of other types aren't caught and fail the test.
    const auto refusal = [&](AppOperationPreviewCommandV1 c) -> std::optional<Error> {
        try {
            planner().makePreview(c, requestID);
        } catch (const Error& error) {
            return error;
        }
        return std::nullopt;
    };
    auto notAFolder = command(AppOperationFamilyV1::createFiles);
    // Only the flag in the command changes; the path still leads to a real folder. The refusal
    // must come from the flag.
    notAFolder.sources.front().isDirectory = false;
    EXPECT_EQ(refusal(notAFolder), Error::invalidTargetName("creation-target-required"));

    ASSERT_EQ(::symlink(chosen.c_str(), (temp / "link").c_str()), 0);
    auto link = command(AppOperationFamilyV1::createFiles);
    // Only the URL is replaced, so the error still names "chosen", the first value of the source,
    // and not the link.
    link.sources.front().sourceURL = temp / "link";
    EXPECT_EQ(refusal(link), Error::creationTargetInvalidKind("chosen"));

    makeFolder(temp / "elsewhere");
    ASSERT_EQ(::symlink((temp / "elsewhere").c_str(), (chosen + "/child").c_str()), 0);
    // The link resolves outside the chosen folder, so the destination rule refuses it first.
    EXPECT_EQ(refusal(command(AppOperationFamilyV1::createFiles, JSONObject{{"creationDestinationPath", chosen + "/child"}})),
              Error::creationTargetInvalidKind("chosen"));
    // The attributes family is not one this planner serves, so it is refused by family although
    // the chosen folder is valid.
    EXPECT_EQ(refusal(command(AppOperationFamilyV1::attributes)), Error::operationFamilyUnavailable(AppOperationFamilyV1::attributes));
    EXPECT_EQ(store->requestCount(), 0u);
}

TEST_F(CreationOperationPlanner, DraftAndPlannerRefusalsPassThroughAndStoreNothing) {
    try {
        // The limit is inclusive: 10,001 items are refused here, and the 10,000 further down are
        // planned. The draft's own exception type must reach the caller without being wrapped in a
        // runtime error.
        planner().makePreview(command(AppOperationFamilyV1::createFolders, JSONObject{{"count", std::int64_t{10'001}}}), requestID);
        ADD_FAILURE() << "planned";
    } catch (const CreationDraftErrorV1& error) {
        EXPECT_EQ(error.kind, CreationDraftErrorV1::Case::invalidCount);
    }
    EXPECT_NO_THROW(planner().makePreview(
        command(AppOperationFamilyV1::createFolders, JSONObject{{"count", std::int64_t{10'000}}}), requestID));
    EXPECT_EQ(store->requestCount(), 1u);
}

TEST_F(CreationOperationPlanner, ReadsATemplateOnceAndPinsItsDigest) {
    const std::string bytes = std::string("%PDF-1.7\n") + std::string(100'000, 'x');
    writeFile(temp / "template.pdf", bytes);
    // The blanks and line break around the path must be trimmed, or the template file wouldn't be
    // found.
    JSONObject spec{{"kind", "pdf"}, {"count", std::int64_t{3}}, {"namingPattern", "p{序号}.pdf"},
                    {"templatePath", "  " + (temp / "template.pdf") + "\n"}};
    planner().makePreview(command(AppOperationFamilyV1::createFiles, spec), requestID);

    const auto first = store->item(requestID, "item-1");
    const auto third = store->item(requestID, "item-3");
    ASSERT_TRUE(first && third && first->templatePayload() && third->templatePayload());
    EXPECT_EQ(first->templatePayload()->referenceID, "creation-template");
    EXPECT_EQ(first->templatePayload()->contentDigest.rawValue(), sha256Hex(bytes));
    EXPECT_EQ(first->templatePayload()->bytes.view(), bytes);
    // Shared storage shows that the items hold one buffer between them instead of a copy of the
    // template each.
    EXPECT_TRUE(first->templatePayload()->bytes.sharesStorageWith(third->templatePayload()->bytes));
    EXPECT_EQ(third->planItem().contentPolicy.templateReference->expectedContentDigest.rawValue(), sha256Hex(bytes));

    // The loader matches on the reference ID: a digest of unrelated text still loads, while the
    // right digest under another ID is refused.
    PreparedCreationTemplateLoaderV1 loader(first->templatePayload());
    EXPECT_NO_THROW(loader.loadAuthorizedTemplate({"creation-template", DigestV1::sha256("anything")}));
    EXPECT_THROW(loader.loadAuthorizedTemplate({"other", DigestV1::sha256(bytes)}), CreationEffectErrorV1);

    // Blank is no template; a template above the limit is refused.
    spec["templatePath"] = " \t";
    // With a naming pattern, a pdf without a template is refused as a whole draft. With imported
    // names, as in the test of items that cannot be created, the plan is made and the item carries
    // the code template-required.
    EXPECT_THROW(planner().makePreview(command(AppOperationFamilyV1::createFiles, spec), UUID::random()), CreationDraftErrorV1);
    // A directory has no content, so the result is empty even though the path leads to a readable
    // file.
    EXPECT_FALSE(CreationOperationPlannerV1::loadAuthorizedTemplate(JSONObject{{"templatePath", temp / "template.pdf"}},
                                                                    CreationOutputKindV1::directory,
                                                                    CreationOperationPlannerV1::defaultTemplateSizeLimit, Infrastructure::LinuxFileSystemCalls::shared()));
    try {
        // The limit is set one byte below the file's size, the smallest excess that must be
        // refused.
        CreationOperationPlannerV1::loadAuthorizedTemplate(JSONObject{{"templatePath", temp / "template.pdf"}},
                                                           CreationOutputKindV1::pdfDocument, bytes.size() - 1, Infrastructure::LinuxFileSystemCalls::shared());
        ADD_FAILURE() << "loaded";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EFBIG);
    }
}

// A named pipe as the template is refused at once as not a regular file, with no writer at the
// other end: opening it must not wait for one. The preview runs in a forked child under an alarm,
// so a regression fails here instead of hanging the suite.
TEST_F(CreationOperationPlanner, RefusesANamedPipeTemplateWithoutWaitingForAWriter) {
    const std::string pipe = temp / "template.pdf";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const JSONObject spec{{"kind", "pdf"}, {"namingPattern", "p{序号}.pdf"}, {"templatePath", pipe}};
    // Empties the stdio buffers before the fork, so the child doesn't inherit pending output that
    // could then be printed twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(20);
        // The child can report only through its exit code: 0 is the expected EINVAL with nothing
        // stored, 2 a preview that was made, 3 another system error, 4 another exception and 5 an
        // entry left in the store.
        int code = 1;
        try {
            planner().makePreview(command(AppOperationFamilyV1::createFiles, spec), requestID);
            code = 2;
        } catch (const std::system_error& error) {
            code = error.code().value() == EINVAL ? 0 : 3;
        } catch (...) {
            code = 4;
        }
        // The store has to be checked in the child, because after the fork the parent's copy
        // doesn't see what the child stored. Leaving with _exit skips destructors and exit
        // handlers, so the child neither removes the temporary folder nor goes on with the test
        // run.
        if (code == 0 && store->requestCount() != 0) code = 5;
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Comes before the exit code is read, since WEXITSTATUS has a meaning only for a process that
    // exited normally.
    ASSERT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status) << " (SIGALRM: the template's open waited)";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Every look the preview takes at the disk (the chosen folder, the destination, its listing, the
// template) fails in turn: each failure ends the preview with the error of the system, stores
// nothing and changes nothing on disk; a failure the preview goes on from (closing a descriptor
// it only read) leaves the very preview a run without failures makes.
TEST_F(CreationOperationPlanner, AFailureAtEachCallEndsThePreviewCleanlyOrLeavesItUnchanged) {
    makeFolder(chosen + "/child");
    // Occupies the first patterned name, so the expected p1(1).pdf depends on the destination
    // having been listed. A listing failure that was swallowed would show up as a plain p1.pdf.
    writeFile(chosen + "/child/p1.pdf", "taken");
    const std::string bytes = std::string("%PDF-1.7\n") + std::string(100'000, 'x');
    writeFile(temp / "template.pdf", bytes);
    const JSONObject spec{{"kind", "pdf"},
                          {"count", std::int64_t{2}},
                          {"namingPattern", "p{序号}.pdf"},
                          {"conflictPolicy", "automatic-rename"},
                          {"creationDestinationPath", chosen + "/child"},
                          {"templatePath", temp / "template.pdf"}};
    // The run without failures sets the reference for names, folder content and store count. It
    // uses its own ID, so its entry stays in the store and is part of storedBefore.
    const auto cleanRun = planner().makePreview(command(AppOperationFamilyV1::createFiles, spec), UUID::random());
    const std::vector<std::string> expectedNames = names(cleanRun);
    ASSERT_EQ(expectedNames, (std::vector<std::string>{"p1(1).pdf", "p2.pdf"}));
    const Entries before = entriesOf(chosen + "/child");
    const std::size_t storedBefore = store->requestCount();

    int failed = 0;
    forEachFailingCall<FakeFileSystemCalls>(EIO, [&](FakeFileSystemCalls& calls, int n, TestSupport::FaultLoopOutcome& outcome) {
        // A new ID for each round, so the lookup further down can't find an entry left by an
        // earlier one.
        const UUID id = UUID::random();
        std::optional<AppOperationPreviewProjectionV1> projection;
        try {
            // Only the planner gets the failing calls. The fixture's files were written beforehand
            // and the comparisons are made outside them, so the injected error hits the preview
            // alone. The optional stays empty if the preview throws.
            projection = planner(std::nullopt, &calls).makePreview(command(AppOperationFamilyV1::createFiles, spec), id);
        } catch (const std::system_error& error) {
            ++failed;
            EXPECT_EQ(error.code().value(), EIO) << "call " << n << " " << calls.log().back();
        }
        SCOPED_TRACE("failing call " + std::to_string(n) + " of " + std::to_string(calls.calls()));
        EXPECT_EQ(entriesOf(chosen + "/child"), before) << "a preview changes nothing on disk";
        if (!projection) {
            // Looks for the entry by ID and also compares the count, so an entry stored under
            // another ID would be noticed as well.
            EXPECT_FALSE(store->item(id, "item-1")) << "a failed preview stores nothing";
            EXPECT_EQ(store->requestCount(), storedBefore);
            // Tells the loop that the preview didn't get through in this round; the checks below
            // need a projection and are skipped.
            outcome.completed = false;
            return;
        }
        EXPECT_EQ(names(*projection), expectedNames);
        const auto first = store->item(id, "item-1");
        ASSERT_TRUE(first && first->templatePayload());
        EXPECT_EQ(first->templatePayload()->bytes.view(), bytes);
        // No failure was injected, so the whole preview ran clean and there is no failed call to
        // look up in the log.
        if (calls.failures() == 0) return;
        // Only the close of a descriptor already read may fail without ending the preview.
        EXPECT_EQ(calls.log().at(static_cast<std::size_t>(n)), "close");
        // Takes this round's entry out again, because later rounds that fail compare the store
        // count with storedBefore.
        store->remove(id);
    });
    // Guards against a loop that proves nothing: if the planner went around the injected calls,
    // few or no rounds would fail and the checks above would pass unnoticed.
    EXPECT_GE(failed, 8) << "every look at the disk goes through the calls";
}

TEST_F(CreationOperationPlanner, ASecondPreviewOfTheSameRequestReplacesTheFirstWhole) {
    // The first plan is deliberately the longer one. If the second were merged into it, item-2 and
    // item-3 would remain beside the new item-1.
    planner().makePreview(command(AppOperationFamilyV1::createFolders, JSONObject{{"count", std::int64_t{3}}}), requestID);
    // The pattern has no sequence placeholder and the count is left out, so the plan is a single
    // item named exactly "only".
    planner().makePreview(command(AppOperationFamilyV1::createFolders, JSONObject{{"namingPattern", "only"}}), requestID);
    EXPECT_EQ(store->item(requestID, "item-1")->planItem().finalName, "only");
    EXPECT_FALSE(store->item(requestID, "item-2"));
    EXPECT_EQ(store->item(requestID, "item-1")->plan().items.size(), 1u);
}

} // namespace
} // namespace LQBatchRename
