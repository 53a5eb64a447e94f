/*
 * These tests check how the workspace view model keeps one session per feature and remembers
 * parameters between runs. Switching captures the open feature's session, then restores the one
 * stored for the target or starts from that feature's defaults. When remembering is on, edits
 * reach the defaults store after a short delay, while a switch or a direct call saves at once.
 * Time and the main queue belong to the harness, so nothing delayed or posted happens until a test
 * advances or drains them. The last tests use lists long enough for names to be computed on worker
 * threads, and check that switching neither loses nor mixes results.
 */
#include "MainWorkspaceViewModelHarness.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/WorkspaceRememberedParameters.h"
#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace LQBatchRename::Testing {
namespace {

using namespace std::chrono_literals;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

constexpr std::string_view kMainWorkspaceViewModelFeatureSessionsSettingsKey = "lqbatchrename.settings.v1";
// The tests use the presence of this key as the sign that a save took place, and remove it to
// detect a second one.
constexpr std::string_view kParametersKey = "lqbatchrename.workbench-parameters.v1";

// A complete settings record as the settings panel saves it.
JSONObject mainWorkspaceViewModelFeatureSessionsSettingsRecord(bool remember) {
    return JSONObject{{"pressEnterToRename", false},
                      {"rememberSettingParameters", remember},
                      {"createOutputFolder", false},
                      {"automaticallyResolveNameConflicts", false},
                      {"theme", "system"},
                      {"motion", "system"},
                      {"localeIdentifier", "zh-Hans"}};
}

// Call this before make() when construction should restore parameters. Calling it later works for
// saving, since the view model consults the setting when a save is due.
void rememberParameters(MainWorkspaceViewModelHarness& harness, bool remember) {
    harness.defaults->setValue(kMainWorkspaceViewModelFeatureSessionsSettingsKey, JSONValue(mainWorkspaceViewModelFeatureSessionsSettingsRecord(remember)));
}

// What is stored for one feature, or nothing.
std::optional<WorkspaceRememberedFeatureParameters> storedParameters(MainWorkspaceViewModelHarness& harness,
                                                                     WorkspaceFeature feature) {
    // A new store is built over the same defaults for each call, so the result reflects what was
    // written and not state held by the view model. Entries are keyed by the raw string of the
    // feature.
    const auto stored = WorkspaceRememberedParametersStore(harness.defaults).load();
    if (!stored) return std::nullopt;
    const auto entry = stored->features.find(std::string(rawValue(feature)));
    if (entry == stored->features.end()) return std::nullopt;
    return entry->second;
}

WorkspacePlanBinding planBinding(std::int64_t sourceRevision) {
    using namespace BatchRenameCore;
    // The identifiers and digests are fixed, so two calls with the same revision describe the same
    // plan. The request and the plan share the request ID and the first digest.
    const UUID requestID = *UUID::parse("11111111-1111-4111-8111-111111111111");
    const OperationRequestV1 request(requestID, OperationEntrypointV1::gui, "rename-file", {}, OperationModeV1::preview,
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     DigestV1(std::string(64, 'a')));
    const BatchPlanV1 plan(requestID, DigestV1(std::string(64, 'a')), DigestV1(std::string(64, 'c')),
                           {BatchPlanItemV1("a", PlanItemEligibilityV1::eligible)});
    return WorkspacePlanBinding(request, plan, sourceRevision);
}

// A file-rename session with a previewed list bound to its plan, and settings off their defaults.
WorkspaceFeatureSession previewedRenameSession(MainWorkspaceViewModelHarness& harness) {
    // The time lies an hour before the harness clock, so it differs from what a session created
    // during the test would get.
    WorkspaceFeatureSession session(harness.clock->now() - 3600s);
    WorkspaceFileRow first("a", WorkspaceFileImportMetadata{"/x/a.txt"});
    first.previewName = "报告-1.txt";
    first.status = WorkspaceRowStatus::previewReady();
    // The second row differs from the first in both status and selection, so a restore that treats
    // the rows alike is noticed.
    WorkspaceFileRow second("b", WorkspaceFileImportMetadata{"/x/b.txt"});
    second.previewName = "报告-2.txt";
    second.status = WorkspaceRowStatus::failed("target-occupied");
    second.isSelected = true;
    session.rows = {first, second};
    session.operationStatus.phase = WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::previewReady);
    session.operationStatus.message = "预览完成";
    session.operationStatus.total = 2;
    // The plan is bound to revision 7 and the session carries revision 7 too. The two must agree,
    // because a plan bound to another source revision is stale.
    session.activePlan = planBinding(7);
    session.sourceRevision = 7;
    session.ruleDraft.customName = "报告";
    session.creationCount = 12;
    session.attributeDraft.changeModificationTime = true;
    session.extractionDraft.outputName = "名单";
    session.processingMode = FileProcessingModeV1::copyToFolder;
    session.processingDestinationPath = "/x/out";
    session.processingDestinationGrantID = "destination:/x/out";
    session.listSortColumn = WorkspaceListColumn::originalName;
    session.listSortDirection = WorkspaceListSortDirection::descending;
    return session;
}

