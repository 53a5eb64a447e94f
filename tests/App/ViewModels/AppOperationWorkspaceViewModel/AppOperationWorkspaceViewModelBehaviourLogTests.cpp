// The behaviour-log event of a finished batch: its extension data for every feature family (all
// 17 keys, null where the family fills nothing), and when it is sent.

#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModelHarness.h"
#include "App/ViewModels/AppOperationWorkspaceViewModel/LQBatchRenameClientActionLog.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"

#include "App/Settings/UserDefaultsAppSettingsStore.h"
#include "support/RealFileSystemFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace LQBatchRename::Testing {
namespace {

using Infrastructure::Testing::makeFolder;
using Infrastructure::Testing::writeFile;
using Utility::UtilityClientActionLogEvent;
using Utility::UtilityClientActionLogExtValue;

// The extension data as one JSON object, keys in order.
std::string rendered(const std::map<std::string, UtilityClientActionLogExtValue>& data) {
    std::string out = "{";
    // std::map walks its keys in sorted order, so the text is the same on each run and the
    // expected strings below list their keys alphabetically. The comma goes in once out holds more
    // than the opening brace: the first entry is added at size 1 and gets none, later ones do.
    // Keys are written without escaping, so this suits plain key names only.
    for (const auto& [key, value] : data) out += (out.size() > 1 ? "," : "") + ("\"" + key + "\":" + value.jsonValue());
    return out + "}";
}

// Sets the option the way the application would see it, through stored settings and not through a
// setter: the store is built over harness.workbench.defaults, the same object that
// harness.environment() passes to the view model as userDefaults. The snapshot starts from the
// defaults, so a call saves the other settings at their default values too.
void setAutomaticallyResolveNameConflicts(AppOperationWorkspaceViewModelHarness& harness, bool on) {
    auto settings = AppSettingsSnapshot::defaults();
    settings.automaticallyResolveNameConflicts = on;
    UserDefaultsAppSettingsStore(harness.workbench.defaults).save(settings);
}

void editRules(MainWorkspaceViewModel& workspace, WorkspaceFeature feature,
               const std::function<void(WorkspaceRuleDraft&)>& edit) {
    // Select the feature before reading the draft, so that the edit starts from the draft the
    // workspace holds once that feature is active. Fields the edit leaves alone keep the values
    // they had there.
    workspace.setSelectedFeature(feature);
    // This is a local copy; the edit has no effect on the workspace until setRuleDraft hands it
    // back.
    WorkspaceRuleDraft draft = workspace.ruleDraft();
    edit(draft);
    workspace.setRuleDraft(draft);
}

// One row of the table: setUp brings a fresh workspace into some state, and the extension data
// computed from it must match expected character for character, nulls included.
struct ExtDataCase {
    // Becomes the last part of the generated test's name, so it must be unique in the table and
    // hold only characters GoogleTest accepts there (letters, digits, underscores).
    const char* name;
    // Passed straight to operationExtData, not saved as a setting. In the rows below true gives
    // "auto_name":1 and false gives "auto_name":null, not 0.
    bool automaticallyResolveNameConflicts;
    std::function<void(MainWorkspaceViewModel&)> setUp;
    const char* expected; // after file number 3, 2 succeeded, 1 failed
};

// Holds no state of its own; each case builds its own harness in the test body, so no draft or
// selected feature carries over from one row to the next.
class OperationExtData : public ::testing::TestWithParam<ExtDataCase> {};

TEST_P(OperationExtData, FillsTheKeysOfTheFeatureAndLeavesTheOthersNull) {
    AppOperationWorkspaceViewModelHarness harness;
    GetParam().setUp(*harness.workspace);
    // The function reads the workspace directly, so no operation view model, runtime or executor
    // is needed here. The arguments 3, 2, 1 come out as "file_number":3 and
    // "result":{"fail":1,"success":2}.
    const auto data = LQBatchRenameClientActionLog::operationExtData(
        *harness.workspace, GetParam().automaticallyResolveNameConflicts, 3, 2, 1);
    // Checked apart from the text so that an added or dropped key shows up as a plain count. A new
    // key has to be added to this number and to the expected string of each row.
    EXPECT_EQ(data.size(), 17u);
    EXPECT_EQ(rendered(data), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Features, OperationExtData,
    ::testing::Values(
        ExtDataCase{"RenameCustomWithSequenceAndExtension", true,
                    [](MainWorkspaceViewModel& w) {
                        // The row that fills most of the rename keys at once: the custom tab gives
                        // name_method 1, uppercase gives toggle_case 6, and the sequence fills
                        // number_site, number_status and number_type. The typed texts "name" and
                        // "md" do not appear in the expected data, only codes for the choices
                        // made.
                        editRules(w, WorkspaceFeature::fileRename, [](WorkspaceRuleDraft& d) {
                            d.selectedTab = WorkspaceRuleTab::custom;
                            d.customName = "name";
                            d.sequenceEnabled = true;
                            d.sequencePosition = WorkspaceSequencePosition::end;
                            d.sequenceMode = WorkspaceSequenceMode::letter;
                            d.wordCase = WorkspaceWordCase::uppercase;
                            d.appliesToExtension = true;
                            // With appliesToExtension on, this non-empty text is what makes
                            // suffix_modification 1 and change_suffix "custom"; the replace row
                            // below leaves it out and gets 0 and null.
                            d.extensionCustomName = "md";
                        });
                    },
                    R"({"auto_name":1,"change_suffix":"custom","creation_method":null,"creation_type":null,)"
                    R"("delete_type":null,"export_format":null,"file_number":3,"function_module":"file_rename",)"
                    R"("name_method":1,"name_modification":1,"number_site":"end","number_status":1,"number_type":"letter",)"
                    R"("result":{"fail":1,"success":2},"suffix_modification":1,"time_attribute":null,"toggle_case":6})"},
        ExtDataCase{"RenameImportStopsAfterTheCase", false,
                    [](MainWorkspaceViewModel& w) {
                        // The extension edit is filled in on purpose although it must not be
                        // reported: change_suffix and suffix_modification stay null, while the
                        // word case is still reported, as toggle_case 4.
                        editRules(w, WorkspaceFeature::folderRename, [](WorkspaceRuleDraft& d) {
                            d.selectedTab = WorkspaceRuleTab::importRule;
                            d.wordCase = WorkspaceWordCase::lowercaseFirst;
                            d.appliesToExtension = true;
                            d.extensionCustomName = "md";
                        });
                    },
                    R"({"auto_name":null,"change_suffix":null,"creation_method":null,"creation_type":null,)"
                    R"("delete_type":null,"export_format":null,"file_number":3,"function_module":"folders_rename",)"
                    R"("name_method":5,"name_modification":1,"number_site":null,"number_status":null,"number_type":null,)"
                    R"("result":{"fail":1,"success":2},"suffix_modification":null,"time_attribute":null,"toggle_case":4})"},
        ExtDataCase{"RenameReplaceWithoutAnEffectiveExtensionEdit", false,
                    [](MainWorkspaceViewModel& w) {
                        // Shows the difference between 0 and null. suffix_modification is 0
                        // because the rename was asked about its extension and changes nothing,
                        // while change_suffix is null because there is no kind of change to name.
                        // The untouched word case likewise gives toggle_case 0.
                        editRules(w, WorkspaceFeature::fileRename, [](WorkspaceRuleDraft& d) {
                            d.selectedTab = WorkspaceRuleTab::replace;
                            d.replaceSource = "a";
                            d.appliesToExtension = true; // but nothing typed
                        });
                    },
                    R"({"auto_name":null,"change_suffix":null,"creation_method":null,"creation_type":null,)"
                    R"("delete_type":null,"export_format":null,"file_number":3,"function_module":"file_rename",)"
                    R"("name_method":3,"name_modification":1,"number_site":null,"number_status":null,"number_type":null,)"
                    R"("result":{"fail":1,"success":2},"suffix_modification":0,"time_attribute":null,"toggle_case":0})"},
        ExtDataCase{"RenameDeleteReplacingTheExtension", false,
                    [](MainWorkspaceViewModel& w) {
                        editRules(w, WorkspaceFeature::fileRename, [](WorkspaceRuleDraft& d) {
                            d.selectedTab = WorkspaceRuleTab::delete_;
                            // The delete style is reported under a name of its own: digits becomes
                            // "numbers" in delete_type, a key that is null in the other rows.
                            d.deleteStyle = WorkspaceDeleteStyle::digits;
                            d.wordCase = WorkspaceWordCase::uppercaseWordInitials;
                            d.appliesToExtension = true;
                            // In replace mode the find and replacement texts carry the edit, not
                            // extensionCustomName, and change_suffix becomes "replace". Neither
                            // "txt" nor "md" is reported.
                            d.extensionEditMode = WorkspaceExtensionEditMode::replace;
                            d.extensionFind = "txt";
                            d.extensionReplacement = "md";
                        });
                    },
                    R"({"auto_name":null,"change_suffix":"replace","creation_method":null,"creation_type":null,)"
                    R"("delete_type":"numbers","export_format":null,"file_number":3,"function_module":"file_rename",)"
                    R"("name_method":4,"name_modification":1,"number_site":null,"number_status":null,"number_type":null,)"
                    R"("result":{"fail":1,"success":2},"suffix_modification":1,"time_attribute":null,"toggle_case":1})"},
        ExtDataCase{"RenameInsertWithTheSequenceOff", false,
                    [](MainWorkspaceViewModel& w) {
                        editRules(w, WorkspaceFeature::fileRename, [](WorkspaceRuleDraft& d) {
                            d.selectedTab = WorkspaceRuleTab::insert;
                            d.insertText = "x";
                            // Switching the sequence off sets number_status to 0 but does not
                            // clear the position: number_site is still "custom". The replace and
                            // delete rows differ, with all three number keys null.
                            d.sequenceEnabled = false;
                            d.sequencePosition = WorkspaceSequencePosition::custom;
                            d.sequenceMode = WorkspaceSequenceMode::random;
                        });
                    },
                    R"({"auto_name":null,"change_suffix":null,"creation_method":null,"creation_type":null,)"
                    R"("delete_type":null,"export_format":null,"file_number":3,"function_module":"file_rename",)"
                    R"("name_method":2,"name_modification":1,"number_site":"custom","number_status":0,"number_type":"",)"
                    R"("result":{"fail":1,"success":2},"suffix_modification":0,"time_attribute":null,"toggle_case":0})"},
        ExtDataCase{"AttributesChangingNeitherTime", false,
                    [](MainWorkspaceViewModel& w) { w.setSelectedFeature(WorkspaceFeature::fileAttributes); },
                    R"({"auto_name":null,"change_suffix":null,"creation_method":null,"creation_type":null,)"
                    R"("delete_type":null,"export_format":null,"file_number":3,"function_module":"file_attribute",)"
                    R"("name_method":null,"name_modification":null,"number_site":null,"number_status":null,"number_type":null,)"
                    R"("result":{"fail":1,"success":2},"suffix_modification":null,"time_attribute":null,"toggle_case":null})"},
        ExtDataCase{"FolderAttributesChangingBothTimes", true,
                    [](MainWorkspaceViewModel& w) {
                        w.setSelectedFeature(WorkspaceFeature::folderAttributes);
                        auto draft = w.attributeDraft();
                        // The draft sets the modification time first, yet the expected array lists
                        // creation_time first. The order is part of the compared text, so changing
                        // it in the log breaks this row.
                        draft.changeModificationTime = true;
                        draft.changeCreationTime = true;
                        w.setAttributeDraft(draft);
                    },
                    R"({"auto_name":1,"change_suffix":null,"creation_method":null,"creation_type":null,)"
                    R"("delete_type":null,"export_format":null,"file_number":3,"function_module":"folder_attribute",)"
                    R"("name_method":null,"name_modification":null,"number_site":null,"number_status":null,"number_type":null,)"
                    R"("result":{"fail":1,"success":2},"suffix_modification":null,)"
                    R"("time_attribute":["creation_time","modification_time"],"toggle_case":null})"},
        ExtDataCase{"FileExtractionToADocument", false,
                    [](MainWorkspaceViewModel& w) {
                        w.setSelectedFeature(WorkspaceFeature::fileExtraction);
                        auto draft = w.extractionDraft();
                        // A single chosen time is still reported as an array, here with one
                        // element, and not as a bare string.
                        draft.includesModificationTime = true;
                        draft.setOutputFormat(ExtractionOutputFormat::docx);
                        w.setExtractionDraft(draft);
                    },
                    R"({"auto_name":null,"change_suffix":null,"creation_method":null,"creation_type":null,)"
                    R"("delete_type":null,"export_format":"docx","file_number":3,"function_module":"file_name_extraction",)"
                    R"("name_method":null,"name_modification":null,"number_site":null,"number_status":null,"number_type":null,)"
                    R"("result":{"fail":1,"success":2},"suffix_modification":null,"time_attribute":["modification_time"],)"
                    R"("toggle_case":null})"},
        ExtDataCase{"FolderExtractionWithoutTimes", false,
                    [](MainWorkspaceViewModel& w) {
                        w.setSelectedFeature(WorkspaceFeature::folderExtraction);
                        auto draft = w.extractionDraft();
                        // No time is switched on in this row, and time_attribute is then null, not
                        // an empty array.
                        draft.setOutputFormat(ExtractionOutputFormat::txt);
                        w.setExtractionDraft(draft);
                    },
                    R"({"auto_name":null,"change_suffix":null,"creation_method":null,"creation_type":null,)"
                    R"("delete_type":null,"export_format":"txt","file_number":3,"function_module":"folder_name_extraction",)"
                    R"("name_method":null,"name_modification":null,"number_site":null,"number_status":null,"number_type":null,)"
                    R"("result":{"fail":1,"success":2},"suffix_modification":null,"time_attribute":null,"toggle_case":null})"},
        ExtDataCase{"FileCreationWithACustomNumberedPattern", false,
                    [](MainWorkspaceViewModel& w) {
                        w.setSelectedFeature(WorkspaceFeature::createFiles);
                        // The kind chosen here is what creation_type reports, as "txt".
                        // function_module has the same value for creating files and creating
                        // folders, so creation_type is the key that tells the two apart.
                        w.creation().setCreationKind(CreationOutputKindV1::textFile);
                        w.creation().setCreationTab(WorkspaceCreationTab::custom);
                        // No call in this row switches numbering on, yet number_status is 1; the
                        // pattern carries the {序号} placeholder. The pattern's own text is not
                        // reported.
                        w.creation().setCreationPattern("报告{序号}.txt");
                        w.creation().setCreationSequencePosition(WorkspaceSequencePosition::end);
                        w.creation().setCreationSequenceMode(WorkspaceSequenceMode::number);
                    },
                    R"({"auto_name":null,"change_suffix":null,"creation_method":"custom","creation_type":"txt",)"
                    R"("delete_type":null,"export_format":null,"file_number":3,"function_module":"batch_generate folders",)"
                    R"("name_method":null,"name_modification":null,"number_site":"end","number_status":1,"number_type":"number",)"
                    R"("result":{"fail":1,"success":2},"suffix_modification":null,"time_attribute":null,"toggle_case":null})"},
        ExtDataCase{"FolderCreationFromImportedNames", false,
                    [](MainWorkspaceViewModel& w) {
                        w.setSelectedFeature(WorkspaceFeature::createFolders);
                        // With the import tab chosen the three number keys are null, and
                        // creation_type is "folder" although no creation kind is set.
                        w.creation().setCreationTab(WorkspaceCreationTab::importRule);
                    },
                    R"({"auto_name":null,"change_suffix":null,"creation_method":"import","creation_type":"folder",)"
                    R"("delete_type":null,"export_format":null,"file_number":3,"function_module":"batch_generate folders",)"
                    R"("name_method":null,"name_modification":null,"number_site":null,"number_status":null,"number_type":null,)"
                    R"("result":{"fail":1,"success":2},"suffix_modification":null,"time_attribute":null,"toggle_case":null})"}),
    [](const auto& info) { return std::string(info.param.name); });

// MARK: - Sending

std::string renderedEvent(const UtilityClientActionLogEvent& event) {
    // Joins the event's fixed texts and its extension data into one string, so that a single
    // search covers them all.
    return event.window + "|" + event.button + "|" + event.type + "|" + event.logType + "|" + rendered(event.extData);
}

TEST(AppOperationBehaviourLog, OneProcessEventPerFinishedBatchWithCountsAndCodesOnly) {
    AppOperationWorkspaceViewModelHarness harness;
    setAutomaticallyResolveNameConflicts(harness, true);
    auto& operations = harness.makeScripted();
    const std::string folder = harness.workbench.scratch.path() + "/私人文件夹";
    makeFolder(folder, 0755);
    // The names are distinctive so that a leak into the event can be searched for further down.
    for (const char* name : {"合同草稿.txt", "salary-2026.xlsx"}) writeFile(folder + "/" + name, "x");
    harness.workspace->setSelectedFeature(WorkspaceFeature::fileRename);
    harness.workspace->imports().addURLs({folder + "/合同草稿.txt", folder + "/salary-2026.xlsx"});
    // Guards the search below: it would prove nothing if the import had failed and the workspace
    // held no names to leak.
    ASSERT_EQ(harness.workspace->rows().size(), 2u);
    WorkspaceRuleDraft draft = harness.workspace->ruleDraft();
    draft.customName = "机密名称";
    harness.workspace->setRuleDraft(draft);

    // The arguments are the item count, the successes and the failures. A batch in which both
    // items failed still has to be reported.
    operations.reportOperationClientActionLog(2, 0, 2);
    EXPECT_TRUE(harness.sentClientActionLogs.empty()) << "sent from a task of its own";
    // The report only posts its work to the main executor, and this manual one runs nothing until
    // told to.
    harness.workbench.main->runAll();
    // An ASSERT, because front() on an empty vector would be undefined behaviour.
    ASSERT_EQ(harness.sentClientActionLogs.size(), 1u);
    const UtilityClientActionLogEvent& event = harness.sentClientActionLogs.front();
    // The expected event is built from the received extData, so this compares only the fixed
    // fields; the literals after it pin their actual values.
    EXPECT_EQ(event, UtilityClientActionLogEvent::winProcess(event.extData));
    EXPECT_EQ(event.window, "无");
    EXPECT_EQ(event.button, "button");
    EXPECT_EQ(event.type, "process");
    EXPECT_EQ(event.logType, "1");
    EXPECT_EQ(event.extData.at("result"), UtilityClientActionLogExtValue::numberObject({{"success", 0}, {"fail", 2}}));
    EXPECT_EQ(event.extData.at("file_number"), UtilityClientActionLogExtValue::integer(2));
    // The 1 shows that the saved setting reached the event through the settings store.
    EXPECT_EQ(event.extData.at("auto_name"), UtilityClientActionLogExtValue::integer(1));
    const std::string text = renderedEvent(event);
    // Covers the file names, the folder, the typed new name, the path and the extensions. Parts of
    // names are searched for, so a shortened or partly copied name is caught as well.
    for (const char* secret : {"合同草稿", "salary", "私人文件夹", "机密名称", "/tmp", ".txt", ".xlsx"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    }
}

TEST(AppOperationBehaviourLog, NothingIsSentWithoutItemsCountsOrSender) {
    AppOperationWorkspaceViewModelHarness harness;
    auto& operations = harness.makeScripted();
    operations.reportOperationClientActionLog(0, 0, 0); // an envelope of no items
    // A success without any items sends nothing, and neither do four items without a single
    // success or failure: an event needs both an item count and an outcome.
    operations.reportOperationClientActionLog(0, 1, 0);
    operations.reportOperationClientActionLog(4, 0, 0);
    // Run the executor before checking; otherwise the list could be empty merely because the work
    // was still waiting.
    harness.workbench.main->runAll();
    EXPECT_TRUE(harness.sentClientActionLogs.empty());

    // Unreadable settings count as the setting being off.
    std::filesystem::create_directories(harness.workbench.scratch.path() + "/config");
    writeFile(harness.workbench.scratch.path() + "/config/defaults.json", "not json");
    // The event is still sent when the settings cannot be parsed; only auto_name falls back to
    // null, as it does for false in the table above.
    operations.reportOperationClientActionLog(1, 1, 0);
    harness.workbench.main->runAll();
    ASSERT_EQ(harness.sentClientActionLogs.size(), 1u);
    EXPECT_EQ(harness.sentClientActionLogs[0].extData.at("auto_name"), UtilityClientActionLogExtValue::null());

    // Built by hand because the harness always passes a sender; here std::nullopt takes its place
    // and the other arguments match the harness's own.
    AppOperationWorkspaceViewModel withoutSender(
        *harness.workspace, harness.scripted, harness.scriptedInspector, BatchRenameCore::RenameDiagnosticsV1::disabled(),
        ExtractionOperationDiagnosticsV1([](const ExtractionOperationEventV1&) {}), std::nullopt, harness.destinationGrants,
        harness.environment());
    // Counts that would be sent if there were a sender, so its absence is the only reason for
    // silence.
    withoutSender.reportOperationClientActionLog(5, 5, 0);
    EXPECT_EQ(harness.workbench.main->runAll(), 0u) << "nothing was even posted";
    // The one event is still the one from the unreadable settings above.
    EXPECT_EQ(harness.sentClientActionLogs.size(), 1u);
}

} // namespace
} // namespace LQBatchRename::Testing
