/*
 * Runs imports over real files in a scratch tree and checks what gets listed, in what order, and
 * which messages and progress are published on the way. A test starts an entry through imports()
 * and waits with driveUntil() for its end callback, since workers post their results to the
 * harness's manual executor. ImportRecorder collects the published changes, so tests compare the
 * whole sequence and not just the final state. A folder reader that refuses one name and a thread
 * starter that refuses chosen starts go in through the environment before the view model is built,
 * to make failures and ordering repeatable.
 */
#include "MainWorkspaceViewModelHarness.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace LQBatchRename::Testing {
namespace {

using Property = WorkspacePublishedProperty;
using namespace std::chrono_literals;

// The parent folders are made on demand, and ones that exist are left alone, so tests can name
// deep paths directly. The temporary stream closes at the end of its statement, so the one-byte
// file is written out before an import looks at it.
void workspaceImportPartWriteFile(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "x";
}

// Imports `urls` as picked items and waits for the entry to end.
void workspaceImportPartImportPicked(MainWorkspaceViewModelHarness& harness, MainWorkspaceViewModel& viewModel,
                  std::vector<std::string> urls) {
    bool ended = false;
    viewModel.imports().addURLsWithProgress(std::move(urls), [&] { ended = true; });
    // A fatal assertion leaves this helper and not the test that called it, so a test goes on
    // after a failed wait and its own checks then report what is missing.
    ASSERT_TRUE(driveUntil(harness, [&] { return ended; }));
}

// Keeps the list's order, so comparing the result with a vector checks order and duplicates as
// well as content.
std::vector<std::string> sourceURLs(const MainWorkspaceViewModel& viewModel) {
    std::vector<std::string> urls;
    for (const auto& row : viewModel.rows()) urls.push_back(row.sourceURL());
    return urls;
}

// Records every status message and import progress the view model publishes.
struct ImportRecorder {
    // The observer holds `this` and the view model by reference: the recorder must stay where it
    // was made, and the view model must be alive for as long as changes can arrive.
    explicit ImportRecorder(MainWorkspaceViewModel& viewModel)
        : token(viewModel.observe([this, &viewModel](const WorkspacePropertyChange& change) {
              // A change comes in two phases. Taking just the second avoids counting it twice and
              // reads the value after it was set.
              if (change.phase != WorkspaceChangePhase::didChange) return;
              if (change.property == Property::operationStatus) messages.push_back(viewModel.operationStatus().message);
              // An empty entry is recorded as well; it stands for the moment the progress display
              // closes.
              if (change.property == Property::importProgress) progress.push_back(viewModel.imports().importProgress());
              if (change.property == Property::rows) rowChanges.push_back(change.rows);
          })) {}
    std::vector<std::string> messages;
    std::vector<std::optional<WorkspaceProgressPresentation>> progress;
    std::vector<WorkspaceRowsChange> rowChanges;
    // Declared last, so the vectors exist before the observer is registered and the token is the
    // first member to go when the recorder is destroyed.
    WorkspaceObservationToken token;
};

// The Linux calls, except that the folders named `unreadable` cannot be opened.
class UnreadableFolderReader final : public WorkspaceFolderReading {
public:
    explicit UnreadableFolderReader(std::string unreadable) : m_unreadable(std::move(unreadable)) {}
    int openFolder(int parentFD, const char* name) override {
        // Compares the name handed to this call and not a full path, so a folder called "locked"
        // is refused at whatever depth it is opened by that name.
        if (m_unreadable == name) {
            // Follows the convention of the system call it replaces: the reason goes into errno
            // and the result is -1.
            errno = EACCES;
            return -1;
        }
        return LinuxWorkspaceFolderReader::shared().openFolder(parentFD, name);
    }
    int readEntries(int folderFD, std::vector<Entry>& entries) override {
        return LinuxWorkspaceFolderReader::shared().readEntries(folderFD, entries);
    }
    int statAt(int folderFD, const char* name, struct statx* out) override {
        return LinuxWorkspaceFolderReader::shared().statAt(folderFD, name, out);
    }
    int statFileSystem(int folderFD, struct statfs* out) override {
        return LinuxWorkspaceFolderReader::shared().statFileSystem(folderFD, out);
    }
    int close(int fd) override { return LinuxWorkspaceFolderReader::shared().close(fd); }

private:
    std::string m_unreadable;
};

// Starts a thread only on the turns given (counted from 0) and refuses every other start, so
// that the import's worker jobs run on the main executor's thread, in a known order.
class ThreadsOnTurns final : public BatchRenameCore::WorkerThreadStarting {
public:
    // With {2}, the first two starts throw, the third gets a real thread, and later ones throw
    // again.
    explicit ThreadsOnTurns(std::vector<int> turns) : m_turns(std::move(turns)) {}
    std::jthread start(std::function<void()> task) override {
        // fetch_add returns the count before the increment, which is why the first start is turn
        // 0.
        const int turn = m_turn.fetch_add(1);
        if (std::find(m_turns.begin(), m_turns.end(), turn) == m_turns.end()) {
            // The same exception type std::jthread throws when the system has no thread to give,
            // so the code under test goes through its ordinary fallback.
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
        }
        return std::jthread(std::move(task));
    }

private:
    std::vector<int> m_turns;
    // Atomic, so starts asked for from different threads still get different turn numbers.
    std::atomic<int> m_turn{0};
};

class MainWorkspaceViewModelImport : public ::testing::Test {
protected:
    // Just a path below the scratch folder; the folder appears once a test writes something into
    // it.
    std::string root() const { return harness.scratch.path() + "/tree"; }
    // GoogleTest makes a new fixture object for each test, so neither the files nor the clock
    // carry over from one test to the next.
    MainWorkspaceViewModelHarness harness;
};

TEST_F(MainWorkspaceViewModelImport, FolderTreeArrivesInWalkOrderInOneChangeWithItsRunningCount) {
    // 300 visible files in nested folders, two hidden files, a hidden folder and a link.
    for (int i = 0; i < 100; ++i) workspaceImportPartWriteFile(root() + "/a/f" + std::to_string(i) + ".txt");
    for (int i = 0; i < 150; ++i) workspaceImportPartWriteFile(root() + "/b/c/g" + std::to_string(i) + ".txt");
    for (int i = 0; i < 50; ++i) workspaceImportPartWriteFile(root() + "/h" + std::to_string(i) + ".txt");
    // Hidden files, the contents of a hidden folder and the link must all stay out. The expected
    // total is therefore 100 + 150 + 50 = 300 with nothing added for these four.
    workspaceImportPartWriteFile(root() + "/.hidden");
    workspaceImportPartWriteFile(root() + "/a/.DS_Store");
    workspaceImportPartWriteFile(root() + "/.secret/inside.txt");
    ASSERT_EQ(::symlink((root() + "/h0.txt").c_str(), (root() + "/link.txt").c_str()), 0);

    auto viewModel = harness.make();
    // Attached before the import starts, so the first entry it holds is the import's own opening
    // message.
    ImportRecorder recorder(*viewModel);
    workspaceImportPartImportPicked(harness, *viewModel, {root()});

    // A direct walk of the same tree supplies the expected order, so the test does not have to
    // spell out the order in which folders are visited.
    EXPECT_EQ(sourceURLs(*viewModel), WorkspaceFolderWalk::collectRegularFiles(root()));
    ASSERT_EQ(viewModel->rows().size(), 300u);
    EXPECT_EQ(recorder.rowChanges.size(), 2u); // the append, then the preview names
    // The files are counted in two batches but must reach the list as a single insertion, so views
    // update once for the 300 rows.
    EXPECT_EQ(recorder.rowChanges[0], (WorkspaceRowsChange{WorkspaceRowsChange::Kind::inserted, 0, 300}));
    EXPECT_EQ(viewModel->sourceRevision(), 1);
    EXPECT_EQ(viewModel->operationStatus().message, "已添加 300 项");
    EXPECT_FALSE(viewModel->imports().importProgress().has_value());
    EXPECT_FALSE(viewModel->isHomeVisible());
    EXPECT_FALSE(viewModel->imports().isImporting());
    // 300 files make one full batch of 256 and a rest of 44, hence the running counts 256 and 300.
    // The preview's two messages come next, and the import's own result has to be the last text
    // standing.
    const std::vector<std::string> expectedMessages{"正在导入…", "正在导入…已发现 256 个文件",
                                                    "正在导入…已发现 300 个文件", "正在生成预览…",
                                                    "规则预览已更新；生成操作计划后方可执行", "已添加 300 项"};
    EXPECT_EQ(recorder.messages, expectedMessages);
    // Indeterminate while the folder is scanned, with its running detail; then forward only.
    ASSERT_GE(recorder.progress.size(), 5u);
    EXPECT_EQ(recorder.progress[0], (WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0, true, {})));
    EXPECT_EQ(recorder.progress[1]->detail(), "正在扫描文件夹");
    EXPECT_EQ(recorder.progress[2]->detail(), WorkspaceProgressPresentation::importDiscoveryDetail(256));
    EXPECT_TRUE(recorder.progress[2]->isIndeterminate());
    // Counted from the end: the last entry is empty because the display closed, the one before it
    // is the full bar, and this third one is the 0.8 reached before the preview takes the bar to
    // 1.0.
    const auto& ceiling = recorder.progress[recorder.progress.size() - 3];
    EXPECT_DOUBLE_EQ(ceiling->fractionCompleted(), 0.8);
    EXPECT_FALSE(ceiling->isIndeterminate());
    EXPECT_DOUBLE_EQ(recorder.progress[recorder.progress.size() - 2]->fractionCompleted(), 1.0);
    EXPECT_FALSE(recorder.progress.back().has_value());
    for (std::size_t i = 0; i < viewModel->rows().size(); ++i) {
        const auto& row = viewModel->rows()[i];
        EXPECT_EQ(row.previewName, std::to_string(i + 1) + row.originalName); // the default rules number rows
        EXPECT_EQ(row.id().size(), 36u);
        EXPECT_TRUE(row.modifiedAt.has_value());
    }
}