// MARK: - Switching

TEST(MainWorkspaceViewModelFeatureSessions, LeavingAFeatureAndComingBackRestoresItsListPlanRevisionAndSettings) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    const auto session = previewedRenameSession(harness);
    viewModel->applySession(session, false);
    // Checked before any switch, so that a failure here points to apply or capture and a failure
    // further down points to switching.
    ASSERT_EQ(viewModel->captureSession(), session);

    // Folder rename has not been visited, so it opens with an empty list, no plan, revision 0 and
    // default rules. Anything left over here would have leaked from file rename.
    viewModel->setSelectedFeature(WorkspaceFeature::folderRename);
    EXPECT_TRUE(viewModel->rows().empty());
    EXPECT_FALSE(viewModel->preview().activePlan().has_value());
    EXPECT_EQ(viewModel->sourceRevision(), 0);
    EXPECT_EQ(viewModel->ruleDraft(), WorkspaceRuleDraft());
    EXPECT_EQ(viewModel->operationStatus(), WorkspaceOperationStatus());
    EXPECT_EQ(viewModel->featureSessionRevision(), 1);

    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    // Any delayed reaction to the restore gets time to run before the comparison, so the session
    // must be equal after things settle and not just at the moment of switching.
    harness.main->advance(1s);
    EXPECT_EQ(viewModel->captureSession(), session);
    // The counter goes up once for each completed switch: 1 after leaving, 2 after coming back.
    EXPECT_EQ(viewModel->featureSessionRevision(), 2);
    ASSERT_TRUE(viewModel->preview().activePlan().has_value());
    EXPECT_FALSE(viewModel->preview().activePlan()->isStale(viewModel->sourceRevision()));
}

TEST(MainWorkspaceViewModelFeatureSessions, AFeatureEditedAndLeftComesBackAsItWasLeft) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    viewModel->setSelectedFeature(WorkspaceFeature::createFiles);
    viewModel->creation().setCreationPattern("日志{序号}.txt");
    viewModel->creation().setCreationCount(30);
    // Create folders is a first visit and must show its own defaults, with count 1 and not the 30
    // just set. The return below then shows that the edited values were stored and not reset.
    viewModel->setSelectedFeature(WorkspaceFeature::createFolders);
    EXPECT_EQ(viewModel->creation().creationPattern(), "{序号}新建文件");
    EXPECT_EQ(viewModel->creation().creationKind(), CreationOutputKindV1::directory);
    EXPECT_EQ(viewModel->creation().creationCount(), 1);

    viewModel->setSelectedFeature(WorkspaceFeature::createFiles);
    EXPECT_EQ(viewModel->creation().creationPattern(), "日志{序号}.txt");
    EXPECT_EQ(viewModel->creation().creationKind(), CreationOutputKindV1::textFile);
    EXPECT_EQ(viewModel->creation().creationCount(), 30);
}

