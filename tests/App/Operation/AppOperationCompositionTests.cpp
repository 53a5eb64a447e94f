#include "App/Operation/Runtime/AppOperationCompositionV1.h"

#include "App/Operation/PlannerTestFakes.h"
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Runtime/AppOperationUserTexts.h"
#include "App/Operation/Runtime/RelaunchRecoveryStartV1.h"
#include "Infrastructure/Diagnostics/RenameDiagnosticOSLogReceiverV1.h"
#include "Infrastructure/FileSystem/ContentDigestV1.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/Operation/FoundationOperationJournalStoreV1.h"
#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceStoreV1.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"
#include "Packages/Support/DiagnosticLogFileSink.h"
#include "Packages/Support/FileSystemCalling.h"
#include "RuntimeTestSupport.h"
#include "support/ManualMainExecutor.h"
#include "support/RealFileSystemFixtures.h"
#include "support/RequiredEnvironment.h"
#include "support/UnnamedFiles.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using BatchRenameCore::ResultEnvelopeStateV1;
using BatchRenameCore::ResultEnvelopeV1;
using Error = AppOperationRuntimeErrorV1;
using RuntimeTesting::itemStates;
using Infrastructure::Testing::TemporaryFolder;
using Infrastructure::Testing::makeFolder;
using Infrastructure::Testing::readFile;
using Infrastructure::Testing::writeFile;

// Regular files of one folder, by name, with their contents.
using Files = std::map<std::string, std::string>;

