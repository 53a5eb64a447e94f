/*
 * Tests the workspace parts one at a time over a fake host, then checks in a complete view model
 * who hears their changes. In the first half a part reads its surroundings, such as the busy flag,
 * feature and import progress, from plain fields of the host, and what it reports back is
 * collected there for comparison. In the second half every part and the workbench are observed at
 * once, one change is made, and only the expected observers may have heard it. A published change
 * is a pair, willChange and then didChange, and the comparisons are exact, so a missing or doubled
 * announcement fails.
 */
#include "WorkspaceFakePartHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace LQBatchRename::Testing {
namespace {

using PartsProperty = WorkspacePublishedProperty;
using PartsPhase = WorkspaceChangePhase;

// The pair that one assignment publishes, in order. Comparing whole vectors also rules out extra
// changes of other properties.
std::vector<WorkspacePropertyChange> announced(PartsProperty property) {
    return {{property, PartsPhase::willChange}, {property, PartsPhase::didChange}};
}

// Records what one registration heard.
struct PartsHeard {
    std::vector<WorkspacePropertyChange> changes;
    // The returned observer captures this record by address, so the record must stay where it is
    // while the registration can still call it.
    WorkspaceObserver observer() {
        return [this](const WorkspacePropertyChange& change) { changes.push_back(change); };
    }
};

class WorkspacePartOverFakeHost : public ::testing::Test {
protected:
    // Declared before the host because the host is built from it, and members are initialised in
    // the order they are declared.
    MainWorkspaceViewModelHarness harness;
    WorkspaceFakePartHost host{harness};
};

// MARK: - Each part on its own

TEST_F(WorkspacePartOverFakeHost, NoticesHideTheToastAfterTwoPointTwoSecondsAndShowTheHostsImport) {
    WorkspaceNoticesPart notices(host);
    PartsHeard heard;
    // The token is kept in a variable so that the registration is held for the whole test.
    auto token = notices.observe(heard.observer());

    notices.showSuccessToast(WorkspaceSuccessToast("✓", "文件命名成功"));
    EXPECT_EQ(heard.changes, announced(PartsProperty::successToast));
    // The part tells the host about the same change as its own observers; this is how a change
    // gets beyond the part.
    EXPECT_EQ(host.notified, announced(PartsProperty::successToast));
    harness.main->advance(std::chrono::milliseconds(2199));
    EXPECT_TRUE(notices.successToast().has_value());
    harness.main->advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(notices.successToast().has_value());

    const WorkspaceProgressPresentation importing{WorkspaceProgressStage::importing, 0.5, false, "已发现 3 个"};
    // The notices part holds no import progress of its own. It asks the host for it each time the
    // presentation is derived, so changing the field is enough.
    host.importProgressShown = importing;
    EXPECT_EQ(notices.progressPresentation(), importing);
}

// A refused sort leaves three traces to check: a message for the status line, no announcement, and
// a sort column that is still unset.
TEST_F(WorkspacePartOverFakeHost, ListRefusesToSortWhileBusyAndPublishesItsSortOtherwise) {
    WorkspaceListPart list(host);
    PartsHeard heard;
    auto token = list.observe(heard.observer());

    host.busy = true;
    list.toggleListSort(WorkspaceListColumn::originalName);
    EXPECT_EQ(host.statusMessages, std::vector<std::string>{"当前正在处理，无法排序"});
    EXPECT_TRUE(heard.changes.empty());
    EXPECT_EQ(list.listSortColumn(), std::nullopt);

    host.busy = false;
    // Now that the host is idle, the change goes through and is announced to both sides.
    list.setListSortDirection(WorkspaceListSortDirection::descending);
    EXPECT_EQ(heard.changes, announced(PartsProperty::listSortDirection));
    EXPECT_EQ(host.notified, heard.changes);
}

struct CreationCountCase {
    const char* name;
    bool operationRuns;
    // What the host is asked to do about the changed setting. It is empty when the change is
    // refused.
    std::vector<std::string> expectedReactions;
};

class CreationCountOverFakeHost : public WorkspacePartOverFakeHost,
                                  public ::testing::WithParamInterface<CreationCountCase> {};

TEST_P(CreationCountOverFakeHost, ReactsThroughTheHostUnlessAnOperationRuns) {
    const auto& c = GetParam();
    host.feature = WorkspaceFeature::createFiles;
    WorkspaceCreationPart creation(host);
    // The new count is taken relative to the starting one, so the test does not depend on the
    // default and the value asked for always differs from it.
    const std::int64_t before = creation.creationCount();
    PartsHeard heard;
    auto token = creation.observe(heard.observer());

    // Raised only now, after the part is built and observed, so the flag affects nothing but the
    // assignment below.
    host.busy = c.operationRuns;
    creation.setCreationCount(before + 6);

    // Either way the field is announced, so that a view shows the value it holds.
    EXPECT_EQ(heard.changes, announced(PartsProperty::creationCount));
    // During an operation the old count is kept, although the property was announced.
    EXPECT_EQ(creation.creationCount(), c.operationRuns ? before : before + 6);
    EXPECT_EQ(host.settingReactions, c.expectedReactions);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CreationCountOverFakeHost,
    ::testing::Values(CreationCountCase{"Editing", false, {"创建数量已更改，请重新预览"}},
                      CreationCountCase{"WhileAnOperationRuns", true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The progress must be readable from the part and announced once to each side, since other views
// of the workbench learn of it through the host.
TEST_F(WorkspacePartOverFakeHost, ExtractionPublishesItsProgressToItsObserversAndTheHost) {
    WorkspaceExtractionPart extraction(host);
    PartsHeard heard;
    auto token = extraction.observe(heard.observer());
    const WorkspaceProgressPresentation exporting{WorkspaceProgressStage::processing, 0, true, "正在准备提取名称"};

    extraction.setExtractionProgress(exporting);
    EXPECT_EQ(heard.changes, announced(PartsProperty::extractionProgress));
    EXPECT_EQ(host.notified, heard.changes);
    EXPECT_EQ(extraction.extractionProgress(), exporting);
}

// The count is published in the same way although it is only a number for display; no import has
// to run for it.
TEST_F(WorkspacePartOverFakeHost, ImportPublishesTheCountOfItemsItLeftOutToItsOwnObservers) {
    WorkspaceImportPart imports(host);
    PartsHeard heard;
    auto token = imports.observe(heard.observer());

    imports.setImportFilterCount(3);
    EXPECT_EQ(imports.importFilterCount(), 3);
    EXPECT_EQ(heard.changes, announced(PartsProperty::importFilterCount));
    EXPECT_EQ(host.notified, heard.changes);
}

TEST_F(WorkspacePartOverFakeHost, PreviewPublishesTheDroppedPlan) {
    WorkspacePreviewPart preview(host);
    PartsHeard heard;
    auto token = preview.observe(heard.observer());

    // Assigning no plan still announces the property, so views that depend on a plan are told to
    // look again.
    preview.setActivePlan(std::nullopt);
    EXPECT_EQ(heard.changes, announced(PartsProperty::activePlan));
    EXPECT_FALSE(preview.activePlan().has_value());
}

struct DestinationIssueCase {
    const char* name;
    WorkspaceFeature feature;
    // The same issue is worded differently for different features, so the expected text follows
    // from both fields together.
    WorkspaceDestinationIssue issue;
    std::string_view expectedMessage;
};

class ResultsOverFakeHost : public WorkspacePartOverFakeHost,
                            public ::testing::WithParamInterface<DestinationIssueCase> {};

// One call has to leave the status failed and show one toast, both with the same text. The feature
// is set before the call because it decides the wording.
TEST_P(ResultsOverFakeHost, ADestinationIssueStopsTheOperationAndShowsAFailureToast) {
    const auto& c = GetParam();
    host.feature = c.feature;
    WorkspaceResultsPart results(host);

    results.reportDestinationIssue(c.issue);

    EXPECT_EQ(host.status.phase.kind, WorkspaceOperationPhase::Case::failed);
    EXPECT_EQ(host.status.message, c.expectedMessage);
    ASSERT_EQ(host.toasts.size(), 1u);
    EXPECT_EQ(host.toasts[0].symbol(), WorkspaceSuccessToast::failureSymbol);
    EXPECT_EQ(host.toasts[0].message(), c.expectedMessage);
}

// Running out of space reads as a disk problem for extraction but as a problem of the chosen path
// for creation. A path that cannot be created has its own message.
INSTANTIATE_TEST_SUITE_P(
    Table, ResultsOverFakeHost,
    ::testing::Values(
        DestinationIssueCase{"ExtractionOutOfSpace", WorkspaceFeature::fileExtraction,
                             WorkspaceDestinationIssue::insufficientSpace, WorkspaceSuccessToast::extractionDiskSpaceMessage},
        DestinationIssueCase{"CreationOutOfSpace", WorkspaceFeature::createFiles,
                             WorkspaceDestinationIssue::insufficientSpace,
                             WorkspaceSuccessToast::pathInsufficientSpaceMessage},
        DestinationIssueCase{"CreationCannotCreate", WorkspaceFeature::createFolders,
                             WorkspaceDestinationIssue::cannotCreate, WorkspaceSuccessToast::pathUnusableMessage}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkspacePartOverFakeHost, UndoWithNothingRecordedIsOffAndLeavesTheHostsRowsAndStatus) {
    WorkspaceUndoPart undo(host);
    // The status claims that an undo is possible while no batch has been recorded. The part must
    // go by its own record, or it would offer an undo with nothing to restore.
    host.status.undoEligible = true;
    host.status.message = "已完成";

    EXPECT_FALSE(undo.isUndoEnabled());
    EXPECT_FALSE(undo.isRedoEnabled());
    // Called although it is switched off: it must start nothing, keep the status message and put
    // no rows into the host.
    undo.undo();
    EXPECT_FALSE(undo.isUndoUnderWay());
    EXPECT_EQ(host.status.message, "已完成");
    EXPECT_TRUE(host.rowList.empty());
}

// MARK: - Each part's observers hear that part only

struct PartChangeCase {
    const char* name;
    std::function<void(MainWorkspaceViewModel&)> change;
    PartsProperty property;
    const char* hearingPart; // nullptr: a change of the workbench's own state
    // False for a change that only the part's own views read. Such a change must not reach the
    // observers of the whole workbench.
    bool workbenchHears = true;
};

class WorkspacePartChangeRouting : public ::testing::TestWithParam<PartChangeCase> {};

TEST_P(WorkspacePartChangeRouting, ReachesTheOwningPartsObserversAndNoOtherPart) {
    const auto& c = GetParam();
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    // A map keeps its elements in place when further keys are added, so the observers made from
    // the earlier records stay valid while the later ones are inserted.
    std::map<std::string, PartsHeard> heard;
    std::vector<WorkspaceObservationToken> tokens;
    tokens.push_back(viewModel->creation().observe(heard["creation"].observer()));
    tokens.push_back(viewModel->extraction().observe(heard["extraction"].observer()));
    tokens.push_back(viewModel->imports().observe(heard["imports"].observer()));
    tokens.push_back(viewModel->list().observe(heard["list"].observer()));
    tokens.push_back(viewModel->notices().observe(heard["notices"].observer()));
    tokens.push_back(viewModel->preview().observe(heard["preview"].observer()));
    PartsHeard workbench;
    PartsHeard featureOnly;
    tokens.push_back(viewModel->observe(workbench.observer()));
    // This observer names one property that none of the table's changes touches, so it has to stay
    // silent in every case.
    tokens.push_back(viewModel->observe({PartsProperty::selectedFeature}, featureOnly.observer()));

    c.change(*viewModel);

    // With no hearing part given, each of the six records must be empty, which is what a change of
    // the workbench's own state requires.
    for (const auto& [part, record] : heard) {
        if (c.hearingPart && part == c.hearingPart) {
            EXPECT_EQ(record.changes, announced(c.property)) << part;
        } else {
            EXPECT_TRUE(record.changes.empty()) << part << " heard another part's change";
        }
    }
    // The workbench's own observers hear the change unless only its part's views read it; one that
    // named its properties hears only those.
    EXPECT_EQ(workbench.changes, c.workbenchHears ? announced(c.property) : std::vector<WorkspacePropertyChange>{});
    EXPECT_TRUE(featureOnly.changes.empty());
}

// Switching the feature sets off further changes. An observer that named only the feature must
// receive that one pair and nothing of what follows from it.
TEST(WorkspaceNamedPropertiesObserver, HearsTheFeatureSwitchAndNothingElseItCauses) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    PartsHeard workbench;
    PartsHeard featureOnly;
    auto all = viewModel->observe(workbench.observer());
    auto named = viewModel->observe({PartsProperty::selectedFeature}, featureOnly.observer());

    viewModel->setSelectedFeature(WorkspaceFeature::createFiles);

    EXPECT_EQ(featureOnly.changes, announced(PartsProperty::selectedFeature));
    // The switch brings the creation page's settings back: the workbench's own list hears those too.
    EXPECT_GT(workbench.changes.size(), featureOnly.changes.size());
}

// There is one change for each observed part and one of the workbench itself. Sorting the list is
// the only one that the workbench's own observers are not meant to hear.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkspacePartChangeRouting,
    ::testing::Values(
        PartChangeCase{"ImportCount", [](auto& vm) { vm.imports().setImportFilterCount(4); }, PartsProperty::importFilterCount,
                       "imports"},
        PartChangeCase{"ListSort",
                       [](auto& vm) { vm.list().setListSortDirection(WorkspaceListSortDirection::descending); },
                       PartsProperty::listSortDirection, "list", false},
        PartChangeCase{"CreationResult", [](auto& vm) { vm.creation().setCreationResultPresentation(std::nullopt); },
                       PartsProperty::creationResultPresentation, "creation"},
        PartChangeCase{"ExtractionAttention",
                       [](auto& vm) { vm.extraction().setExtractionOutputPathAttentionID(7); },
                       PartsProperty::extractionOutputPathAttentionID, "extraction"},
        PartChangeCase{"FileNameNotice", [](auto& vm) { vm.notices().setFilenameValidationNoticeMessage("名称无效"); },
                       PartsProperty::filenameValidationNoticeMessage, "notices"},
        PartChangeCase{"BoundPlan", [](auto& vm) { vm.preview().setActivePlan(std::nullopt); }, PartsProperty::activePlan,
                       "preview"},
        PartChangeCase{"DropTarget", [](auto& vm) { vm.setIsDropTargeted(true); }, PartsProperty::isDropTargeted, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace LQBatchRename::Testing