TEST(MainWorkspaceViewModelFeatureSessions, AFirstVisitStartsFromTheFeaturesOwnDefaults) {
    struct Case {
        WorkspaceFeature feature;
        CreationOutputKindV1 kind;
        std::string pattern;
        bool includesExtension;
        std::string message; // a creation feature opens on the import tab and asks for a table
    };
    // Only folder extraction starts with extensions excluded. The file creation pattern belongs to
    // create files alone; the other features here keep the general one.
    const Case cases[] = {
        {WorkspaceFeature::createFiles, CreationOutputKindV1::textFile, "新建文件{序号}.txt", true, "请先导入名称表格"},
        {WorkspaceFeature::createFolders, CreationOutputKindV1::directory, "{序号}新建文件", true, "请先导入名称表格"},
        {WorkspaceFeature::fileExtraction, CreationOutputKindV1::directory, "{序号}新建文件", true,
         "添加文件或文件夹以开始"},
        {WorkspaceFeature::folderExtraction, CreationOutputKindV1::directory, "{序号}新建文件", false,
         "添加文件或文件夹以开始"},
        {WorkspaceFeature::folderAttributes, CreationOutputKindV1::directory, "{序号}新建文件", true,
         "添加文件或文件夹以开始"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.feature)));
        // A new harness for each case makes every switch a first visit. With a shared one, stored
        // sessions and counts from earlier cases would interfere.
        MainWorkspaceViewModelHarness harness;
        auto viewModel = harness.make();
        viewModel->creation().setCreationCount(4); // edits of the feature left do not leak into the new one
        viewModel->setSelectedFeature(c.feature);
        EXPECT_EQ(viewModel->selectedFeature(), c.feature);
        EXPECT_EQ(viewModel->creation().creationKind(), c.kind);
        EXPECT_EQ(viewModel->creation().creationPattern(), c.pattern);
        EXPECT_EQ(viewModel->creation().creationCount(), 1);
        EXPECT_EQ(viewModel->extractionDraft().includesExtension, c.includesExtension);
        EXPECT_EQ(viewModel->operationStatus().message, c.message);
    }
}

TEST(MainWorkspaceViewModelFeatureSessions, ReselectingTheOpenFeatureCapturesCountsAndSavesNothing) {
    MainWorkspaceViewModelHarness harness;
    rememberParameters(harness, true);
    auto viewModel = harness.make();
    // The pending authorization request serves as a marker: a real switch drops it, so its
    // survival shows that reselecting the open feature returns before doing any work.
    viewModel->setSourceMutationAuthorizationRequest(
        WorkspaceSourceMutationAuthorizationRequest{BatchRenameCore::UUID::random(), "/x", 1, "文件", {}});

    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    harness.main->advance(1s);
    EXPECT_EQ(viewModel->featureSessionRevision(), 0);
    EXPECT_FALSE(harness.defaults->value(kParametersKey).has_value());
    EXPECT_TRUE(viewModel->sourceMutationAuthorizationRequest().has_value());

    viewModel->setSelectedFeature(WorkspaceFeature::fileAttributes);
    // The same setup with a real switch drops the request and writes the parameters without time
    // being advanced, which shows that the checks above could have failed.
    EXPECT_FALSE(viewModel->sourceMutationAuthorizationRequest().has_value());
    EXPECT_TRUE(harness.defaults->value(kParametersKey).has_value());
}

// MARK: - Putting a session back

TEST(MainWorkspaceViewModelFeatureSessions, PuttingASessionBackRaisesNoReactionAndArmsNoExecution) {
    MainWorkspaceViewModelHarness harness;
    rememberParameters(harness, true);
    auto viewModel = harness.make();
    auto session = previewedRenameSession(harness);

    viewModel->applySession(session, false);
    // One second is well past the quarter-second save delay. If applying the session had triggered
    // the edit reactions, the key would exist by now.
    harness.main->advance(1s);
    // Every setting changed, none saved the remembered parameters or touched the plan.
    EXPECT_FALSE(harness.defaults->value(kParametersKey).has_value());
    EXPECT_EQ(viewModel->preview().activePlan(), session.activePlan);
    EXPECT_EQ(viewModel->operationStatus(), session.operationStatus);
    EXPECT_FALSE(viewModel->pendingExecuteAfterPreview());

    // The reactions are back once the session is in place.
    viewModel->creation().setCreationCount(13);
    harness.main->advance(250ms);
    ASSERT_TRUE(storedParameters(harness, WorkspaceFeature::fileRename).has_value());
    EXPECT_EQ(storedParameters(harness, WorkspaceFeature::fileRename)->creationCount, 13);
}

TEST(MainWorkspaceViewModelFeatureSessions, CapturingWithoutAnOffsetTakesTheListPosition) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    // An offset passed by the caller takes precedence: with 48 in the list, capturing without an
    // argument yields 48 and capturing with 12.5 yields 12.5.
    viewModel->list().setListDocumentOffsetFromTop(48);
    EXPECT_EQ(viewModel->captureSession().listDocumentOffsetFromTop, 48);
    EXPECT_EQ(viewModel->captureSession(12.5).listDocumentOffsetFromTop, 12.5);
}

// MARK: - Remembered parameters