Files filesIn(const std::string& folder) {
    Files out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st {};
        if (name == "." || name == ".." || ::lstat((folder + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        out[name] = readFile(folder + "/" + name).value_or("<unreadable>");
    }
    ::closedir(dir);
    return out;
}

// The invariant of every batch: every content that existed is still there exactly as often (no
// file lost, none overwritten, contents unchanged), plus whatever the test itself added.
void expectSameContents(const Files& before, const Files& after, const std::multiset<std::string>& added = {}) {
    std::multiset<std::string> expected = added, actual;
    for (const auto& [name, content] : before) expected.insert(content);
    for (const auto& [name, content] : after) actual.insert(content);
    EXPECT_EQ(actual, expected);
}

class AppOperationComposition : public ::testing::Test {
protected:
    AppOperationComposition() {
        makeFolder(work);
        options.dataDirectory = temp / "data";
        options.stateDirectory = temp / "state";
        // As the program composes it: older batches' undo reading kept in unnamed files there.
        options.withColdStoreInDataDirectory(Infrastructure::LinuxFileSystemCalls::shared());
        options.mainExecutor = mainExecutor;
        options.wallClockMilliseconds = [this] {
            if (const auto path = onClock.exchange(nullptr)) writeFile(*path, "intruder");
            return std::int64_t{1'700'000'000'000};
        };
        composition.emplace(AppOperationCompositionV1::make(options));
    }

    AppOperationRuntimeV1& runtime() { return *composition->runtime(); }

    // Previews `names` (old → new, by explicit names) as one in-place file rename batch.
    AppOperationPreviewProjectionV1 preview(const std::map<std::string, std::string>& names) {
        AppOperationPreviewCommandV1 command;
        command.family = AppOperationFamilyV1::fileRename;
        command.rulePipeline = BatchRenameCore::RenameRulePipeline{};
        for (const auto& [from, to] : names) {
            command.sources.push_back({from, work + "/" + from, false});
            command.localPreviewNames[from] = to;
        }
        return runtime().preview(command);
    }

    // Previews `names` with `suffix` appended to each base name by the rules.
    AppOperationPreviewProjectionV1 previewAppending(const std::vector<std::string>& names, std::string suffix) {
        AppOperationPreviewCommandV1 command;
        command.family = AppOperationFamilyV1::fileRename;
        command.rulePipeline = BatchRenameCore::RenameRulePipeline{};
        command.rulePipeline->baseName.edit =
            BatchRenameCore::NameEdit::insert(std::move(suffix), BatchRenameCore::RulePosition::end());
        for (const auto& name : names) command.sources.push_back({name, work + "/" + name, false});
        return runtime().preview(command);
    }

    ResultEnvelopeV1 execute(const AppOperationPreviewProjectionV1& projection) {
        return RuntimeTesting::executePreviewed(runtime(), projection);
    }

    void files(const Files& contents) {
        for (const auto& [name, content] : contents) writeFile(work + "/" + name, content);
    }


    std::size_t journalFiles() const { return filesIn(temp / "data/OperationJournals").size(); }

    TemporaryFolder temp;
    const std::string work = temp / "work";
    std::shared_ptr<Fakes::ManualMainExecutor> mainExecutor = std::make_shared<Fakes::ManualMainExecutor>();
    AppOperationCompositionOptionsV1 options;
    // A path the wall clock creates the next time it is read (the batch is then under way).
    std::atomic<const std::string*> onClock = nullptr;
    std::optional<AppOperationCompositionV1> composition;
};

TEST_F(AppOperationComposition, BuildsWithoutTouchingTheDiskAndPlacesEvidenceBesideJournals) {
    EXPECT_FALSE(std::filesystem::exists(temp / "data"));
    EXPECT_FALSE(std::filesystem::exists(temp / "state"));
    EXPECT_EQ(AppOperationCompositionV1::evidenceDirectory("/X/Y/OperationJournals"), "/X/Y/OperationRecoveryEvidence");
    EXPECT_EQ(composition->recoveryEvidenceStore()->directory(), temp / "data/OperationRecoveryEvidence");
    EXPECT_EQ(composition->journalStore()->directory(), temp / "data/OperationJournals");
    EXPECT_NE(composition->relaunchRecoveryInspector()->inspectAtLaunch().kind(),
              AppOperationRelaunchRecoveryStateV1::Case::recoveryPlan);
}

TEST_F(AppOperationComposition, AttributesPreviewWithoutMutationsIsRefusedBeforeReadingAnything) {
    files({{"a", "A"}});
    for (const auto family : {AppOperationFamilyV1::attributes}) {
        AppOperationPreviewCommandV1 command;
        command.family = family;
        command.sources.push_back({"a", work + "/a", false});
        try {
            runtime().preview(command);
            ADD_FAILURE() << "previewed";
        } catch (const Error& error) {
            EXPECT_EQ(error, Error::invalidTargetName("attribute-mutations-missing"));
        }
    }
    EXPECT_EQ(filesIn(work), (Files{{"a", "A"}}));
}

TEST_F(AppOperationComposition, RenamesInPlaceWithJournalsOnDiskThenUndoesAndRedoesAfresh) {
    const Files before{{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}};
    files(before);

    const auto projection = previewAppending({"a.txt", "b.txt", "c.txt"}, "-x");
    EXPECT_EQ(filesIn(work), before) << "a preview changes nothing";
    const auto result = execute(projection);

    EXPECT_EQ(result.state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(filesIn(work), (Files{{"a-x.txt", "A"}, {"b-x.txt", "B"}, {"c-x.txt", "C"}}));
    EXPECT_GE(journalFiles(), 1u);
    EXPECT_TRUE(std::filesystem::exists(temp / "data/OperationRecoveryEvidence")) << "each item wrote its evidence";
    composition->evidenceReleaser()->waitUntilIdle();
    EXPECT_TRUE(filesIn(temp / "data/OperationRecoveryEvidence").empty()) << "and it went when the journal finished";
    ASSERT_TRUE(result.journalRef().has_value());
    const auto journalID = BatchRenameCore::UUID::parse(result.journalRef()->substr(std::string("journal:").size()));
    ASSERT_TRUE(journalID.has_value());
    EXPECT_TRUE(composition->journalStore()->loadJournal(*journalID).has_value());
    Infrastructure::DiagnosticLogFileSink::flushAll();
    EXPECT_TRUE(std::filesystem::exists(temp / "state/logs/LQBatchRename.log")) << "diagnostics reach the file sink";

    const auto undone = runtime().undo(projection.request.requestID());
    EXPECT_EQ(undone.state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(filesIn(work), before);

    const auto redo = runtime().redo(projection.request.requestID());
    EXPECT_NE(redo.request.requestID(), projection.request.requestID());
    EXPECT_EQ(redo.previewNamesByItemID, projection.previewNamesByItemID);
    EXPECT_EQ(filesIn(work), before) << "a redo only previews";
    EXPECT_EQ(execute(redo).state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(filesIn(work), (Files{{"a-x.txt", "A"}, {"b-x.txt", "B"}, {"c-x.txt", "C"}}));
}

// Once a batch has run the runtime keeps only what its undo and redo read; the oldest of the
// batches it keeps is still undone and redone from that, after newer ones ran.
TEST_F(AppOperationComposition, TheOldestKeptBatchUndoesAndRedoesAfterNewerBatchesRan) {
    const Files before{{"a1.txt", "A1"}, {"a2.txt", "A2"}, {"b.txt", "B"}, {"c.txt", "C"}};
    files(before);
    const auto oldest = previewAppending({"a1.txt", "a2.txt"}, "-x");
    ASSERT_EQ(execute(oldest).state(), ResultEnvelopeStateV1::succeeded);
    const auto middle = previewAppending({"b.txt"}, "-y");
    ASSERT_EQ(execute(middle).state(), ResultEnvelopeStateV1::succeeded);
    const auto newest = previewAppending({"c.txt"}, "-z");
    ASSERT_EQ(execute(newest).state(), ResultEnvelopeStateV1::succeeded);
    ASSERT_EQ(filesIn(work), (Files{{"a1-x.txt", "A1"}, {"a2-x.txt", "A2"}, {"b-y.txt", "B"}, {"c-z.txt", "C"}}));
    // The two older batches' plans, requests and kept items were written out to the data folder.
    EXPECT_GE(TestSupport::unnamedFilesOpenIn(options.dataDirectory).size(), 4u);

    EXPECT_EQ(runtime().undo(oldest.request.requestID()).state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(filesIn(work), (Files{{"a1.txt", "A1"}, {"a2.txt", "A2"}, {"b-y.txt", "B"}, {"c-z.txt", "C"}}));

    const auto redo = runtime().redo(oldest.request.requestID());
    EXPECT_EQ(redo.previewNamesByItemID, oldest.previewNamesByItemID);
    EXPECT_EQ(execute(redo).state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(filesIn(work), (Files{{"a1-x.txt", "A1"}, {"a2-x.txt", "A2"}, {"b-y.txt", "B"}, {"c-z.txt", "C"}}));

    // A kept batch answers a second execution with its report, and never runs again.
    const auto replayed = execute(middle);
    EXPECT_EQ(replayed.state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(replayed.items().size(), 1u);
    EXPECT_EQ(runtime().undo(newest.request.requestID()).state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(runtime().undo(middle.request.requestID()).state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(runtime().undo(redo.request.requestID()).state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(filesIn(work), before);
}

// A batch as long as the composition's bound keeps what its undo reads in the data folder from
// the moment it has run, though it is the newest; its undo puts every name back from there and its
// redo plans the same names afresh.
TEST_F(AppOperationComposition, ALongBatchUndoesAndRedoesFromTheDataFolderThoughItIsTheNewest) {
    options.setAsideFromItems = 3;
    composition.emplace(AppOperationCompositionV1::make(options));
    const Files before{{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}};
    files(before);
    const auto batch = previewAppending({"a.txt", "b.txt", "c.txt"}, "-x");
    ASSERT_EQ(execute(batch).state(), ResultEnvelopeStateV1::succeeded);
    ASSERT_EQ(filesIn(work), (Files{{"a-x.txt", "A"}, {"b-x.txt", "B"}, {"c-x.txt", "C"}}));
    // Its plan and request, the engine's report and the kept items.
    EXPECT_EQ(TestSupport::unnamedFilesOpenIn(options.dataDirectory).size(), 3u);

    EXPECT_EQ(runtime().undo(batch.request.requestID()).state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(filesIn(work), before);
    const auto redo = runtime().redo(batch.request.requestID());
    EXPECT_EQ(redo.previewNamesByItemID, batch.previewNamesByItemID);
    EXPECT_EQ(execute(redo).state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(filesIn(work), (Files{{"a-x.txt", "A"}, {"b-x.txt", "B"}, {"c-x.txt", "C"}}));

    // A shorter batch stays in memory.
    files({{"d.txt", "D"}});
    const std::size_t written = TestSupport::unnamedFilesOpenIn(options.dataDirectory).size();
    ASSERT_EQ(execute(previewAppending({"d.txt"}, "-y")).state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(TestSupport::unnamedFilesOpenIn(options.dataDirectory).size(), written);
}

// Staged renames are not carried out by this build, so a swap or a cycle cannot be done in one
// batch: every item whose target is taken by another item of the batch is refused as
// "target-occupied", and nothing moves.
TEST_F(AppOperationComposition, SwapsAndCyclesAreRefusedCleanly) {
    const Files before{{"a", "A"}, {"b", "B"}, {"x", "X"}, {"y", "Y"}, {"z", "Z"}, {"free", "F"}};
    files(before);
    const auto projection = preview({{"a", "b"}, {"b", "a"}, {"x", "y"}, {"y", "z"}, {"z", "x"}, {"free", "freed"}});
    const auto result = execute(projection);

    EXPECT_EQ(result.state(), ResultEnvelopeStateV1::partial);
    EXPECT_EQ(itemStates(result), (std::map<std::string, std::string>{{"a", "target-occupied"},
                                                                   {"b", "target-occupied"},
                                                                   {"x", "target-occupied"},
                                                                   {"y", "target-occupied"},
                                                                   {"z", "target-occupied"},
                                                                   {"free", "committed"}}));
    Files expected = before;
    expected.erase("free");
    expected["freed"] = "F";
    EXPECT_EQ(filesIn(work), expected);
    expectSameContents(before, filesIn(work));
}

TEST_F(AppOperationComposition, TargetCreatedMidBatchIsNeverOverwritten) {
    const Files before{{"a", "A"}, {"b", "B"}, {"c", "C"}};
    files(before);
    const auto projection = preview({{"a", "a2"}, {"b", "b2"}, {"c", "c2"}});
    const std::string intruder = work + "/c2";
    onClock = &intruder;
    const auto result = execute(projection);

    EXPECT_EQ(onClock.load(), nullptr) << "the clock was read during the batch";
    const Files after = filesIn(work);
    EXPECT_EQ(after.at("c2"), "intruder");
    EXPECT_EQ(after.at("c"), "C");
    EXPECT_NE(itemStates(result).at("c"), "committed");
    EXPECT_EQ(itemStates(result).at("a"), "committed");
    EXPECT_EQ(itemStates(result).at("b"), "committed");
    expectSameContents(before, after, {"intruder"});

    // The undo takes back what was renamed and leaves the intruder alone.
    runtime().undo(projection.request.requestID());
    EXPECT_EQ(filesIn(work), (Files{{"a", "A"}, {"b", "B"}, {"c", "C"}, {"c2", "intruder"}}));
}

// Both rename families, with a rule whose regular expression times out on the second item: the
// first item is renamed, the second and every later one are shown blocked under their own names
// with the reason, and executing the plan leaves them exactly where they are.
class TimedOutRule : public AppOperationComposition, public ::testing::WithParamInterface<AppOperationFamilyV1> {};

TEST_P(TimedOutRule, BlocksTheItemsItCouldNotNameAndNeverRunsThem) {
    const bool folders = GetParam() == AppOperationFamilyV1::folderRename;
    const std::string suffix = folders ? "" : ".txt";
    const std::vector<std::pair<std::string, std::string>> listed{
        {"first", "report-draft"}, {"runaway", Infrastructure::Testing::runawayBaseName()}, {"later", "notes-draft"}};
    AppOperationPreviewCommandV1 command;
    command.family = GetParam();
    command.rulePipeline = Infrastructure::Testing::deletingPattern(Infrastructure::Testing::kRunawayPattern);
    for (const auto& [id, name] : listed) {
        const std::string path = work + "/" + name + suffix;
        if (folders) {
            makeFolder(path);
            writeFile(path + "/inside.txt", id);
        } else {
            writeFile(path, id);
        }
        command.sources.push_back({id, path, folders});
    }

    const auto projection = runtime().preview(command);
    const std::string reason = "rule-base-name-pattern-timed-out";
    EXPECT_EQ(projection.previewNamesByItemID,
              (std::map<std::string, std::string>{{"first", "report" + suffix},
                                                  {"runaway", listed[1].second + suffix},
                                                  {"later", "notes-draft" + suffix}}));
    std::map<std::string, std::string> eligibility;
    for (const auto& item : projection.plan.items()) {
        const std::optional<std::string_view> reason = item.stringField("ineligibility_reason");
        eligibility[item.itemID()] = std::string(BatchRenameCore::rawValue(item.eligibility())) +
                                     (reason ? " " + std::string(*reason) : "");
    }
    EXPECT_EQ(eligibility, (std::map<std::string, std::string>{
                               {"first", "eligible"}, {"runaway", "blocked " + reason}, {"later", "blocked " + reason}}));
    ASSERT_TRUE(AppOperationUserTexts::text(reason).has_value()) << "the user is told why";

    const auto result = execute(projection);
    EXPECT_EQ(itemStates(result), (std::map<std::string, std::string>{{"first", "committed"}, {"runaway", reason}, {"later", reason}}));
    for (const auto& item : result.items()) EXPECT_FALSE(item.retryEligible()) << item.itemID();
    const auto content = [&](const std::string& name) {
        return readFile(work + "/" + name + (folders ? "/inside.txt" : suffix)).value_or("<missing>");
    };
    EXPECT_EQ(content("report"), "first");
    EXPECT_EQ(content(listed[1].second), "runaway");
    EXPECT_EQ(content("notes-draft"), "later");
}

INSTANTIATE_TEST_SUITE_P(Families, TimedOutRule,
                         ::testing::Values(AppOperationFamilyV1::fileRename, AppOperationFamilyV1::folderRename),
                         [](const auto& info) {
                             return info.param == AppOperationFamilyV1::fileRename ? std::string("Files") : std::string("Folders");
                         });

// The evidence folder runs out of inodes in the middle of a batch: the item that meets it is not
// renamed and fails "disk-full", and the batch starts no further item (each would fail the same
// way). The log names the errno.
TEST_F(AppOperationComposition, AnEvidenceFolderOutOfInodesStopsTheBatch) {
    LQ_REQUIRE_ROOT("needs root to mount tmpfs");
    const std::string evidence = temp / "data/OperationRecoveryEvidence";
    makeFolder(temp / "data", 0700);
    makeFolder(evidence, 0700);
    // Room for the folder and the evidence of about two items (two files each).
    const std::string reason = temp.mountTmpfs(evidence, "size=1m,nr_inodes=5,mode=0700");
    LQ_REQUIRE(reason.empty(), reason);
    const Files before{{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}, {"e", "E"}, {"f", "F"}};
    files(before);

    const auto projection = preview({{"a", "a2"}, {"b", "b2"}, {"c", "c2"}, {"d", "d2"}, {"e", "e2"}, {"f", "f2"}});
    const auto result = execute(projection);

    // Committed items, then the one that met the full folder, then items never started.
    const auto& items = result.items();
    std::size_t at = 0;
    while (at < items.size() && items[at].state() == BatchRenameCore::ResultItemStateV1::committed) ++at;
    ASSERT_LT(at, items.size()) << "the evidence folder never filled up";
    ASSERT_LT(at + 1, items.size()) << "the last item met the full folder; nothing would show the stop";
    EXPECT_EQ(items[at].state(), BatchRenameCore::ResultItemStateV1::failed);
    EXPECT_EQ(items[at].errorCode(), "disk-full");
    EXPECT_FALSE(items[at].retryEligible());
    for (std::size_t i = at + 1; i < items.size(); ++i) {
        EXPECT_EQ(items[i].state(), BatchRenameCore::ResultItemStateV1::notStarted) << items[i].itemID();
        EXPECT_EQ(items[i].errorCode(), "disk-full") << items[i].itemID();
    }
    const Files after = filesIn(work);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string& name = items[i].itemID();
        EXPECT_EQ(after.contains(name + "2"), i < at) << name;
        EXPECT_EQ(after.contains(name), i >= at) << name;
    }
    expectSameContents(before, after);
    EXPECT_FALSE(result.recoveryAction());

    Infrastructure::DiagnosticLogFileSink::flushAll();
    const std::string log = readFile(temp / "state/logs/LQBatchRename.log").value_or("");
    EXPECT_NE(log.find("stage=engine-request-terminal"), std::string::npos);
    EXPECT_NE(log.find("raw_errno=" + std::to_string(ENOSPC)), std::string::npos) << log;
}

// The lines of the log files named `base` or "<base>.<n>" in the state folder's logs.
std::vector<std::string> logLines(const std::string& folder, const std::string& base) {
    Infrastructure::DiagnosticLogFileSink::flushAll();
    std::vector<std::string> lines;
    if (!std::filesystem::exists(folder)) return lines;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != base && !name.starts_with(base + ".")) continue;
        std::istringstream in(readFile(entry.path().string()).value_or(""));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
}

std::size_t linesWith(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

// A preview's lines (its planner writes a few per item) go to the preview log, whatever their
// number; the batch before it, and the previewed batch once started, are recorded in the main log.
TEST_F(AppOperationComposition, PreviewsWriteTheirLinesBesideTheBatchRecords) {
    files({{"a.txt", "A"}, {"b.txt", "B"}});
    const auto batch = previewAppending({"a.txt", "b.txt"}, "-x");
    ASSERT_EQ(execute(batch).state(), ResultEnvelopeStateV1::succeeded);

    std::vector<std::string> names;
    for (int n = 0; n < 200; ++n) {
        names.push_back("p" + std::to_string(n) + ".txt");
        writeFile(work + "/" + names.back(), "P");
    }
    const auto preview = previewAppending(names, "-y");

    const std::string logs = temp / "state/logs";
    const auto main = logLines(logs, "LQBatchRename.log");
    const auto previewLog = logLines(logs, "LQBatchRename-preview.log");
    const std::string batchRequest = "request=" + batch.request.requestID().lowercaseString();
    const std::string previewRequest = "request=" + preview.request.requestID().lowercaseString();
    EXPECT_EQ(linesWith(main, "stage=runtime-execution-started " + batchRequest), 1u);
    EXPECT_EQ(linesWith(main, "stage=engine-request-terminal " + batchRequest), 1u);
    EXPECT_EQ(linesWith(main, previewRequest), 0u);
    EXPECT_EQ(linesWith(main, "preview"), 0u);
    EXPECT_EQ(linesWith(previewLog, "stage=runtime-preview-started " + previewRequest), 1u);
    // Of the preview's routine item lines (four per item here) the first ones are written, and its
    // last line counts the others.
    const auto itemLines = std::count_if(previewLog.begin(), previewLog.end(), [&](const std::string& line) {
        return line.find(previewRequest) != std::string::npos && line.find(" item=none ") == std::string::npos;
    });
    EXPECT_EQ(itemLines, Infrastructure::RenameDiagnosticOSLogReceiverV1::previewItemLinesKept);
    EXPECT_EQ(linesWith(previewLog, "stage=bookmark-resolution-started " + previewRequest),
              static_cast<std::size_t>(Infrastructure::RenameDiagnosticOSLogReceiverV1::previewItemLinesKept / 4));
    EXPECT_EQ(linesWith(previewLog, "stage=runtime-preview-completed " + previewRequest), 1u);
    EXPECT_EQ(linesWith(previewLog,
                        "suppressed_successes=" +
                            std::to_string(4 * names.size() - Infrastructure::RenameDiagnosticOSLogReceiverV1::previewItemLinesKept)),
              1u);

    ASSERT_EQ(execute(preview).state(), ResultEnvelopeStateV1::succeeded);
    const auto mainAfter = logLines(logs, "LQBatchRename.log");
    EXPECT_EQ(linesWith(mainAfter, "stage=runtime-execution-started " + previewRequest), 1u);
    EXPECT_EQ(linesWith(mainAfter, "stage=engine-request-terminal " + previewRequest), 1u);
    EXPECT_EQ(linesWith(mainAfter, "stage=runtime-execution-started " + batchRequest), 1u);
}

// An execution's routine item lines go to the execution log, so that a large batch does not push
// the records of the batches before it out of the main log; its failures, its summary lines and
// the engine's sampled successes stay in the main log.
TEST_F(AppOperationComposition, AnExecutionsRoutineItemLinesGoBesideTheMainLog) {
    files({{"first.txt", "F"}});
    const auto before = previewAppending({"first.txt"}, "-x");
    ASSERT_EQ(execute(before).state(), ResultEnvelopeStateV1::succeeded);

    constexpr int kItems = 60;
    std::vector<std::string> names;
    for (int n = 0; n < kItems; ++n) {
        names.push_back("p" + std::to_string(n) + ".txt");
        writeFile(work + "/" + names.back(), "P" + std::to_string(n));
    }
    const auto batch = previewAppending(names, "-y");
    ASSERT_EQ(::unlink((work + "/p7.txt").c_str()), 0); // this item fails
    ASSERT_EQ(execute(batch).state(), ResultEnvelopeStateV1::partial);

    const std::string logs = temp / "state/logs";
    const auto main = logLines(logs, "LQBatchRename.log");
    const auto execution = logLines(logs, "LQBatchRename-execution.log");
    const std::string request = "request=" + batch.request.requestID().lowercaseString();
    const std::string failedItem = "item=" + Infrastructure::RenameDiagnosticOSLogReceiverV1::opaqueItemID("p7.txt");

    // The main log: the batch before, this batch's summary and its failure.
    EXPECT_EQ(linesWith(main, "rename stage=engine-request-terminal request=" + before.request.requestID().lowercaseString()), 1u);
    EXPECT_EQ(linesWith(main, "rename stage=engine-request-terminal " + request), 1u);
    EXPECT_EQ(linesWith(main, "rename stage=runtime-execution-completed " + request), 1u);
    EXPECT_EQ(linesWith(main, "rename failure-summary stage=engine-request-terminal " + request), 1u);
    std::size_t failureLines = 0;
    for (const auto& line : main)
        if (line.find(request) != std::string::npos && line.find(failedItem) != std::string::npos &&
            line.find("outcome=failed") != std::string::npos)
            ++failureLines;
    EXPECT_GE(failureLines, 1u);
    EXPECT_EQ(linesWith(main, "stage=journal-item-prepared " + request), 0u);
    EXPECT_EQ(linesWith(main, "stage=engine-item-terminal " + request), 20u + 1u) << "the sampled successes and the failure";
    EXPECT_LT(linesWith(main, request), static_cast<std::size_t>(kItems)) << "fewer lines than items";

    // The execution log: each item's routine lines.
    EXPECT_EQ(linesWith(execution, "stage=journal-item-prepared " + request), static_cast<std::size_t>(kItems));
    EXPECT_EQ(linesWith(execution, "outcome=failed"), 0u);
    EXPECT_EQ(linesWith(execution, "stage=engine-request-terminal"), 0u);
}

// Days of use: a batch's recovery evidence goes when its journal finishes; its journal and record
// go once the journal's retention ran out (a day after a clean finish), when the next batch starts
// and at the next launch; younger journals stay.
TEST_F(AppOperationComposition, FinishedJournalsGoAtTheNextBatchAndAtLaunchTheirEvidenceAtTheirFinish) {
    constexpr std::int64_t kHour = 3'600'000;
    std::atomic<std::int64_t> now{1'700'000'000'000};
    options.wallClockMilliseconds = [&now] { return now.load(); };
    composition.emplace(AppOperationCompositionV1::make(options));
    const std::string evidence = temp / "data/OperationRecoveryEvidence";
    const auto journalOf = [](const ResultEnvelopeV1& result) {
        return *BatchRenameCore::UUID::parse(result.journalRef()->substr(std::string("journal:").size()));
    };
    const auto stored = [&](const BatchRenameCore::UUID& journalID) {
        return composition->journalStore()->loadJournal(journalID).has_value();
    };
    files({{"a.txt", "A"}});

    const std::string batches = temp / "data/OperationRecoveryBatches";
    const auto recorded = [&](const ResultEnvelopeV1& result) {
        return std::filesystem::exists(batches + "/" + result.requestID().lowercaseString() + ".batch");
    };

    const auto first = execute(previewAppending({"a.txt"}, "-1"));
    ASSERT_EQ(first.state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_TRUE(std::filesystem::exists(evidence));
    composition->evidenceReleaser()->waitUntilIdle();
    EXPECT_TRUE(filesIn(evidence).empty()) << "the item's evidence went when the journal finished";
    EXPECT_EQ(composition->evidenceReleaser()->releasedFiles(), 2u);
    EXPECT_TRUE(recorded(first));

    now += 23 * kHour;
    const auto second = execute(previewAppending({"a-1.txt"}, "-2"));
    ASSERT_EQ(second.state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_TRUE(stored(journalOf(first))) << "23 hours old: kept";
    EXPECT_TRUE(recorded(first));

    now += 2 * kHour;
    composition->inspectAtStart();
    EXPECT_FALSE(stored(journalOf(first))) << "25 hours old: removed at launch";
    EXPECT_FALSE(recorded(first)) << "its record went with it";
    EXPECT_TRUE(stored(journalOf(second)));
    EXPECT_TRUE(recorded(second));

    now += 23 * kHour;
    const auto third = execute(previewAppending({"a-1-2.txt"}, "-3"));
    ASSERT_EQ(third.state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_FALSE(stored(journalOf(second))) << "removed when the next batch started";
    EXPECT_FALSE(recorded(second)) << "with its record, in the same pass";
    EXPECT_TRUE(stored(journalOf(third)));
    composition->evidenceReleaser()->waitUntilIdle();
    EXPECT_TRUE(filesIn(evidence).empty());
    EXPECT_EQ(filesIn(work), (Files{{"a-1-2-3.txt", "A"}}));
}

// The journal folder is bounded by size as well: when a batch starts past the bound, the journals
// that finished first go with their records, however young; undo of the batches kept in memory
// still works, since it reads neither journal nor evidence.
TEST_F(AppOperationComposition, JournalsPastTheBoundBySizeGoWhenTheNextBatchStarts) {
    const std::string journals = temp / "data/OperationJournals";
    const std::string batches = temp / "data/OperationRecoveryBatches";
    files({{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}});
    const auto first = execute(previewAppending({"a.txt"}, "-1"));
    ASSERT_EQ(first.state(), ResultEnvelopeStateV1::succeeded);
    const Files afterFirst = filesIn(journals);
    ASSERT_EQ(afterFirst.size(), 1u);

    // Room for one such journal and a half.
    options.retentionLimits.maximumJournalBytes = afterFirst.begin()->second.size() * 3 / 2;
    composition.emplace(AppOperationCompositionV1::make(options));
    const auto second = previewAppending({"b.txt"}, "-2");
    ASSERT_EQ(execute(second).state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(filesIn(journals).size(), 2u) << "one journal was within the bound when the second batch started";

    const auto third = previewAppending({"c.txt"}, "-3");
    ASSERT_EQ(execute(third).state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_FALSE(filesIn(journals).contains(afterFirst.begin()->first)) << "the first journal went";
    EXPECT_EQ(filesIn(journals).size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(batches + "/" + first.requestID().lowercaseString() + ".batch"));
    EXPECT_TRUE(std::filesystem::exists(batches + "/" + third.request.requestID().lowercaseString() + ".batch"));

    ASSERT_EQ(runtime().undo(second.request.requestID()).state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(filesIn(work), (Files{{"a-1.txt", "A"}, {"b.txt", "B"}, {"c-3.txt", "C"}}));
}

// A crash after earlier batches were cleaned up: the next start still judges the item that was
// running by its evidence (it landed: done), removes the evidence earlier runs left that no
// unfinished journal can read, and keeps that item's evidence for the starts after it.
TEST_F(AppOperationComposition, AStartAfterACrashStillReadsTheRunningItemsEvidenceAndSweepsTheRest) {
    const std::string evidence = temp / "data/OperationRecoveryEvidence";
    files({{"a.txt", "A"}, {"b.txt", "B"}});
    ASSERT_EQ(execute(previewAppending({"a.txt"}, "-1")).state(), ResultEnvelopeStateV1::succeeded);
    composition->evidenceReleaser()->waitUntilIdle();

    // A batch cut off while renaming b.txt: the item is executing, its evidence written and the
    // rename done, the journal not finished.
    auto session = BatchRenameCore::OperationJournalSession::begin(
        BatchRenameCore::UUID::random(), BatchRenameCore::UUID::random(), BatchRenameCore::DigestV1::sha256("plan"),
        BatchRenameCore::OperationEntrypointV1::gui, 1'700'000'000'000,
        BatchRenameCore::JournalRetentionPolicyV1(AppOperationCompositionV1::terminalRetentionMilliseconds,
                                                  AppOperationCompositionV1::recoveryRetentionMilliseconds),
        composition->journalStore());
    session->prepare({"b.txt", "volume", "identity", "source:b", "target:b", "final:b"}, 1'700'000'000'001);
    session->authorizeSideEffect("b.txt", 1'700'000'000'002);
    Infrastructure::LinuxFileIdentityReader identities;
    composition->recoveryEvidenceStore()->persist(Infrastructure::FoundationRelaunchEvidenceRecordV1::make(
        "b.txt", "source:b", "final:b", work + "/b.txt", work + "/b-2.txt", identities.identity(work + "/b.txt"),
        Infrastructure::LinuxFileContentDigestV1::digest(work + "/b.txt", Infrastructure::LinuxFileSystemCalls::shared()),
        true, false));
    ASSERT_EQ(::rename((work + "/b.txt").c_str(), (work + "/b-2.txt").c_str()), 0);
    // And the evidence of an item whose journal finished without releasing it (a stop right then).
    composition->recoveryEvidenceStore()->persist(Infrastructure::FoundationRelaunchEvidenceRecordV1::make(
        "x", "source:x", "final:x", work + "/x", work + "/y", identities.identity(work + "/a-1.txt"),
        BatchRenameCore::DigestV1::sha256("x"), true, false));
    ASSERT_EQ(filesIn(evidence).size(), 4u);
    const std::set<std::string> runningItemsEvidence{
        Infrastructure::FoundationOperationRecoveryEvidenceStoreV1::fileName("source:b"),
        Infrastructure::FoundationOperationRecoveryEvidenceStoreV1::fileName("final:b")};

    // The next start, twice, as a run an hour later.
    session.reset();
    for (const auto& [name, content] : filesIn(evidence)) {
        const struct timespec anHourAgo[2] = {{::time(nullptr) - 3'600, 0}, {::time(nullptr) - 3'600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (evidence + "/" + name).c_str(), anHourAgo, 0), 0);
    }
    composition.emplace(AppOperationCompositionV1::make(options));
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const RelaunchRecoveryFindingsV1 findings = composition->inspectAtStart();
        ASSERT_EQ(findings.batches.size(), 1u);
        EXPECT_EQ(findings.batches[0].done, 1) << "the evidence shows the rename landed";
        EXPECT_EQ(findings.batches[0].uncertain, 0);
        std::set<std::string> left;
        for (const auto& [name, content] : filesIn(evidence)) left.insert(name);
        EXPECT_EQ(left, runningItemsEvidence);
    }
}

// The temporary files a killed run left in the evidence folder go at the launch inspection, not
// only when the next batch writes evidence; a fresh one (another process writing it now) stays.
TEST_F(AppOperationComposition, TheLaunchInspectionRemovesEvidenceTemporariesAKilledRunLeft) {
    const std::string evidence = temp / "data/OperationRecoveryEvidence";
    makeFolder(temp / "data");
    makeFolder(evidence);
    const std::string leftOver = "." + std::string(64, 'a') + ".evidence.tmp-" + std::string(16, '0');
    const std::string fresh = "." + std::string(64, 'b') + ".evidence.tmp-" + std::string(16, '1');
    writeFile(evidence + "/" + leftOver, "torn");
    const struct timespec yesterday[2] = {{::time(nullptr) - 86'400, 0}, {::time(nullptr) - 86'400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (evidence + "/" + leftOver).c_str(), yesterday, 0), 0);
    writeFile(evidence + "/" + fresh, "being written");

    composition->relaunchRecoveryInspector()->inspectAtLaunch();
    EXPECT_EQ(filesIn(evidence), (Files{{fresh, "being written"}}));
}

} // namespace
} // namespace LQBatchRename