// Files chosen one by one take the folder import's road: batches of 256, one running count per
// batch, the progress published once per whole percent at most, every file once and in order.
TEST_F(MainWorkspaceViewModelImport, FilesChosenOneByOneArriveInBatchesLikeAFoldersFiles) {
    std::vector<std::string> urls;
    // 600 files split into batches of 256, 256 and 88, which gives the running counts 256, 512 and
    // 600 expected below.
    for (int i = 0; i < 600; ++i) {
        urls.push_back(root() + "/f" + std::to_string(i) + ".txt");
        workspaceImportPartWriteFile(urls.back());
    }
    auto viewModel = harness.make();
    ImportRecorder recorder(*viewModel);
    workspaceImportPartImportPicked(harness, *viewModel, urls);

    EXPECT_EQ(sourceURLs(*viewModel), urls);
    ASSERT_EQ(recorder.rowChanges.size(), 2u); // the append, then the preview names
    EXPECT_EQ(recorder.rowChanges[0], (WorkspaceRowsChange{WorkspaceRowsChange::Kind::inserted, 0, 600}));
    const std::vector<std::string> expectedMessages{"正在导入…", "正在导入…已发现 256 个文件",
                                                    "正在导入…已发现 512 个文件", "正在导入…已发现 600 个文件",
                                                    "正在生成预览…", "规则预览已更新；生成操作计划后方可执行",
                                                    "已添加 600 项"};
    EXPECT_EQ(recorder.messages, expectedMessages);
    std::vector<std::int64_t> percents;
    for (const auto& progress : recorder.progress) {
        // Indeterminate entries show a moving bar instead of a number, so they are left out of the
        // percentage checks.
        if (progress && !progress->isIndeterminate()) percents.push_back(*progress->displayPercentage());
    }
    // 0 to 100 are 101 whole values, so a longer list would mean that some percentage had been
    // published twice.
    EXPECT_LE(percents.size(), 101u);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    // Neighbours are enough to look at, because the check above has established that the values
    // are in order.
    EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end()) << "a percent shown twice";
}

// More files chosen one by one than one worker looks at: each is listed once, in the order given,
// a file given twice (in parts of the list far apart) is refused the second time, an item that is
// not there adds nothing, and a folder among them is walked. Every file given is registered with
// its own grant; the folder's files inherit the folder's access.
TEST_F(MainWorkspaceViewModelImport, ManyFilesChosenOneByOneAreListedOnceInOrderAndRegistered) {
    std::vector<std::string> files;
    // The numbers run in the order of the names given, so the list can be compared with `files`
    // directly.
    for (int i = 0; i < 5000; ++i) {
        files.push_back(root() + "/many/f" + std::to_string(i) + ".txt");
        workspaceImportPartWriteFile(files.back());
    }
    workspaceImportPartWriteFile(root() + "/sub/a.txt");
    workspaceImportPartWriteFile(root() + "/sub/b.txt");
    std::vector<std::string> given = files;
    // The later position is filled first, so the second insertion cannot shift where this one goes
    // in. After both, the missing file sits at 3000 and the repeated one at 4501, far behind its
    // first appearance at 10.
    given.insert(given.begin() + 4500, files[10]);
    given.insert(given.begin() + 3000, root() + "/many/missing.txt");
    given.push_back(root() + "/sub");

    auto viewModel = harness.make();
    workspaceImportPartImportPicked(harness, *viewModel, given);

    // The repeated file keeps its first place, the missing one leaves no gap, and the folder's
    // files come last because the folder was given last.
    std::vector<std::string> expected = files;
    for (const auto& file : WorkspaceFolderWalk::collectRegularFiles(root() + "/sub")) expected.push_back(file);
    EXPECT_EQ(sourceURLs(*viewModel), expected);
    // Just the repeated file counts as filtered; the missing one is passed over without being
    // counted.
    EXPECT_EQ(viewModel->imports().importFilterCount(), 1);
    // 5000 files given directly and 2 found in the folder.
    EXPECT_EQ(viewModel->operationStatus().message, "已添加 5002 项");

    const auto access = viewModel->importedAccess().snapshot();
    const auto holds = [](const std::vector<std::string>& keys, const std::string& path) {
        // The store's keys are looked up by canonical path, so the test resolves its own path the
        // same way. The binary search relies on the snapshot's keys being sorted.
        return std::binary_search(keys.begin(), keys.end(), std::filesystem::canonical(path).string());
    };
    // A sample across the list: both ends, the file that was given twice, and two neighbours in
    // between.
    for (const int i : {0, 10, 2047, 2048, 4999}) {
        EXPECT_TRUE(holds(access.grantKeys, files[static_cast<std::size_t>(i)])) << i;
    }
    EXPECT_TRUE(holds(access.retainedDirectoryKeys, root() + "/sub"));
    EXPECT_TRUE(holds(access.inheritedDescendantKeys, root() + "/sub/a.txt"));
    // The counterpart of the line above: a file found by the walk is covered by its folder and
    // must not get a grant of its own.
    EXPECT_FALSE(holds(access.grantKeys, root() + "/sub/a.txt"));
}