TEST(MainWorkspaceViewModelFeatureSessions, ABurstOfEditsIsSavedOnceAQuarterSecondAfterTheLast) {
    MainWorkspaceViewModelHarness harness;
    rememberParameters(harness, true);
    auto viewModel = harness.make();

    // The edits fall at 0, 100, 200, 300 and 400 ms, and the loop ends at 500 ms. A delay that did
    // not restart would have saved at 250 ms, inside the loop. Counted from the last edit the save
    // is due at 650 ms, so 149 ms more leaves it 1 ms short.
    for (int count = 2; count <= 6; ++count) {
        viewModel->creation().setCreationCount(count);
        harness.main->advance(100ms);
    }
    EXPECT_FALSE(harness.defaults->value(kParametersKey).has_value()) << "saved before the burst ended";
    harness.main->advance(149ms);
    EXPECT_FALSE(harness.defaults->value(kParametersKey).has_value());
    harness.main->advance(1ms);
    ASSERT_TRUE(storedParameters(harness, WorkspaceFeature::fileRename).has_value());
    EXPECT_EQ(storedParameters(harness, WorkspaceFeature::fileRename)->creationCount, 6);

    // Nothing further is pending: the earlier waits were dropped.
    harness.defaults->removeValue(kParametersKey);
    harness.main->advance(2s);
    EXPECT_FALSE(harness.defaults->value(kParametersKey).has_value());
}

TEST(MainWorkspaceViewModelFeatureSessions, AWaitingSaveEndsWithTheViewModel) {
    MainWorkspaceViewModelHarness harness;
    rememberParameters(harness, true);
    auto viewModel = harness.make();
    viewModel->setExtractionDraft([] {
        auto draft = WorkspaceExtractionDraft();
        draft.outputName = "名单";
        return draft;
    }());
    // The edit has started the delay and the view model goes away before it runs out. The callback
    // still waiting on the main queue must neither save nor touch the destroyed object.
    viewModel.reset();
    harness.main->advance(1s);
    EXPECT_FALSE(harness.defaults->value(kParametersKey).has_value());
}

TEST(MainWorkspaceViewModelFeatureSessions, ASwitchSavesEveryFeatureVisitedWithTheOpenOnesLiveSettings) {
    MainWorkspaceViewModelHarness harness;
    rememberParameters(harness, true);
    auto viewModel = harness.make();
    viewModel->setSelectedFeature(WorkspaceFeature::createFiles);
    viewModel->creation().setCreationPattern("日志{序号}.txt");
    viewModel->setSelectedFeature(WorkspaceFeature::fileExtraction);
    viewModel->setExtractionDraft([] {
        auto draft = WorkspaceExtractionDraft::defaultFor(WorkspaceFeature::fileExtraction);
        draft.outputName = "名单";
        return draft;
    }());
    // The extraction edit is still inside its delay. The direct call saves at once, so it has to
    // take the open feature's current settings and not the session stored at the last switch.
    viewModel->persistRememberedParametersIfEnabled();

    const auto stored = WorkspaceRememberedParametersStore(harness.defaults).load();
    ASSERT_TRUE(stored.has_value());
    // The three entries are file rename, which was open at the start, create files and file
    // extraction. Features that were not visited get no entry.
    EXPECT_EQ(stored->features.size(), 3u);
    ASSERT_TRUE(storedParameters(harness, WorkspaceFeature::createFiles).has_value());
    EXPECT_EQ(storedParameters(harness, WorkspaceFeature::createFiles)->creationPattern, "日志{序号}.txt");
    ASSERT_TRUE(storedParameters(harness, WorkspaceFeature::fileExtraction)->extraction.has_value());
    EXPECT_EQ(storedParameters(harness, WorkspaceFeature::fileExtraction)->extraction->outputName, "名单");
}

// The routes to a save are tried one after another: a delayed edit, a switch, a direct call and
// the notification. Each has to respect the setting, since a single one that ignored it would
// create the key.
TEST(MainWorkspaceViewModelFeatureSessions, WithRememberingOffNoEditOrSwitchWritesParameters) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make(); // nothing stored: the built-in settings, remembering off
    viewModel->creation().setCreationCount(5);
    viewModel->setSelectedFeature(WorkspaceFeature::createFiles);
    viewModel->creation().setCreationTab(WorkspaceCreationTab::custom);
    viewModel->persistRememberedParametersIfEnabled();
    harness.notifications->post(WorkspaceRememberedParametersStore::didChangeNotification);
    harness.main->advance(2s);
    EXPECT_FALSE(harness.defaults->value(kParametersKey).has_value());
}

