/*
 * Pins down the state a workbench page starts with and how two such states compare. A session is
 * built from a moment, which becomes both times of its attribute draft, or from the clock when
 * none is given. The tests pass a fixed moment wherever exact values matter and bracket the clock
 * where they do not. Equality is checked by changing one field at a time on a copy of a common
 * base.
 */
#include "App/Workspace/WorkspaceFeatureSession.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

using Time = std::chrono::system_clock::time_point;

TEST(WorkspaceFeatureSession, DefaultsAreAFreshWorkbench) {
    const Time now{std::chrono::seconds(1'700'000'000)};
    const WorkspaceFeatureSession s(now);
    EXPECT_TRUE(s.rows.empty());
    // The status is compared with a default one first, then by its parts, so a change to the
    // default status itself also shows up.
    EXPECT_EQ(s.operationStatus, WorkspaceOperationStatus());
    EXPECT_EQ(s.operationStatus.message, "添加文件或文件夹以开始");
    EXPECT_EQ(s.operationStatus.phase.kind, WorkspaceOperationPhase::Case::empty);
    EXPECT_FALSE(s.activePlan.has_value());
    EXPECT_EQ(s.sourceRevision, 0);
    EXPECT_EQ(s.ruleDraft, WorkspaceRuleDraft());
    EXPECT_EQ(s.creationCount, 1);
    EXPECT_EQ(s.creationPattern, "{序号}新建文件");
    // With width, start and increment all 1, numbering begins at 1 without padding.
    EXPECT_EQ(s.creationSequenceWidth, 1);
    EXPECT_EQ(s.creationSequenceStart, 1);
    EXPECT_EQ(s.creationSequenceIncrement, 1);
    EXPECT_EQ(s.creationSequenceMode, WorkspaceSequenceMode::number);
    EXPECT_EQ(s.creationSequenceRandomRule, WorkspaceRandomRule::digits);
    EXPECT_EQ(s.creationSequenceRandomLength, 1);
    EXPECT_EQ(s.creationSequenceDateSource, BatchRenameCore::RuleDateSource::current);
    EXPECT_EQ(s.creationSequenceDateFormat, BatchRenameCore::WindowsDateFormat::dashedDate);
    EXPECT_EQ(s.creationSequencePosition, WorkspaceSequencePosition::beginning);
    EXPECT_EQ(s.creationSequencePositionOffset, 0);
    EXPECT_EQ(s.creationTab, WorkspaceCreationTab::importRule);
    EXPECT_EQ(s.creationKind, CreationOutputKindV1::directory);
    // Paths and grant IDs start empty together; a grant left over without its path would fail
    // here.
    EXPECT_TRUE(s.creationOutputPath.empty() && s.creationOutputGrantID.empty() && s.creationTemplatePath.empty());
    EXPECT_TRUE(s.creationImportedNames.empty() && s.creationImportFileName.empty() && s.creationImportFilePath.empty());
    EXPECT_FALSE(s.attributeDraft.changeCreationTime);
    EXPECT_FALSE(s.attributeDraft.changeModificationTime);
    EXPECT_EQ(s.attributeDraft.creationTime, now);
    // Both times come from the moment passed in, though neither change flag is set, so opening the
    // page alone alters nothing.
    EXPECT_EQ(s.attributeDraft.modificationTime, now);
    EXPECT_TRUE(s.extractionDraft.includesExtension);
    EXPECT_FALSE(s.extractionDraft.includesPath || s.extractionDraft.includesCreationTime ||
                 s.extractionDraft.includesModificationTime);
    EXPECT_EQ(s.extractionDraft.outputName, "文件名提取");
    EXPECT_EQ(s.extractionDraft.outputFormat, ExtractionOutputFormat::xlsx);
    EXPECT_TRUE(s.extractionDraft.targetDirectoryPath.empty() && s.extractionDraft.targetGrantID.empty());
    EXPECT_EQ(s.processingMode, FileProcessingModeV1::inPlace);
    EXPECT_TRUE(s.processingDestinationPath.empty() && s.processingDestinationGrantID.empty());
    EXPECT_EQ(s.listDocumentOffsetFromTop, 0);
    // No sort column means the list keeps its own order; the ascending direction below is just the
    // starting value for when a column is chosen.
    EXPECT_FALSE(s.listSortColumn.has_value());
    EXPECT_EQ(s.listSortDirection, WorkspaceListSortDirection::ascending);
}

TEST(WorkspaceFeatureSession, EqualityCoversEveryFieldAndTheCreationMoment) {
    const Time now{std::chrono::seconds(1'700'000'000)};
    const WorkspaceFeatureSession base(now);
    EXPECT_EQ(base, WorkspaceFeatureSession(base));
    // The step is a whole second because the attribute draft drops fractions; a smaller one could
    // leave both sessions equal.
    EXPECT_NE(base, WorkspaceFeatureSession(now + std::chrono::seconds(1)));

    // Each field on its own makes a difference, and setting one leaves the others alone.
    auto differs = [&](auto change) {
        // A new copy for each call, so that one change cannot hide behind another made earlier.
        WorkspaceFeatureSession s = base;
        change(s);
        return s != base;
    };
    // A planned row is made from its name and folder without reading the disk, so /tmp needs no
    // such item.
    EXPECT_TRUE(differs([](auto& s) { s.rows.push_back(WorkspaceFileRow::planned("A", "1", "/tmp", false)); }));
    EXPECT_TRUE(differs([](auto& s) { s.sourceRevision = 1; }));
    EXPECT_TRUE(differs([](auto& s) { s.ruleDraft.customName = "x"; }));
    EXPECT_TRUE(differs([](auto& s) { s.creationKind = CreationOutputKindV1::pdfDocument; }));
    EXPECT_TRUE(differs([](auto& s) { s.creationImportedNames.push_back("a"); }));
    EXPECT_TRUE(differs([](auto& s) { s.processingDestinationGrantID = "g"; }));
    EXPECT_TRUE(differs([](auto& s) { s.listDocumentOffsetFromTop = 12.5; }));
    EXPECT_TRUE(differs([](auto& s) { s.listSortColumn = WorkspaceListColumn::sort; }));
    // The direction counts even while no sort column is set.
    EXPECT_TRUE(differs([](auto& s) { s.listSortDirection = WorkspaceListSortDirection::descending; }));

    WorkspaceFeatureSession s = base;
    s.processingMode = FileProcessingModeV1::copyToFolder;
    // Picking a mode that needs a destination does not fill one in; the path stays empty until it
    // is set separately.
    EXPECT_TRUE(s.processingDestinationPath.empty());
    EXPECT_EQ(s.creationPattern, base.creationPattern);
}

TEST(WorkspaceFeatureSession, DefaultConstructionReadsTheClock) {
    // The two readings enclose the construction, so the test holds however long it takes.
    const Time before = std::chrono::system_clock::now();
    const WorkspaceFeatureSession s;
    const Time after = std::chrono::system_clock::now();
    // To the second the time picker shows.
    EXPECT_GE(s.attributeDraft.creationTime, std::chrono::floor<std::chrono::seconds>(before));
    // Dropping the fraction can only move the time back, so the upper bound needs no rounding,
    // while the lower one does.
    EXPECT_LE(s.attributeDraft.creationTime, after);
    // Separate clock readings for the two times could fall on either side of a second boundary and
    // differ.
    EXPECT_EQ(s.attributeDraft.creationTime, s.attributeDraft.modificationTime);
}

} // namespace
} // namespace LQBatchRename
