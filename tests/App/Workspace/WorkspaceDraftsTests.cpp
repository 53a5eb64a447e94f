/*
 * Checks the values behind the workbench's pages: processing modes, the attribute draft, the
 * extraction draft and the naming of output files. An extraction draft turns the typed name into a
 * stem, adds the extension of the chosen format and, once a target folder is set, numbers the name
 * past those already taken there. The Safety functions run the same search for a given folder,
 * either against the real disk or through a lookup passed in, so the tests use both a temporary
 * folder and a fixed set of paths.
 */
#include "App/Workspace/WorkspaceDrafts.h"

#include "support/RealFileSystemFixtures.h"

#include <gtest/gtest.h>

#include <set>
#include <system_error>

namespace LQBatchRename {
namespace {

using Infrastructure::Testing::TemporaryFolder;
using Infrastructure::Testing::writeFile;
using Field = ExtractionFieldV1;
namespace Safety = WorkspaceExtractionOutputSafety;

TEST(FileProcessingMode, NamesAndPolicies) {
    EXPECT_EQ(displayName(FileProcessingModeV1::inPlace), "原地改名");
    EXPECT_EQ(displayName(FileProcessingModeV1::moveToFolder), "改名后移动到\u2026");
    EXPECT_EQ(displayName(FileProcessingModeV1::copyToFolder), "复制并改名到\u2026");
    EXPECT_EQ(BatchRenameCore::fromRawValue<FileProcessingModeV1>("copy-to-folder"), FileProcessingModeV1::copyToFolder);
    // The raw value is the hyphenated string, so the enumerator's own spelling gives no mode.
    EXPECT_EQ(BatchRenameCore::fromRawValue<FileProcessingModeV1>("copyToFolder"), std::nullopt);
    EXPECT_EQ(fileProcessingConflictPolicy(true), FileProcessingConflictPolicyV1::automaticRename);
    EXPECT_EQ(fileProcessingConflictPolicy(false), FileProcessingConflictPolicyV1::noOverwrite);
    EXPECT_EQ(BatchRenameCore::rawValue(FileProcessingConflictPolicyV1::automaticRename), "automatic-rename");
}

TEST(WorkspaceAttributeDraft, StartsWithoutAChange) {
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    WorkspaceAttributeDraft draft(now);
    EXPECT_FALSE(draft.hasMutation());
    EXPECT_EQ(draft.creationTime, now);
    EXPECT_EQ(draft.modificationTime, now);
    // The flag alone makes a mutation; the times still hold their starting value here.
    draft.changeModificationTime = true;
    EXPECT_TRUE(draft.hasMutation());
    // Both drafts now have the same flag set, so what tells them apart is the one second between
    // their times.
    WorkspaceAttributeDraft other(now + std::chrono::seconds(1));
    other.changeModificationTime = true;
    EXPECT_NE(draft, other);
}

// The picker shows whole seconds: the times a start writes are those, not the fraction of the
// moment the page opened.
TEST(WorkspaceAttributeDraft, StartsAtTheSecondThePickerShows) {
    const auto second = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'021));
    // Nearly half a second past the mark must be cut off, not kept: second 21 plus 459,461,912 ns
    // starts the draft at second 21 exactly.
    const WorkspaceAttributeDraft draft(second + std::chrono::nanoseconds(459'461'912));
    EXPECT_EQ(draft.creationTime, second);
    EXPECT_EQ(draft.modificationTime, second);
}

TEST(WorkspaceExtractionDraft, DefaultsAndSelectedFields) {
    EXPECT_FALSE(WorkspaceExtractionDraft::defaultFor(WorkspaceFeature::folderExtraction).includesExtension);
    for (WorkspaceFeature feature : BatchRenameCore::allCases<WorkspaceFeature>()) {
        if (feature == WorkspaceFeature::folderExtraction) continue;
        // The whole draft is compared, so a default that changes for one more feature fails here,
        // even for features that extract nothing.
        EXPECT_EQ(WorkspaceExtractionDraft::defaultFor(feature), WorkspaceExtractionDraft());
    }
    WorkspaceExtractionDraft draft;
    EXPECT_TRUE(draft.includesExtension);
    EXPECT_EQ(draft.outputName, "文件名提取");
    EXPECT_EQ(draft.outputFormat, ExtractionOutputFormat::xlsx);
    draft.includesExtension = false;
    EXPECT_EQ(draft.selectedFields(), std::vector{Field::name});
    // The flags are set in a different order from the expected list: the columns come out in a
    // fixed order, with the name first although no flag asks for it.
    draft.includesModificationTime = draft.includesCreationTime = draft.includesPath = draft.includesExtension = true;
    EXPECT_EQ(draft.selectedFields(),
              (std::vector{Field::name, Field::extensionName, Field::path, Field::creationTime, Field::modificationTime}));
    draft.includesExtension = draft.includesCreationTime = false;
    EXPECT_EQ(draft.selectedFields(), (std::vector{Field::name, Field::path, Field::modificationTime}));
}

TEST(WorkspaceExtractionDraft, OutputStemDropsOneKnownExtension) {
    struct Row {
        const char* name;
        const char* stem;
    };
    // Outer whitespace goes first, then one trailing xlsx, txt or docx in any case. So
    // "a.xlsx.txt" loses .txt and keeps .xlsx, while the space inside "报告 .xlsx" stays because
    // nothing is trimmed after the extension is dropped. Extensions outside that set, such as csv
    // and doc, count as part of the name.
    for (Row row : {Row{"  报告.XLSX  ", "报告"}, Row{"a.xlsx.txt", "a.xlsx"}, Row{"a.txt.xlsx", "a.txt"},
                    Row{"报告 .xlsx", "报告 "}, Row{"清单.Docx", "清单"}, Row{"a.csv", "a.csv"}, Row{"a.doc", "a.doc"},
                    Row{"\n", ""}, Row{".txt", ""}}) {
        WorkspaceExtractionDraft draft;
        draft.outputName = row.name;
        EXPECT_EQ(draft.outputStem(), row.stem) << row.name;
    }
    WorkspaceExtractionDraft draft;
    draft.outputName = "  报告.XLSX  ";
    draft.outputFormat = ExtractionOutputFormat::docx;
    // The typed .XLSX gives way to the chosen format, so the result never carries both extensions.
    EXPECT_EQ(draft.resolvedOutputName(), "报告.docx");
    draft.targetDirectoryPath = " \t ";
    EXPECT_EQ(draft.resolvedOutputName(), "报告.docx") << "a blank folder is not looked at";

    draft.outputName = "清单.docx";
    // The setter also rewrites the typed name to its stem; assigning outputFormat directly, as
    // done below, leaves the name as typed.
    draft.setOutputFormat(ExtractionOutputFormat::txt);
    EXPECT_EQ(draft.outputName, "清单");
    EXPECT_EQ(draft.outputFormat, ExtractionOutputFormat::txt);
    draft.outputName = "清单.docx";
    draft.outputFormat = ExtractionOutputFormat::xlsx;
    EXPECT_EQ(draft.outputName, "清单.docx");
    draft.outputName = "";
    // An empty name gets no fallback to the default title, so the bare extension is what remains.
    EXPECT_EQ(draft.resolvedOutputName(), ".xlsx");
}

TEST(WorkspaceExtractionOutputSafety, FindsTheFirstFreeName) {
    TemporaryFolder dir;
    WorkspaceExtractionDraft draft;
    draft.targetDirectoryPath = dir.path();
    EXPECT_EQ(draft.resolvedOutputName(), "文件名提取.xlsx");
    writeFile(dir / "文件名提取(1).xlsx");
    // The plain name is tried before any number, so an existing (1) does not matter until the
    // plain name is taken; after that the search passes over (1) and lands on (2).
    EXPECT_EQ(draft.resolvedOutputName(), "文件名提取.xlsx") << "numbered names are not parsed";
    writeFile(dir / "文件名提取.xlsx");
    EXPECT_EQ(draft.resolvedOutputName(), "文件名提取(2).xlsx");
    // The folder "sub" does not exist, so looking the path up as written would find nothing taken.
    // The ".." has to be resolved in the text first.
    EXPECT_EQ(draft.resolvedOutputName(dir / "sub/.."), "文件名提取(2).xlsx");

    // A dangling symbolic link takes its name too: nothing is written through it.
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "README").c_str()), 0);
    // A lookup that followed the link would report the name as free, since the link's target is
    // missing. With no extension, the number goes at the end.
    EXPECT_EQ(Safety::nextAvailableOutputName(dir.path(), "README"), "README(1)");
    EXPECT_EQ(Safety::nextAvailableOutputURL(dir.path() + "/./", "README"), dir / "README(1)");

    // Stands in for the disk, so the numbering is tested without files.
    std::set<std::string> taken{"/o/a.tar.gz", "/o/a.tar(1).gz", "/o/.xlsx"};
    auto exists = [&](const std::string& path) { return taken.contains(path); };
    // The number goes before the last extension only: a.tar.gz and a.tar(1).gz are taken, which
    // leaves a.tar(2).gz.
    EXPECT_EQ(Safety::nextAvailableOutputURL("/o", "a.tar.gz", exists), "/o/a.tar(2).gz");
    // A leading dot does not start an extension, so the number follows the whole name.
    EXPECT_EQ(Safety::nextAvailableOutputURL("/o", ".xlsx", exists), "/o/.xlsx(1)");
}