TEST(MainWorkspaceViewModelFeatureSessions, ConstructionRestoresRememberedParametersOnlyWithRememberingOn) {
    for (const bool remember : {true, false}) {
        SCOPED_TRACE(remember ? "on" : "off");
        MainWorkspaceViewModelHarness harness;
        rememberParameters(harness, remember);
        WorkspaceRememberedParameters parameters;
        WorkspaceFeatureSession rename(harness.clock->now());
        rename.ruleDraft.customName = "报告";
        rename.processingMode = FileProcessingModeV1::moveToFolder;
        WorkspaceFeatureSession files(harness.clock->now());
        files.creationPattern = "日志{序号}.md";
        files.creationKind = CreationOutputKindV1::textFile;
        parameters.features.emplace("文件重命名", WorkspaceRememberedFeatureParameters(rename));
        parameters.features.emplace("批量创建文件", WorkspaceRememberedFeatureParameters(files));
        // This name matches no feature. An unknown entry must not disturb the restoring of the two
        // valid ones.
        parameters.features.emplace("不存在的功能", WorkspaceRememberedFeatureParameters(files));
        // The parameters have to be stored before make(), because restoring takes place during
        // construction.
        WorkspaceRememberedParametersStore(harness.defaults).save(parameters);

        auto viewModel = harness.make();
        harness.main->advance(1s);
        EXPECT_EQ(viewModel->ruleDraft().customName, remember ? "报告" : "");
        EXPECT_EQ(viewModel->processingMode(),
                  remember ? FileProcessingModeV1::moveToFolder : FileProcessingModeV1::inPlace);
        // Restoring at construction is not a switch, so the counter stays at 0.
        EXPECT_EQ(viewModel->featureSessionRevision(), 0);
        // A restored feature counts as visited: its remembered pattern, not the first-visit default.
        viewModel->setSelectedFeature(WorkspaceFeature::createFiles);
        EXPECT_EQ(viewModel->creation().creationPattern(), remember ? "日志{序号}.md" : "新建文件{序号}.txt");
        // The kind is the same in both runs because text file is also the first-visit default. The
        // pattern above is what tells a restored feature from a new one.
        EXPECT_EQ(viewModel->creation().creationKind(), CreationOutputKindV1::textFile);
    }
}

TEST(MainWorkspaceViewModelFeatureSessions, TheSettingsNotificationSavesAtOnceWhileRemembering) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    viewModel->creation().setCreationCount(9);
    // The delay of the edit runs out while remembering is still off, so nothing is pending
    // afterwards. The save seen later can then only come from the notification.
    harness.main->advance(1s);
    ASSERT_FALSE(harness.defaults->value(kParametersKey).has_value());

    // The settings panel turns remembering on and says so.
    rememberParameters(harness, true);
    harness.notifications->post(WorkspaceRememberedParametersStore::didChangeNotification);
    EXPECT_FALSE(harness.defaults->value(kParametersKey).has_value()) << "handled on the main executor";
    // Posting merely queues the handler, and draining the queue is what runs it. No time needs to
    // pass, unlike for an edit.
    harness.main->runAll();
    ASSERT_TRUE(storedParameters(harness, WorkspaceFeature::fileRename).has_value());
    EXPECT_EQ(storedParameters(harness, WorkspaceFeature::fileRename)->creationCount, 9);

    // Once the view model is gone the notification reaches nothing.
    harness.defaults->removeValue(kParametersKey);
    // Two orders are covered. This post is queued while the view model is alive and runs after it
    // is gone; the one after the drain is posted when no view model exists. Neither may save.
    harness.notifications->post(WorkspaceRememberedParametersStore::didChangeNotification);
    viewModel.reset();
    harness.main->runAll();
    harness.notifications->post(WorkspaceRememberedParametersStore::didChangeNotification);
    harness.main->runAll();
    EXPECT_FALSE(harness.defaults->value(kParametersKey).has_value());
}

// MARK: - The remember setting

JSONObject editedRecord(const std::function<void(JSONObject&)>& edit) {
    auto record = mainWorkspaceViewModelFeatureSessionsSettingsRecord(true);
    edit(record);
    return record;
}

