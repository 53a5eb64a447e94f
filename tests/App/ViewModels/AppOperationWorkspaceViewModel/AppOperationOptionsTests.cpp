/*
 * Checks the options object that operationSpec builds for an operation family from what the
 * workspace and the saved settings hold at that moment. The usual path is a new harness,
 * makeScripted, a few setters on the workspace or its creation part, then one operationSpec call
 * whose keys and values are compared; no batch is started. The conflict policy takes another
 * route: it comes from the settings store in the harness defaults, so a test can change it between
 * two calls on the same object. The split of a date into seconds and nanoseconds is tested
 * directly through timestampMutation, without a harness.
 */
#include "App/Settings/UserDefaultsAppSettingsStore.h"
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationCoreTestSupport.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"

#include <gtest/gtest.h>

#include <chrono>

namespace LQBatchRename::Testing {
namespace {

using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
using Infrastructure::FileProcessingModeV1;

// The result is compared with a whole vector, so an extra key fails a test as surely as a missing
// one. The keys come in iteration order, and the expected lists are written in that order, which
// is alphabetical.
std::vector<std::string> keysOf(const JSONObject& options) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : options) keys.push_back(key);
    return keys;
}

// Writes a complete snapshot through the real settings store into the defaults the harness uses.
// Fields not named here keep the defaults of AppSettingsSnapshot, and the call works after
// makeScripted because operationSpec reads the settings when asked.
void saveSettings(AppOperationWorkspaceViewModelHarness& harness, bool automaticallyResolveNameConflicts,
                  bool createOutputFolder = false) {
    AppSettingsSnapshot settings;
    settings.automaticallyResolveNameConflicts = automaticallyResolveNameConflicts;
    settings.createOutputFolder = createOutputFolder;
    UserDefaultsAppSettingsStore(harness.workbench.defaults).save(settings);
}

// MARK: - Renames

TEST(AppOperationOptions, AnInPlaceRenameCarriesItsStepModeAndPolicyOnly) {
    struct Case {
        std::int64_t storedStep;
        std::int64_t writtenStep;
    };
    // Steps below one are raised to one: 0 and -4 both come out as 1. The lowest valid step, 1,
    // and a larger one, 7, pass through unchanged.
    for (const Case& c : {Case{0, 1}, Case{-4, 1}, Case{1, 1}, Case{7, 7}}) {
        AppOperationWorkspaceViewModelHarness harness;
        auto& operations = harness.makeScripted();
        // This is a copy of the draft, so the new step reaches the workspace when setRuleDraft
        // hands it back.
        auto draft = harness.workspace->ruleDraft();
        draft.sequenceStep = c.storedStep;
        harness.workspace->setRuleDraft(draft);

        const auto options = operations.operationSpec(AppOperationFamilyV1::fileRename);
        ASSERT_TRUE(options.has_value());
        // An in-place rename has no destination, so neither of the processingDestination keys may
        // appear. No settings were saved in this test, and the policy then comes out as
        // no-overwrite.
        EXPECT_EQ(keysOf(*options), (std::vector<std::string>{"conflictPolicy", "fileProcessingMode", "sequenceStep"}));
        EXPECT_EQ(options->at("sequenceStep"), JSONValue(c.writtenStep)) << c.storedStep;
        EXPECT_EQ(options->at("fileProcessingMode"), JSONValue("in-place"));
        EXPECT_EQ(options->at("conflictPolicy"), JSONValue("no-overwrite"));
    }
}