// A drop of many items reports its loading stretch once per whole percent, not once per item.
TEST_F(MainWorkspaceViewModelImport, DropLoadingPublishesEachWholePercentOnce) {
    auto viewModel = harness.make();
    // Started before the recorder is attached, so whatever the start publishes is not part of the
    // 21 changes counted below.
    viewModel->imports().beginExternalDrop(10000);
    ImportRecorder recorder(*viewModel);
    // Ten thousand calls for a stretch of 20 percent come to 500 items per percent, so nearly all
    // of these calls must publish nothing.
    for (int i = 1; i <= 10000; ++i) viewModel->imports().updateExternalDropProgress(i, 10000);
    // The loading stretch is the first fifth of the bar: 0 %, 1 %, … 20 %.
    EXPECT_EQ(recorder.progress.size(), 21u);
    ASSERT_TRUE(viewModel->imports().importProgress().has_value());
    EXPECT_EQ(viewModel->imports().importProgress()->displayPercentage(), 20);
}

TEST_F(MainWorkspaceViewModelImport, UnreadableSubfolderIsCountedAndTheRestIsImported) {
    workspaceImportPartWriteFile(root() + "/ok/one.txt");
    workspaceImportPartWriteFile(root() + "/locked/two.txt");
    workspaceImportPartWriteFile(root() + "/three.txt");
    auto environment = harness.environment();
    auto reader = std::make_shared<UnreadableFolderReader>("locked");
    // Built by hand instead of through harness.make(), because the folder reader has to be in the
    // environment that the constructor receives.
    MainWorkspaceViewModel viewModel(BatchRenameCore::RulePipelineProcessor(), harness.recordingActions(),
                                     BatchRenameCore::RenameDiagnosticsV1::disabled(), false, nullptr, std::nullopt,
                                     [&] {
                                         environment.folderReader = reader;
                                         return environment;
                                     }());
    workspaceImportPartImportPicked(harness, viewModel, {root()});

    auto urls = sourceURLs(viewModel);
    // Sorted because this test is about which files arrive; the order in which the walk meets them
    // is checked elsewhere.
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ(urls, (std::vector<std::string>{root() + "/ok/one.txt", root() + "/three.txt"}));
    // The folder that could not be opened counts as one item. What it contains is unknown to the
    // import and cannot be counted.
    EXPECT_EQ(viewModel.imports().importFilterCount(), 1);
    EXPECT_EQ(viewModel.operationStatus().message, "已添加 2 项");
}

TEST_F(MainWorkspaceViewModelImport, DuplicatesAreDroppedAndTheNoticeHidesAfterTwoPointTwoSeconds) {
    workspaceImportPartWriteFile(root() + "/a.txt");
    workspaceImportPartWriteFile(root() + "/b.txt");
    auto viewModel = harness.make();
    workspaceImportPartImportPicked(harness, *viewModel, {root() + "/a.txt"});
    ASSERT_EQ(viewModel->rows().size(), 1u);

    // The same file again, under a spelling of its own: nothing changes but the notice.
    workspaceImportPartImportPicked(harness, *viewModel, {root() + "/./a.txt"});
    EXPECT_EQ(viewModel->rows().size(), 1u);
    EXPECT_EQ(viewModel->operationStatus().message, "没有可添加的文件");
    // The revision goes up when rows are added, so an import that adds nothing must leave it at
    // the 1 of the first import.
    EXPECT_EQ(viewModel->sourceRevision(), 1);
    EXPECT_EQ(viewModel->imports().importFilterCount(), 1);

    // The folder and one of its own files: the file counts once.
    workspaceImportPartImportPicked(harness, *viewModel, {root(), root() + "/b.txt"});
    EXPECT_EQ(sourceURLs(*viewModel), (std::vector<std::string>{root() + "/a.txt", root() + "/b.txt"}));
    // The notice from the import before is still showing, so its 1 is included: 1 + a.txt + b.txt
    // = 3.
    EXPECT_EQ(viewModel->imports().importFilterCount(), 3); // a.txt from the folder, b.txt given again
    EXPECT_EQ(viewModel->operationStatus().message, "已添加 1 项");

    // One millisecond short of 2200 the notice must still be there, and the next step reaches the
    // limit exactly. The manual clock makes this exact without waiting.
    harness.main->advance(2199ms);
    EXPECT_EQ(viewModel->imports().importFilterCount(), 3);
    harness.main->advance(1ms);
    EXPECT_EQ(viewModel->imports().importFilterCount(), 0);
}

TEST_F(MainWorkspaceViewModelImport, FilteredNoticeShowsTheSumUntilTwoPointTwoSecondsAfterTheLastReport) {
    auto viewModel = harness.make();
    // Reporting nothing must not open the notice, and so must not leave a timer behind either.
    viewModel->imports().reportFilteredImport(0);
    EXPECT_EQ(harness.main->pendingTimers(), 0u);
    viewModel->imports().reportFilteredImport(2);
    harness.main->advance(1000ms);
    // The second report adds to the first, 2 + 3 = 5, and starts the time again: the notice now
    // ends at 1000 + 2200 = 3200 ms. Had the first timer survived, the count would drop during the
    // advance below.
    viewModel->imports().reportFilteredImport(3);
    EXPECT_EQ(viewModel->imports().importFilterCount(), 5);
    harness.main->advance(2199ms);
    EXPECT_EQ(viewModel->imports().importFilterCount(), 5);
    harness.main->advance(1ms);
    EXPECT_EQ(viewModel->imports().importFilterCount(), 0);
}