TEST(MainWorkspaceViewModelFeatureSessions, SettingsThatDoNotLoadCountAsRememberingOff) {
    MainWorkspaceViewModelHarness harness;
    harness.defaults->setValue(kMainWorkspaceViewModelFeatureSessionsSettingsKey, JSONValue(editedRecord([](JSONObject& r) { r.erase("theme"); })));
    WorkspaceRememberedParameters parameters;
    WorkspaceFeatureSession rename(harness.clock->now());
    rename.ruleDraft.customName = "报告";
    parameters.features.emplace("文件重命名", WorkspaceRememberedFeatureParameters(rename));
    WorkspaceRememberedParametersStore(harness.defaults).save(parameters);
    // The stored value is kept for comparison because the key exists from the start here. With
    // remembering off it must be neither read into the rules nor overwritten by the switch.
    const auto before = harness.defaults->value(kParametersKey);

    auto viewModel = harness.make();
    EXPECT_EQ(viewModel->ruleDraft().customName, "");
    viewModel->setSelectedFeature(WorkspaceFeature::folderRename);
    harness.main->advance(1s);
    EXPECT_EQ(harness.defaults->value(kParametersKey), before);
}

// MARK: - Long lists

// `count` rows of files (or folders) under /data, every seventh one selected.
std::vector<WorkspaceFileRow> longList(std::size_t count, bool folders, const std::string& prefix) {
    std::vector<WorkspaceFileRow> rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        // The names vary by index: file 0 is "IMG_0.JPG" and file 1 is "IMG_1.txt", as only
        // multiples of three get the upper-case extension. The IDs join prefix and index, so "f"
        // and "d" keep the rows of two lists apart.
        const std::string name = folders ? "相册 " + n : "IMG_" + n + (i % 3 == 0 ? ".JPG" : ".txt");
        WorkspaceFileRow row(prefix + n, WorkspaceFileImportMetadata{"/data/" + prefix + "/" + name, folders});
        row.isSelected = i % 7 == 0;
        rows.push_back(std::move(row));
    }
    return rows;
}

// The sequence is turned off so that a new name is just the text followed by the old name, which
// keeps the expected values easy to predict.
WorkspaceRuleDraft insertRule(std::string text) {
    WorkspaceRuleDraft draft;
    draft.selectedTab = WorkspaceRuleTab::insert;
    draft.insertText = std::move(text);
    draft.insertPosition = WorkspaceRulePosition::beginning;
    draft.sequenceEnabled = false;
    return draft;
}