TEST(AppOperationOptions, AMoveOrCopyRenameNamesItsDestinationAsStored) {
    // Pairs each mode with the exact word written for it. The family asked for below is
    // folderRename, so the destination keys are covered for folders as well.
    for (const auto& [mode, raw] : {std::pair{FileProcessingModeV1::moveToFolder, "move-to-folder"},
                                    std::pair{FileProcessingModeV1::copyToFolder, "copy-to-folder"}}) {
        AppOperationWorkspaceViewModelHarness harness;
        auto& operations = harness.makeScripted();
        // With automatic resolution on, the policy becomes automatic-rename, the counterpart of
        // the no-overwrite seen without saved settings.
        saveSettings(harness, true);
        harness.workspace->setProcessingMode(mode);
        // The spaces at both ends are deliberate input. A path on Linux may really begin or end
        // with a space, so trimming it would name a different folder; creation patterns and
        // template paths, by contrast, are trimmed.
        harness.workspace->setProcessingDestinationPath(" /srv/out ");
        harness.workspace->setProcessingDestinationGrantID("grant-1");

        const auto options = operations.operationSpec(AppOperationFamilyV1::folderRename);
        ASSERT_TRUE(options.has_value());
        EXPECT_EQ(options->at("fileProcessingMode"), JSONValue(raw));
        EXPECT_EQ(options->at("processingDestinationPath"), JSONValue(" /srv/out ")); // not trimmed
        EXPECT_EQ(options->at("processingDestinationGrantID"), JSONValue("grant-1"));
        EXPECT_EQ(options->at("conflictPolicy"), JSONValue("automatic-rename"));
    }
}

TEST(AppOperationOptions, SettingsThatCannotBeReadNeverAllowAnOverwrite) {
    AppOperationWorkspaceViewModelHarness harness;
    auto& operations = harness.makeScripted();
    saveSettings(harness, true);
    // Proves first that the saved setting takes effect. Without this step the no-overwrite results
    // below would prove little, since that is also the policy when nothing has been saved.
    ASSERT_EQ(operations.operationSpec(AppOperationFamilyV1::fileRename)->at("conflictPolicy"),
              JSONValue("automatic-rename"));

    // Read afresh for every options: a stored value that is not a settings record counts as unreadable.
    harness.workbench.defaults->setValue(UserDefaultsAppSettingsStore::key, JSONValue("not a record"));
    EXPECT_EQ(operations.operationSpec(AppOperationFamilyV1::fileRename)->at("conflictPolicy"), JSONValue("no-overwrite"));
    // The creation family must fall back in the same way as the rename family.
    EXPECT_EQ(operations.operationSpec(AppOperationFamilyV1::createFiles)->at("conflictPolicy"), JSONValue("no-overwrite"));
}

// MARK: - Attributes