struct FeatureCase {
    // Becomes part of the test's name, so it must be unique in the table and made of characters
    // GoogleTest accepts there, without spaces or punctuation.
    const char* name;
    WorkspaceFeature feature;
    std::vector<std::string> items; // relative to the tree; "dir/" items are folders
    // Relative to the tree like `items`, in the order the rows must have.
    std::vector<std::string> expectedRows;
    // Counts items turned down for being of the wrong kind. Empty, missing or refused entries are
    // told by the message instead and leave this at 0.
    std::int64_t expectedFiltered;
    std::string expectedMessage;
};

class ImportByFeature : public ::testing::TestWithParam<FeatureCase> {};

TEST_P(ImportByFeature, KeepsWhatTheFeatureTakes) {
    const auto& param = GetParam();
    // This suite does not use the fixture above, so each case brings its own harness and its own
    // scratch folder.
    MainWorkspaceViewModelHarness harness;
    const std::string root = harness.scratch.path() + "/tree";
    // "one" gets a file and "two" stays empty, which is what separates an ordinary folder from the
    // empty-folder message.
    std::filesystem::create_directories(root + "/one");
    std::filesystem::create_directories(root + "/two");
    workspaceImportPartWriteFile(root + "/one/inner.txt");
    workspaceImportPartWriteFile(root + "/x.txt");
    workspaceImportPartWriteFile(root + "/y.txt");
    workspaceImportPartWriteFile(root + "/z.txt");
    auto viewModel = harness.make();
    // Chosen before the import, since the selected feature decides which items are kept and which
    // message is shown.
    viewModel->setSelectedFeature(param.feature);
    // Gives the entry a pending hand-over to end. The check below expects it gone in every case of
    // the table, including those that add no rows.
    viewModel->registerFinderHandoff(BatchRenameCore::UUID::random());
    std::vector<std::string> items;
    for (const auto& item : param.items) items.push_back(root + "/" + item);
    workspaceImportPartImportPicked(harness, *viewModel, items);

    std::vector<std::string> expected;
    for (const auto& row : param.expectedRows) expected.push_back(root + "/" + row);
    EXPECT_EQ(sourceURLs(*viewModel), expected);
    EXPECT_EQ(viewModel->imports().importFilterCount(), param.expectedFiltered);
    EXPECT_EQ(viewModel->operationStatus().message, param.expectedMessage);
    EXPECT_FALSE(viewModel->pendingFinderHandoffRequestID().has_value());
    EXPECT_FALSE(viewModel->imports().importProgress().has_value());
    // Cases without rows pass through this loop unchecked; the comparison with `expected` has
    // covered them already.
    for (const auto& row : viewModel->rows()) EXPECT_EQ(row.isDirectory(), param.feature != WorkspaceFeature::fileRename);
}