// Runs the main queue until no names are being computed, waiting for the workers in between.
bool drainPreview(MainWorkspaceViewModelHarness& harness, MainWorkspaceViewModel& viewModel) {
    // The limit uses the real clock because the workers are real threads that the harness clock
    // does not control. After 60 seconds the result is false, so a stuck computation fails the
    // test instead of hanging it.
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < giveUp) {
        // The queue is drained before the check, since finished work is taken over on the main
        // queue. Checking first would just report it as still under way.
        harness.main->runAll();
        if (!viewModel.preview().isLocalPreviewUnderWay()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// The rows as a refresh that finishes before it returns names them.
std::vector<WorkspaceFileRow> namedAtOnce(std::vector<WorkspaceFileRow> rows, const WorkspaceRuleDraft& draft,
                                          WorkspaceFeature feature) {
    MainWorkspaceViewModelHarness harness;
    auto reference = harness.make();
    reference->setSelectedFeature(feature);
    reference->setRows(std::move(rows));
    reference->setRuleDraft(draft);
    reference->preview().refreshLocalPreview();
    return reference->rows();
}

// Tied to the threshold itself, so the lists stay long enough for background naming if that value
// changes.
constexpr std::size_t kLongList = WorkspacePreviewPart::backgroundLocalPreviewRowThreshold + 3'000;

TEST(MainWorkspaceViewModelFeatureSessions, ALongListLeftAndOpenedAgainKeepsEveryRowItsNameAndSelection) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    viewModel->setRows(longList(kLongList, false, "f"));
    viewModel->setRuleDraft(insertRule("新_"));
    ASSERT_TRUE(drainPreview(harness, *viewModel));
    // A name edited by hand is the hardest to keep: computing the names again from the rule would
    // replace it with the generated one.
    ASSERT_TRUE(viewModel->preview().updateManualPreviewName("f10", "手改.txt"));
    const auto files = viewModel->rows();
    ASSERT_EQ(files[1].previewName, "新_IMG_1.txt");

    viewModel->setSelectedFeature(WorkspaceFeature::folderAttributes);
    viewModel->setRows(longList(kLongList, true, "d"));
    const auto folders = viewModel->rows();
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    // Work left on the queue by either feature gets its chance to overwrite the restored rows
    // before they are compared.
    harness.main->runAll();
    EXPECT_EQ(viewModel->rows(), files);
    EXPECT_EQ(viewModel->rows()[10].previewName, "手改.txt");

    viewModel->setSelectedFeature(WorkspaceFeature::folderAttributes);
    EXPECT_EQ(viewModel->rows(), folders);
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    EXPECT_EQ(viewModel->rows(), files);
    // Every seventh row starting at index 0 is selected, so the number is the count divided by
    // seven, rounded up. With 8 rows the indices 0 and 7 are selected, and (8 + 6) / 7 gives 2.
    EXPECT_EQ(viewModel->list().selectedCount(), static_cast<std::int64_t>((kLongList + 6) / 7));
}

TEST(MainWorkspaceViewModelFeatureSessions, ASwitchWhileNamesAreComputedLeavesNoStaleNameInEitherFeature) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    const auto fileRule = insertRule("文_");
    const auto folderRule = insertRule("夹_");
    viewModel->setRows(longList(kLongList, false, "f"));
    // The list first gets complete names from an older rule. If the interrupted computation were
    // not resumed after the return, these "旧_" names would remain and the comparison would fail.
    viewModel->setRuleDraft(insertRule("旧_"));
    ASSERT_TRUE(drainPreview(harness, *viewModel));

    // Files: a rule edit, and the feature left before its names arrive.
    viewModel->setRuleDraft(fileRule);
    // The test is only meaningful if the switch interrupts a running computation, so this is a
    // fatal precondition, and it is repeated for the folders.
    ASSERT_TRUE(viewModel->preview().isLocalPreviewUnderWay());
    viewModel->setSelectedFeature(WorkspaceFeature::folderRename);
    viewModel->setRows(longList(kLongList, true, "d"));
    viewModel->setRuleDraft(folderRule);
    // Folders: left the same way.
    ASSERT_TRUE(viewModel->preview().isLocalPreviewUnderWay());
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    ASSERT_TRUE(drainPreview(harness, *viewModel));
    // The files must carry "文_" names throughout. Results of the interrupted run, or of the folder
    // run that was also left early, must not show up in this list.
    EXPECT_EQ(viewModel->rows(), namedAtOnce(longList(kLongList, false, "f"), fileRule, WorkspaceFeature::fileRename));

    viewModel->setSelectedFeature(WorkspaceFeature::folderRename);
    ASSERT_TRUE(drainPreview(harness, *viewModel));
    EXPECT_EQ(viewModel->rows(), namedAtOnce(longList(kLongList, true, "d"), folderRule, WorkspaceFeature::folderRename));
}

TEST(MainWorkspaceViewModelFeatureSessions, ASwitchWhileBusyIsRefusedAndCapturesNothing) {
    MainWorkspaceViewModelHarness harness;
    rememberParameters(harness, true);
    auto viewModel = harness.make();
    viewModel->setSourceMutationAuthorizationRequest(
        WorkspaceSourceMutationAuthorizationRequest{BatchRenameCore::UUID::random(), "/x", 1, "文件", {}});
    // Import progress is enough to make the view model busy, so no actual import has to run.
    viewModel->imports().setImportProgress(WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0.5, false, "正在导入"));
    ASSERT_TRUE(viewModel->isBusy());

    viewModel->setSelectedFeature(WorkspaceFeature::folderRename);
    harness.main->advance(std::chrono::seconds(1));

    EXPECT_EQ(viewModel->selectedFeature(), WorkspaceFeature::fileRename);
    // A refusal is reported in the status message, and the open feature, the session counter and
    // the stored parameters stay as they were.
    EXPECT_EQ(viewModel->operationStatus().message, "当前正在处理，无法切换功能");
    EXPECT_EQ(viewModel->featureSessionRevision(), 0);
    // Unlike reselecting the open feature, a refused switch still drops the pending authorization
    // request, so that happens before the busy check turns the switch down.
    EXPECT_FALSE(viewModel->sourceMutationAuthorizationRequest().has_value());
    EXPECT_FALSE(harness.defaults->value(kParametersKey).has_value());
}

} // namespace
} // namespace LQBatchRename::Testing