TEST(AppOperationOptions, TimeMutationsSplitTheDateIntoSecondsAndSignedNanoseconds) {
    using namespace std::chrono;
    struct Case {
        const char* name;
        system_clock::time_point date;
        std::int64_t seconds;
        std::int64_t nanoseconds;
    };
    const system_clock::time_point epoch{};
    // The split rounds toward zero and both parts carry the sign. Minus 1500 ms is therefore -1 s
    // and -500,000,000 ns, not -2 s and +500,000,000 ns. At minus 500 ms the seconds are 0, so the
    // sign survives in the nanoseconds alone. The last case would lose its final digits if the
    // value passed through a double or a coarser unit.
    for (const Case& c : {
             Case{"OneAndAHalfAfter", epoch + milliseconds(1500), 1, 500'000'000},
             Case{"OneAndAHalfBefore", epoch - milliseconds(1500), -1, -500'000'000},
             Case{"HalfBefore", epoch - milliseconds(500), 0, -500'000'000},
             Case{"Epoch", epoch, 0, 0},
             Case{"NanosecondBeforeTheSecond", epoch + seconds(1'800'000'000) + nanoseconds(999'999'999), 1'800'000'000,
                  999'999'999},
         }) {
        const JSONValue mutation = AppOperationWorkspaceViewModel::timestampMutation("creation", c.date);
        EXPECT_EQ(mutation, JSONValue(JSONObject{{"kind", JSONValue("creation")},
                                                 {"seconds", JSONValue(c.seconds)},
                                                 {"nanoseconds", JSONValue(c.nanoseconds)}}))
            << c.name;
    }
}

TEST(AppOperationOptions, AttributeOptionsListTheChosenTimesInOrder) {
    using namespace std::chrono;
    const system_clock::time_point epoch{};
    struct Case {
        const char* name;
        WorkspaceFeature feature;
        bool creation;
        bool modification;
        // The expected kinds in the order they must be written, creation before modification.
        std::vector<std::string> kinds;
        const char* scope;
    };
    // The family requested is the same in each case, so the scope word must follow the selected
    // feature. With neither time ticked the options still exist, with an empty mutations array
    // rather than no value.
    for (const Case& c : {
             Case{"ModificationOnly", WorkspaceFeature::fileAttributes, false, true, {"modification"}, "file"},
             Case{"Both", WorkspaceFeature::folderAttributes, true, true, {"creation", "modification"}, "folder"},
             Case{"Neither", WorkspaceFeature::fileAttributes, false, false, {}, "file"},
         }) {
        AppOperationWorkspaceViewModelHarness harness;
        auto& operations = harness.makeScripted();
        harness.workspace->setSelectedFeature(c.feature);
        // The draft starts from 10 s and then gets 20 s and 30 s. Three different values make it
        // visible if the wrong time, or the starting one, is written.
        WorkspaceAttributeDraft draft(epoch + seconds(10));
        draft.creationTime = epoch + seconds(20);
        draft.modificationTime = epoch + seconds(30);
        draft.changeCreationTime = c.creation;
        draft.changeModificationTime = c.modification;
        harness.workspace->setAttributeDraft(draft);

        const auto options = operations.operationSpec(AppOperationFamilyV1::attributes);
        ASSERT_TRUE(options.has_value()) << c.name;
        EXPECT_EQ(keysOf(*options), (std::vector<std::string>{"mutations", "precisionNanoseconds", "requestedScope"}));
        EXPECT_EQ(options->at("precisionNanoseconds"), JSONValue(std::int64_t{2'000'000})) << c.name;
        EXPECT_EQ(options->at("requestedScope"), JSONValue(c.scope)) << c.name;
        const JSONArray& mutations = options->at("mutations").asArray();
        // Stops the test on a size mismatch, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ(mutations.size(), c.kinds.size()) << c.name;
        for (std::size_t i = 0; i < mutations.size(); ++i) {
            const auto& mutation = mutations[i].asObject();
            EXPECT_EQ(mutation.at("kind"), JSONValue(c.kinds[i])) << c.name;
            EXPECT_EQ(mutation.at("seconds"), JSONValue(std::int64_t{c.kinds[i] == "creation" ? 20 : 30})) << c.name;
        }
    }
}

// MARK: - Creation

TEST(AppOperationOptions, CreationCountsAndWidthsAreClampedWhenNoRowsAreListed) {
    struct Case {
        std::int64_t count;
        std::int64_t width;
        std::int64_t writtenCount;
        std::int64_t writtenWidth;
    };
    // The count is held to 1 through 10,000 and the width to 1 through 12. So 0 and 0 become 1 and
    // 1, 20,000 and 99 become 10,000 and 12, and 37 and 3 stay as they are.
    for (const Case& c : {Case{0, 0, 1, 1}, Case{20'000, 99, 10'000, 12}, Case{37, 3, 37, 3}}) {
        AppOperationWorkspaceViewModelHarness harness;
        auto& operations = harness.makeScripted();
        harness.workspace->creation().setCreationCount(c.count);
        harness.workspace->creation().setCreationSequenceWidth(c.width);
        // Cleared after the count is set, because listed rows would supply the count themselves
        // and hide the clamping. With no rows, importedNames must be absent rather than an empty
        // array.
        harness.workspace->setRows({});

        const auto options = operations.operationSpec(AppOperationFamilyV1::createFiles);
        ASSERT_TRUE(options.has_value());
        EXPECT_EQ(options->at("count"), JSONValue(c.writtenCount)) << c.count;
        EXPECT_EQ(options->at("sequenceWidth"), JSONValue(c.writtenWidth)) << c.width;
        EXPECT_EQ(options->count("importedNames"), 0u);
    }
}

TEST(AppOperationOptions, ListedCreationRowsAreTheNamesAndTheirNumberIsTheCount) {
    AppOperationWorkspaceViewModelHarness harness;
    auto& operations = harness.makeScripted();
    const std::string folder = harness.workbench.scratch.path();
    harness.workspace->creation().setCreationOutputPath(folder);
    // Differs from the 37 rows below on purpose: a result of 5 would show that the stored count
    // won over the list.
    harness.workspace->creation().setCreationCount(5);
    std::vector<WorkspaceFileRow> rows;
    JSONArray expectedNames;
    // The names are compared as an array, so list order matters. Sorting them as text would put 10
    // before 2 and fail the test.
    for (int i = 1; i <= 37; ++i) {
        const std::string name = "项目" + std::to_string(i);
        rows.push_back(WorkspaceFileRow::planned("row-" + std::to_string(i), name, folder, true));
        expectedNames.push_back(JSONValue(name));
    }
    harness.workspace->setRows(rows);

    const auto options = operations.operationSpec(AppOperationFamilyV1::createFolders);
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->at("count"), JSONValue(std::int64_t{37}));
    EXPECT_EQ(options->at("importedNames"), JSONValue(expectedNames));
    EXPECT_EQ(options->at("creationDestinationPath"), JSONValue(folder));
}