// Read a case from left to right: the first gives five items to folder rename, keeps the two
// folders in their given order, counts the three files as filtered and reports two items added.
// The creation cases filter nothing, because there the whole entry is either taken or refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ImportByFeature,
    ::testing::Values(
        FeatureCase{"FolderRenameKeepsFolders", WorkspaceFeature::folderRename,
                    {"one", "x.txt", "two", "y.txt", "z.txt"}, {"one", "two"}, 3, "已添加 2 项"},
        FeatureCase{"FolderAttributesWithOnlyFiles", WorkspaceFeature::folderAttributes, {"x.txt", "y.txt"}, {}, 2,
                    "没有可识别的文件夹"},
        FeatureCase{"FolderExtractionWithNothing", WorkspaceFeature::folderExtraction, {}, {}, 0, "没有可添加的文件夹"},
        // The folder is added as a row; the local preview that follows rebuilds the creation list
        // from its settings (no names imported yet: no rows).
        FeatureCase{"CreateFilesTakesAFolder", WorkspaceFeature::createFiles, {"one"}, {}, 0, "已添加 1 项"},
        FeatureCase{"CreateFoldersRefuses", WorkspaceFeature::createFolders, {"one", "x.txt"}, {}, 0,
                    "批量新建文件夹请在工作台选择创建目录，不接收已有文件夹"},
        FeatureCase{"FileRenameEmptyFolder", WorkspaceFeature::fileRename, {"two"}, {}, 0, "文件夹为空，请重新添加"},
        FeatureCase{"FileRenameMissingItem", WorkspaceFeature::fileRename, {"gone.txt"}, {}, 0, "没有可添加的文件"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWorkspaceViewModelImport, AFolderAlreadyListedIsNotAddedTwice) {
    std::filesystem::create_directories(root() + "/one");
    auto viewModel = harness.make();
    viewModel->setSelectedFeature(WorkspaceFeature::folderRename);
    workspaceImportPartImportPicked(harness, *viewModel, {root() + "/one"});
    // The trailing slash makes a different string for the same folder, so the comparison cannot
    // rest on the text as given.
    workspaceImportPartImportPicked(harness, *viewModel, {root() + "/one/"});
    EXPECT_EQ(viewModel->rows().size(), 1u);
    EXPECT_EQ(viewModel->operationStatus().message, "这些项目已在列表中，未重复添加");
    EXPECT_EQ(viewModel->imports().importFilterCount(), 1);
    EXPECT_EQ(viewModel->sourceRevision(), 1);
}

TEST_F(MainWorkspaceViewModelImport, DropProgressMovesForwardThroughItsStretches) {
    workspaceImportPartWriteFile(root() + "/a.txt");
    workspaceImportPartWriteFile(root() + "/b.txt");
    auto viewModel = harness.make();
    ImportRecorder recorder(*viewModel);
    viewModel->imports().beginExternalDrop(2);
    EXPECT_EQ(viewModel->operationStatus().message, "正在接收 2 个拖入项目…");
    // Three of four loaded is 0.75 of the first fifth of the bar, 0.2 × 0.75 = 0.15. The total
    // comes from this call and not from the 2 announced at the start.
    viewModel->imports().updateExternalDropProgress(3, 4);
    bool ended = false;
    viewModel->imports().addDroppedURLsWithProgress({root() + "/a.txt", root() + "/b.txt"}, [&] { ended = true; });
    ASSERT_TRUE(driveUntil(harness, [&] { return ended; }));

    std::vector<double> fractions;
    for (const auto& progress : recorder.progress) {
        // The stretches without a known end carry no fraction to compare and are skipped.
        if (progress && !progress->isIndeterminate()) fractions.push_back(progress->fractionCompleted());
    }
    // Loading 0.15; both items, read in one batch, 0.2 + 0.24; rows added at 1 − 0.2 × 0.8; the preview 1.
    const std::vector<double> expected{0.15, 0.44, 0.84, 1.0};
    ASSERT_EQ(fractions.size(), expected.size());
    // The fractions come from floating-point sums and products, so they are compared within a
    // tolerance instead of exactly.
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(fractions[i], expected[i], 1e-9) << i;
    EXPECT_FALSE(recorder.progress.back().has_value());
    EXPECT_EQ(viewModel->rows().size(), 2u);
}

TEST_F(MainWorkspaceViewModelImport, ASecondImportWaitsForTheFirstAndLosesNothing) {
    for (int i = 0; i < 600; ++i) workspaceImportPartWriteFile(root() + "/first/f" + std::to_string(i) + ".txt");
    for (int i = 0; i < 300; ++i) workspaceImportPartWriteFile(root() + "/second/s" + std::to_string(i) + ".txt");
    auto viewModel = harness.make();
    std::vector<int> ended;
    viewModel->imports().addURLsWithProgress({root() + "/first"}, [&] { ended.push_back(1); });
    // Lets the first import get under way, so that the drop arrives in the middle of it and not
    // before it began.
    harness.main->runAll();
    // Arrives while the first walks: a drop holding one of the first's files and a new folder.
    viewModel->imports().beginExternalDrop(2);
    viewModel->imports().addDroppedURLsWithProgress({root() + "/first/f0.txt", root() + "/second"}, [&] { ended.push_back(2); });
    ASSERT_TRUE(driveUntil(harness, [&] { return ended.size() == 2; }));

    // The second entry's callback must not overtake the first's, even though the drop was received
    // while the first was still running.
    EXPECT_EQ(ended, (std::vector<int>{1, 2}));
    auto expected = WorkspaceFolderWalk::collectRegularFiles(root() + "/first");
    const auto second = WorkspaceFolderWalk::collectRegularFiles(root() + "/second");
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(sourceURLs(*viewModel), expected);
    // The last message belongs to the second entry alone: 301 files reached it, one was already
    // listed, and 300 were added.
    EXPECT_EQ(viewModel->operationStatus().message, "已添加 300 项");
    // One step per entry that added rows.
    EXPECT_EQ(viewModel->sourceRevision(), 2);
    // Every row, old and new, is named by its place in the whole list (the default rules number them).
    for (std::size_t i = 0; i < viewModel->rows().size(); ++i) {
        const auto& row = viewModel->rows()[i];
        ASSERT_EQ(row.previewName, std::to_string(i + 1) + row.originalName) << i;
    }
    EXPECT_EQ(viewModel->imports().importFilterCount(), 1);
    EXPECT_FALSE(viewModel->imports().importProgress().has_value());
    EXPECT_FALSE(viewModel->imports().isImporting());
}

// Views refresh from published changes only: the change that ends the last import must already
// read the workbench idle, or every control stays disabled after the import.
TEST_F(MainWorkspaceViewModelImport, TheLastChangeOfAnImportReadsTheWorkbenchIdle) {
    for (int i = 0; i < 20; ++i) workspaceImportPartWriteFile(root() + "/first/f" + std::to_string(i) + ".txt");
    workspaceImportPartWriteFile(root() + "/second/s.txt");
    auto viewModel = harness.make();
    std::vector<bool> busyAtChange;
    // Samples isBusy() at the moment a change is delivered, which is when a view would read it.
    // Reading it after the import would not show a late update.
    const auto token = viewModel->observe([&](const WorkspacePropertyChange& change) {
        if (change.phase == WorkspaceChangePhase::didChange) busyAtChange.push_back(viewModel->isBusy());
    });
    int ended = 0;
    // One entry alone, then two where the second waits for the first.
    viewModel->imports().addURLsWithProgress({root() + "/first"}, [&] { ++ended; });
    ASSERT_TRUE(driveUntil(harness, [&] { return ended == 1; }));
    ASSERT_FALSE(busyAtChange.empty());
    EXPECT_FALSE(busyAtChange.back());
    // Empties the list so that the same 20 files count as new again; with the one file of the
    // second folder the total below is 21.
    viewModel->list().clear();
    harness.main->runAll();
    viewModel->imports().addURLsWithProgress({root() + "/first"}, [&] { ++ended; });
    viewModel->imports().addURLsWithProgress({root() + "/second"}, [&] { ++ended; });
    ASSERT_TRUE(driveUntil(harness, [&] { return ended == 3; }));
    EXPECT_EQ(viewModel->rows().size(), 21u);
    EXPECT_FALSE(busyAtChange.back());

    // An entry that folder creation turns away ends with its message, the workbench idle.
    viewModel->setSelectedFeature(WorkspaceFeature::createFolders);
    harness.main->runAll();
    // Forgets the samples of the earlier imports and of the feature switch, so the last one
    // checked belongs to the refused entry.
    busyAtChange.clear();
    viewModel->imports().addURLsWithProgress({root() + "/first"}, [&] { ++ended; });
    ASSERT_TRUE(driveUntil(harness, [&] { return ended == 4; }));
    ASSERT_FALSE(busyAtChange.empty());
    EXPECT_FALSE(busyAtChange.back());
    EXPECT_FALSE(viewModel->isBusy());
}

TEST_F(MainWorkspaceViewModelImport, ALongListIsReadInPiecesAndStillNothingIsAddedTwice) {
    // More rows than are read in one task when an import starts.
    constexpr int kFiles = 8500;
    // The remainder picks the folder, so file 3 lies in d3, which is the path given a second time
    // below.
    for (int i = 0; i < kFiles; ++i) workspaceImportPartWriteFile(root() + "/d" + std::to_string(i % 10) + "/f" + std::to_string(i));
    auto viewModel = harness.make();
    viewModel->setSelectedFeature(WorkspaceFeature::fileAttributes);
    workspaceImportPartImportPicked(harness, *viewModel, {root()});
    ASSERT_EQ(viewModel->rows().size(), static_cast<std::size_t>(kFiles));
    harness.main->advance(2200ms);

    workspaceImportPartWriteFile(root() + "/new.txt");
    // The whole folder again, holding one new file, plus one of its old files by name.
    workspaceImportPartImportPicked(harness, *viewModel, {root(), root() + "/d3/f3"});
    EXPECT_EQ(viewModel->rows().size(), static_cast<std::size_t>(kFiles + 1));
    EXPECT_EQ(viewModel->rows().back().sourceURL(), root() + "/new.txt");
    // 8500 files found again by the walk and d3/f3 once more by name make 8501 turned down, with
    // the new file as the single addition.
    EXPECT_EQ(viewModel->imports().importFilterCount(), kFiles + 1);
    EXPECT_EQ(viewModel->operationStatus().message, "已添加 1 项");
}

TEST_F(MainWorkspaceViewModelImport, CancellingAWalkAddsNothingAndEndsTheQueuedEntriesToo) {
    // 2000 files over 20 folders are 100 in each, the number the last check expects from d2.
    for (int i = 0; i < 2000; ++i) workspaceImportPartWriteFile(root() + "/d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".txt");
    auto viewModel = harness.make();
    ImportRecorder recorder(*viewModel);
    int ended = 0;
    viewModel->imports().addURLsWithProgress({root()}, [&] { ++ended; });
    // Waits behind the first entry and has not started when the cancel comes, yet its callback
    // must run too, or its caller would wait for good.
    viewModel->imports().addURLsWithProgress({root() + "/d1"}, [&] { ++ended; });
    // The first message is the opening one and the second a running count, so the walk is known to
    // be working when it is cancelled.
    ASSERT_TRUE(driveUntil(harness, [&] { return recorder.messages.size() >= 2; })); // a batch was counted
    const auto message = viewModel->operationStatus().message;
    viewModel->imports().cancelImports();
    // Checked straight after the call, with no turn of the executor in between: both callbacks
    // have to run inside cancelImports().
    EXPECT_EQ(ended, 2);
    harness.main->runAll();
    // Gives workers that were still busy time to post what they had found. The second run then
    // delivers it, and none of it may reach the list.
    std::this_thread::sleep_for(20ms);
    harness.main->runAll();
    EXPECT_TRUE(viewModel->rows().empty());
    EXPECT_EQ(viewModel->sourceRevision(), 0);
    // Cancelling writes no message of its own and late results must not write one either, so the
    // text read before the cancel still stands.
    EXPECT_EQ(viewModel->operationStatus().message, message);
    EXPECT_FALSE(viewModel->imports().importProgress().has_value());
    EXPECT_FALSE(viewModel->imports().isImporting());

    // The next import runs as usual.
    workspaceImportPartImportPicked(harness, *viewModel, {root() + "/d2"});
    EXPECT_EQ(viewModel->rows().size(), 100u);
}

// Files chosen one by one, cancelled by what watches the import as soon as their first batch is
// counted: the steps that were ready behind that batch are dropped with it, so the overlay stays
// closed, nothing is listed and the entry has ended once.
TEST_F(MainWorkspaceViewModelImport, CancellingWhenTheFirstBatchOfChosenFilesIsCountedLeavesTheOverlayClosed) {
    std::vector<std::string> urls;
    for (int i = 0; i < 1500; ++i) {
        urls.push_back(root() + "/f" + std::to_string(i) + ".txt");
        workspaceImportPartWriteFile(urls.back());
    }
    auto viewModel = harness.make();
    bool cancelled = false;
    int ended = 0;
    std::vector<std::optional<WorkspaceProgressPresentation>> progressAfterCancel;
    // Cancels from inside the notification itself, so the import is stopped while it is still
    // publishing the batch that set this off.
    const auto token = viewModel->observe([&](const WorkspacePropertyChange& change) {
        if (change.phase != WorkspaceChangePhase::didChange) return;
        if (cancelled && change.property == Property::importProgress) {
            progressAfterCancel.push_back(viewModel->imports().importProgress());
        }
        if (!cancelled && change.property == Property::operationStatus &&
            viewModel->operationStatus().message == "正在导入…已发现 256 个文件") {
            // Set before the call, because cancelling publishes changes that come back into this
            // observer. The flag keeps it from cancelling twice and has the closing progress
            // recorded.
            cancelled = true;
            viewModel->imports().cancelImports();
        }
    });
    viewModel->imports().addURLsWithProgress(urls, [&] { ++ended; });
    ASSERT_TRUE(driveUntil(harness, [&] { return cancelled; }));
    // Several short rounds, since workers may post results at different moments after the cancel;
    // each round delivers what has arrived so far.
    for (int i = 0; i < 5; ++i) {
        harness.main->runAll();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(viewModel->rows().empty());
    EXPECT_FALSE(viewModel->imports().importProgress().has_value());
    // The cancel may publish the closing, which is an empty value. A value with content would mean
    // that a dropped step had opened the display again.
    for (const auto& progress : progressAfterCancel) EXPECT_FALSE(progress.has_value()) << "the overlay came back";
    EXPECT_FALSE(viewModel->imports().isImporting());
}

TEST_F(MainWorkspaceViewModelImport, DestroyingTheViewModelDuringImportsIsSafe) {
    for (int i = 0; i < 3000; ++i) workspaceImportPartWriteFile(root() + "/d" + std::to_string(i % 30) + "/f" + std::to_string(i) + ".txt");
    // The number of turns the import gets before its view model goes away. At 0 it is destroyed
    // before a single posted task has run; the larger numbers let more of the work begin.
    for (int stopAfter : {0, 1, 3, 8}) {
        auto viewModel = harness.make();
        // Even numbers walk one tree for files, odd ones hand over thirty folders for folder
        // rename, so both ways of making rows are cut short.
        viewModel->setSelectedFeature(stopAfter % 2 == 0 ? WorkspaceFeature::fileRename : WorkspaceFeature::folderRename);
        std::vector<std::string> folders;
        for (int d = 0; d < 30; ++d) folders.push_back(root() + "/d" + std::to_string(d));
        viewModel->imports().addURLsWithProgress(stopAfter % 2 == 0 ? std::vector<std::string>{root()} : folders);
        for (int i = 0; i < stopAfter; ++i) {
            harness.main->runAll();
            std::this_thread::sleep_for(2ms);
        }
        // Workers may still be running here, and the executor outlives the view model, so tasks
        // already posted to it are left without their target.
        viewModel.reset();
        std::this_thread::sleep_for(5ms);
        harness.main->runAll(); // results posted by the workers find nothing to apply
    }
}

TEST_F(MainWorkspaceViewModelImport, DatesBeforeNineteenSeventyRoundTowardTheEarlierSecond) {
    const std::string file = root() + "/old.txt";
    const std::string folder = root() + "/old-folder";
    workspaceImportPartWriteFile(file);
    std::filesystem::create_directories(folder);
    // 1.5 s before the epoch: the second is -2 and half of it has passed.
    const struct timespec times[2] = {{-2, 500'000'000}, {-2, 500'000'000}};
    // Set after the file is written, since writing would put the current time back.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << std::strerror(errno);
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << std::strerror(errno);
    const BatchRenameCore::RuleDate expected{std::chrono::milliseconds(-1500)};
    // A fixed zone, so the labels below do not depend on the machine that runs the test.
    const BatchRenameCore::RuleTimeZone utc{"GMT"};

    const auto metadata = WorkspaceImportPart::fileImportMetadata(file, LinuxWorkspaceFileFactsReader::shared());
    ASSERT_TRUE(metadata.has_value());
    EXPECT_EQ(metadata->modifiedAt, expected);
    EXPECT_FALSE(metadata->isDirectory);
    // A path that does not exist gives an empty result instead of metadata with made-up dates.
    EXPECT_FALSE(WorkspaceImportPart::fileImportMetadata(root() + "/none", LinuxWorkspaceFileFactsReader::shared()));

    auto files = harness.make();
    workspaceImportPartImportPicked(harness, *files, {root()}); // found by the walk
    ASSERT_EQ(files->rows().size(), 1u);
    EXPECT_EQ(files->rows()[0].modifiedAt, expected);
    // -1.5 s lies inside the second that begins two seconds before midnight, so the label ends in
    // 58. Cutting toward zero would give -1 s and a label ending in 59.
    EXPECT_EQ(WorkspaceFileRow::timestampLabel(files->rows()[0].modifiedAt, utc), "1969-12-31 23:59:58");

    auto folders = harness.make();
    folders->setSelectedFeature(WorkspaceFeature::folderAttributes);
    workspaceImportPartImportPicked(harness, *folders, {folder}); // made by the row factory
    ASSERT_EQ(folders->rows().size(), 1u);
    EXPECT_EQ(folders->rows()[0].modifiedAt, expected);
    EXPECT_EQ(WorkspaceFileRow::timestampLabel(folders->rows()[0].modifiedAt, utc), "1969-12-31 23:59:58");
}

TEST_F(MainWorkspaceViewModelImport, RenamePreviewAfterImportNamesEveryRowByPosition) {
    for (const char* name : {"a.txt", "b.tar.gz", "c"}) workspaceImportPartWriteFile(root() + "/" + name);
    std::filesystem::create_directories(root() + "/d.e");
    auto viewModel = harness.make();
    // Set before the import, so the first preview after it already uses these rules.
    WorkspaceRuleDraft draft;
    draft.selectedTab = WorkspaceRuleTab::insert;
    draft.insertText = "X-";
    draft.sequenceEnabled = true;
    draft.sequencePosition = WorkspaceSequencePosition::end;
    viewModel->setRuleDraft(draft);
    workspaceImportPartImportPicked(harness, *viewModel, {root() + "/a.txt", root() + "/b.tar.gz", root() + "/c"});
    std::vector<std::string> names;
    for (const auto& row : viewModel->rows()) names.push_back(row.previewName);
    // The text goes in front and the number at the end of the base name, before the last
    // extension. "b.tar.gz" has the base "b.tar" and, as the second row, becomes "X-b.tar2.gz";
    // "c" has no extension, so its number simply closes the name.
    EXPECT_EQ(names, (std::vector<std::string>{"X-a1.txt", "X-b.tar2.gz", "X-c3"}));
    EXPECT_EQ(viewModel->operationStatus().phase, WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::editing));
    EXPECT_EQ(viewModel->operationStatus().total, 3);

    // Folders keep their whole name as the base name.
    auto folders = harness.make();
    folders->setSelectedFeature(WorkspaceFeature::folderRename);
    folders->setRuleDraft(draft);
    workspaceImportPartImportPicked(harness, *folders, {root() + "/d.e"});
    ASSERT_EQ(folders->rows().size(), 1u);
    // A folder has no extension to set apart, so the number follows "d.e" as a whole. Treated as a
    // file it would have become "X-d1.e".
    EXPECT_EQ(folders->rows()[0].previewName, "X-d.e1");
}

// The names checked on the workers stand for the list's own check: one generated name that fails
// it, among several chunks of rows, gives the check's message; without it the preview is ready.
TEST_F(MainWorkspaceViewModelImport, RenamePreviewAfterImportReportsAGeneratedNameThatFailsTheCheck) {
    for (int i = 0; i < 600; ++i) workspaceImportPartWriteFile(root() + "/f" + std::to_string(i) + ".txt");
    WorkspaceRuleDraft draft;
    draft.selectedTab = WorkspaceRuleTab::insert;
    draft.insertText = "X-";
    const std::string ready = "规则预览已更新；生成操作计划后方可执行";
    {
        // The scope ends this view model before the second one is made over the same tree.
        auto viewModel = harness.make();
        viewModel->setRuleDraft(draft);
        ImportRecorder recorder(*viewModel);
        workspaceImportPartImportPicked(harness, *viewModel, {root()});
        ASSERT_EQ(viewModel->rows().size(), 600u);
        // Searched for among the recorded messages, because the import's result has replaced it in
        // the status line by now.
        EXPECT_NE(std::find(recorder.messages.begin(), recorder.messages.end(), ready), recorder.messages.end());
    }
    // Linux allows a colon in a file name, so the file can be created, but the name check turns
    // down the preview name made from it. It is the single failing name among 601.
    workspaceImportPartWriteFile(root() + "/z:z.txt");
    auto viewModel = harness.make();
    viewModel->setRuleDraft(draft);
    ImportRecorder recorder(*viewModel);
    workspaceImportPartImportPicked(harness, *viewModel, {root()});
    ASSERT_EQ(viewModel->rows().size(), 601u);
    // The ready message must be missing altogether: showing it first and the notice afterwards
    // would also be wrong.
    EXPECT_EQ(std::find(recorder.messages.begin(), recorder.messages.end(), ready), recorder.messages.end());
    EXPECT_NE(std::find(recorder.messages.begin(), recorder.messages.end(),
                        std::string(WorkspaceRuleDraft::illegalFilenameCharactersNotice)),
              recorder.messages.end());
}

// A long list's new names are checked a part per turn once they are shown: the import ends (its
// message, its entry's end) only after the check, a turn or more after the names.
TEST_F(MainWorkspaceViewModelImport, ALongListsNamesAreCheckedAPartPerTurnBeforeTheImportEnds) {
    const int count = 2100;
    for (int i = 0; i < count; ++i) workspaceImportPartWriteFile(root() + "/f" + std::to_string(i) + ".txt");
    auto viewModel = harness.make();
    WorkspaceRuleDraft draft;
    draft.selectedTab = WorkspaceRuleTab::insert;
    draft.insertText = "X-";
    viewModel->setRuleDraft(draft);
    bool ended = false;
    // The turn after the one that showed every name: whether the import had ended by then.
    std::optional<bool> endedOnTheNextTurn;
    // Stays empty until the posted turn has run, so the second wait below can use it to tell that
    // the turn took place.
    std::optional<bool> busyOnTheNextTurn;
    auto token = viewModel->observe([&](const WorkspacePropertyChange& change) {
        const auto& rows = viewModel->rows();
        // Passes once, at the first change after which the first and the last row both carry the
        // new text. Once `endedOnTheNextTurn` holds a value, later changes are ignored.
        if (change.property != Property::rows || change.phase != WorkspaceChangePhase::didChange || endedOnTheNextTurn ||
            rows.size() != static_cast<std::size_t>(count) || rows.front().previewName.find("X-") == std::string::npos ||
            rows.back().previewName.find("X-") == std::string::npos) {
            return;
        }
        endedOnTheNextTurn = true; // until the posted turn says otherwise
        // Posted instead of read here, because the question is what holds one turn later. Reading
        // at once would not show whether the check had been spread over further turns.
        harness.main->post([&] {
            endedOnTheNextTurn = ended;
            busyOnTheNextTurn = viewModel->isBusy();
        });
    });
    viewModel->imports().addURLsWithProgress({root()}, [&] { ended = true; });
    ASSERT_TRUE(driveUntil(harness, [&] { return ended; }));
    // The posted turn writes to variables of this test, so the test waits until it has run before
    // reading them.
    ASSERT_TRUE(driveUntil(harness, [&] { return busyOnTheNextTurn.has_value(); }));
    EXPECT_EQ(endedOnTheNextTurn, std::optional(false));
    // The workbench has to stay busy while names are being checked, although the list already
    // shows them.
    EXPECT_EQ(busyOnTheNextTurn, std::optional(true));
    EXPECT_EQ(viewModel->operationStatus().message, "已添加 " + std::to_string(count) + " 项");
    EXPECT_FALSE(viewModel->isBusy());
}

TEST_F(MainWorkspaceViewModelImport, ImportedNamesNameOnlyTheRowsTheyReach) {
    for (int i = 0; i < 8; ++i) workspaceImportPartWriteFile(root() + "/f" + std::to_string(i) + ".txt");
    auto viewModel = harness.make();
    WorkspaceRuleDraft draft;
    draft.selectedTab = WorkspaceRuleTab::importRule;
    std::vector<WorkspaceImportedRuleName> listed;
    // Five names for eight rows, so the last three rows have no name to take.
    for (int i = 0; i < 5; ++i) listed.push_back({i + 2, "名" + std::to_string(i)});
    draft.importedNames = std::move(listed);
    viewModel->setRuleDraft(draft);
    std::vector<std::string> items;
    for (int i = 0; i < 8; ++i) items.push_back(root() + "/f" + std::to_string(i) + ".txt");
    workspaceImportPartImportPicked(harness, *viewModel, items);
    std::vector<std::string> names;
    for (const auto& row : viewModel->rows()) names.push_back(row.previewName);
    // Imported names replace the base name and the file's own extension stays. Rows 6 to 8 lie
    // beyond the five names and keep the names they had.
    EXPECT_EQ(names, (std::vector<std::string>{"名0.txt", "名1.txt", "名2.txt", "名3.txt", "名4.txt", "f5.txt",
                                               "f6.txt", "f7.txt"}));
}

TEST_F(MainWorkspaceViewModelImport, ARuleEditDuringThePreviewAfterImportWinsOverItsResult) {
    workspaceImportPartWriteFile(root() + "/a.txt");
    auto environment = harness.environment();
    // Turn 0 is the workers' first and turn 1 the de-duplication set's (refused: they run here),
    // turn 2 the walk's.
    environment.workerThreads = std::make_shared<ThreadsOnTurns>(std::vector<int>{2});
    // The constructor is called directly, as the thread starter must already be in the environment
    // it receives.
    MainWorkspaceViewModel viewModel(BatchRenameCore::RulePipelineProcessor(), harness.recordingActions(),
                                     BatchRenameCore::RenameDiagnosticsV1::disabled(), false, nullptr, std::nullopt,
                                     environment);
    WorkspaceRuleDraft draft;
    draft.selectedTab = WorkspaceRuleTab::insert;
    draft.insertText = "X-";
    // Switched off explicitly, so the expected name is just the text and the file's name, without
    // a number.
    draft.sequenceEnabled = false;
    viewModel.setRuleDraft(draft);
    // Once the preview has copied the rows, the user edits the rules (whose own refresh runs).
    WorkspaceRuleDraft edited = draft;
    edited.insertText = "Y-";
    auto token = viewModel.observe([&](const WorkspacePropertyChange& change) {
        if (change.property == Property::operationStatus && change.phase == WorkspaceChangePhase::didChange &&
            viewModel.operationStatus().message == "正在生成预览…") {
            // Posted, so the edit arrives as a turn of its own between the start of the preview
            // and its result, and not inside the notification.
            harness.main->post([&] { viewModel.setRuleDraft(edited); });
        }
    });
    workspaceImportPartImportPicked(harness, viewModel, {root() + "/a.txt"});
    ASSERT_EQ(viewModel.rows().size(), 1u);
    // Had the import's result been applied last, the row would show a name made from rules that
    // are no longer set.
    EXPECT_EQ(viewModel.rows()[0].previewName, "Y-a.txt"); // the edit's own refresh, not the import's "X-a.txt"
    EXPECT_EQ(viewModel.operationStatus().message, "已添加 1 项");
}

TEST_F(MainWorkspaceViewModelImport, SynchronousVariantWalksAndAppends) {
    workspaceImportPartWriteFile(root() + "/a/one.txt");
    workspaceImportPartWriteFile(root() + "/two.txt");
    std::filesystem::create_directories(root() + "/empty");
    auto viewModel = harness.make();
    // This variant finishes inside the call: the executor is not driven here, and the rows and the
    // message are checked directly afterwards.
    viewModel->imports().importFiles({root()});
    EXPECT_EQ(viewModel->rows().size(), 2u);
    EXPECT_EQ(viewModel->operationStatus().message, "已添加 2 项");
    // The folder exists but holds no files, so the message speaks of an empty folder and not of
    // missing files.
    viewModel->imports().addURLs({root() + "/empty"});
    EXPECT_EQ(viewModel->operationStatus().message, "文件夹为空，请重新添加");
    viewModel->imports().addURLs({root() + "/two.txt"});
    // A listed file given again is reported as already listed here, whereas the entry with
    // progress answers the same case with the no-files text.
    EXPECT_EQ(viewModel->operationStatus().message, "这些项目已在列表中，未重复添加");
    EXPECT_EQ(viewModel->rows().size(), 2u);
    // Three calls were made but just the first added rows, so the revision has moved once.
    EXPECT_EQ(viewModel->sourceRevision(), 1);
}

TEST_F(MainWorkspaceViewModelImport, SmallEntriesKeepTheirTexts) {
    auto viewModel = harness.make();
    EXPECT_EQ(WorkspaceImportPart::unresolvedImportLocationsMessage(3), "有 3 个项目的位置或权限已变化，请重新添加后再试");
    const auto id = BatchRenameCore::UUID::random();
    viewModel->registerFinderHandoff(id);
    EXPECT_EQ(viewModel->pendingFinderHandoffRequestID(), id);
    viewModel->imports().beginExternalDrop(4);
    // Makes sure that there is a progress display to close; without it the check after the failure
    // would prove nothing.
    ASSERT_TRUE(viewModel->imports().importProgress().has_value());
    viewModel->imports().reportDropFailed("拖入失败");
    EXPECT_FALSE(viewModel->imports().importProgress().has_value());
    EXPECT_EQ(viewModel->operationStatus().message, "拖入失败");
    EXPECT_EQ(viewModel->pendingFinderHandoffRequestID(), id); // a drop leaves the hand-over alone
}

} // namespace
} // namespace LQBatchRename::Testing