TEST(WorkspaceExtractionOutputSafety, RecognisesDiskSpaceErrors) {
    EXPECT_EQ(Safety::diskSpaceFailureCode, "extract-disk-space");
    EXPECT_TRUE(Safety::isDiskSpaceError(std::system_error(ENOSPC, std::generic_category())));
    // An exhausted quota counts as a full disk, and the code is recognised in the system category
    // as well as the generic one.
    EXPECT_TRUE(Safety::isDiskSpaceError(std::system_error(EDQUOT, std::system_category())));
    EXPECT_FALSE(Safety::isDiskSpaceError(std::system_error(EACCES, std::generic_category())));
    EXPECT_FALSE(Safety::isDiskSpaceError(std::runtime_error("full")));
}

TEST(WorkspaceAutomaticOutputFolderPolicy, AppendsItsFolderWhenEnabled) {
    EXPECT_EQ(WorkspaceAutomaticOutputFolderPolicy::outputDirectory("/tmp/a/../b", true), "/tmp/b/LQBatchRename");
    EXPECT_EQ(WorkspaceAutomaticOutputFolderPolicy::outputDirectory("/tmp/a/../b", false), "/tmp/b");
    // The root already ends in a slash, and joining must not add a second.
    EXPECT_EQ(WorkspaceAutomaticOutputFolderPolicy::outputDirectory("/", true), "/LQBatchRename");
}

} // namespace
} // namespace LQBatchRename