TEST(AppOperationOptions, ABlankCreationPatternFallsBackToTheFamilysDefault) {
    AppOperationWorkspaceViewModelHarness harness;
    auto& operations = harness.makeScripted();
    // Holds ordinary spaces around an ideographic space, U+3000, which must count as blank too.
    harness.workspace->creation().setCreationPattern(" \u3000 ");
    // One workspace state yields two different defaults, so the fallback depends on the family
    // passed in, not on the selected feature.
    EXPECT_EQ(operations.operationSpec(AppOperationFamilyV1::createFolders)->at("namingPattern"),
              JSONValue("新建文件夹{序号}"));
    EXPECT_EQ(operations.operationSpec(AppOperationFamilyV1::createFiles)->at("namingPattern"),
              JSONValue("新建文件{序号}.txt"));

    // Surrounding space of both kinds is removed, while the number placeholder and the extension
    // stay as typed.
    harness.workspace->creation().setCreationPattern("  报告{序号}.txt \u3000");
    EXPECT_EQ(operations.operationSpec(AppOperationFamilyV1::createFiles)->at("namingPattern"), JSONValue("报告{序号}.txt"));
}

TEST(AppOperationOptions, ATemplateIsSentOnlyForFileKindsAndOnlyWhenNamed) {
    struct Case {
        const char* name;
        CreationOutputKindV1 kind;
        const char* templatePath;
        // An empty optional means the key must be missing, not present with an empty string.
        std::optional<std::string> written;
        const char* token;
    };
    // A folder drops its template even though a path is stored. The Word path loses its leading
    // spaces and trailing newline, a path of spaces counts as none, and the kind "other" still
    // sends its template.
    for (const Case& c : {
             Case{"Folder", CreationOutputKindV1::directory, "/t/a.docx", std::nullopt, "directory"},
             Case{"Word", CreationOutputKindV1::wordDocument, "  /t/a.docx\n", "/t/a.docx", "docx"},
             Case{"BlankPdf", CreationOutputKindV1::pdfDocument, "   ", std::nullopt, "pdf"},
             Case{"Other", CreationOutputKindV1::other, "/t/b.bin", "/t/b.bin", "other"},
         }) {
        AppOperationWorkspaceViewModelHarness harness;
        auto& operations = harness.makeScripted();
        harness.workspace->creation().setCreationKind(c.kind);
        harness.workspace->creation().setCreationTemplatePath(c.templatePath);
        harness.workspace->creation().setCreationTab(WorkspaceCreationTab::custom);

        // The family is createFiles even in the folder case, so the kind written comes from the
        // creation kind that was set, not from the family.
        const auto options = operations.operationSpec(AppOperationFamilyV1::createFiles);
        ASSERT_TRUE(options.has_value()) << c.name;
        EXPECT_EQ(options->at("kind"), JSONValue(c.token)) << c.name;
        EXPECT_EQ(options->at("nameSource"), JSONValue("custom")) << c.name;
        if (c.written) {
            EXPECT_EQ(options->at("templatePath"), JSONValue(*c.written)) << c.name;
        } else {
            EXPECT_EQ(options->count("templatePath"), 0u) << c.name;
        }
    }
}

} // namespace
} // namespace LQBatchRename::Testing
