/*
 * Builds the key-value data that describes one finished batch for the behaviour log.
 * operationExtData first sets the feature-dependent keys to null, then writes the counts and the
 * module, and finally lets the branch of the selected feature fill in the keys that apply to it.
 * The small helpers translate the workbench's enums into the codes and words the log uses. They
 * are fixed values, so the result depends on settings and counts and holds no text typed by the
 * user. A null therefore means that a key does not apply, which differs from 0 or an empty string.
 */
#include "App/ViewModels/AppOperationWorkspaceViewModel/LQBatchRenameClientActionLog.h"

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"

namespace LQBatchRename::LQBatchRenameClientActionLog {

namespace {

using Utility::UtilityClientActionLogExtValue;
using Value = UtilityClientActionLogExtValue;

// Creating files and creating folders share one module value; creation_type is what tells their
// output apart. The empty string after the switch is reached just by a value outside the enum, and
// the helpers below end the same way.
std::string functionModule(WorkspaceFeature feature) {
    switch (feature) {
    case WorkspaceFeature::fileRename: return "file_rename";
    case WorkspaceFeature::folderRename: return "folders_rename";
    case WorkspaceFeature::fileAttributes: return "file_attribute";
    case WorkspaceFeature::folderAttributes: return "folder_attribute";
    case WorkspaceFeature::fileExtraction: return "file_name_extraction";
    case WorkspaceFeature::folderExtraction: return "folder_name_extraction";
    case WorkspaceFeature::createFolders:
    case WorkspaceFeature::createFiles: return "batch_generate folders";
    }
    return "";
}

// The tabs are numbered from 1, which leaves 0 for a value outside the enum.
std::int64_t nameMethod(WorkspaceRuleTab tab) {
    switch (tab) {
    case WorkspaceRuleTab::custom: return 1;
    case WorkspaceRuleTab::insert: return 2;
    case WorkspaceRuleTab::replace: return 3;
    case WorkspaceRuleTab::delete_: return 4;
    case WorkspaceRuleTab::importRule: return 5;
    }
    return 0;
}

// The codes are not consecutive: no word case gives 3, so they cannot be derived from the order of
// the enum.
std::int64_t toggleCase(WorkspaceWordCase wordCase) {
    switch (wordCase) {
    case WorkspaceWordCase::none: return 0;
    case WorkspaceWordCase::uppercaseWordInitials: return 1;
    case WorkspaceWordCase::uppercaseFirst: return 2;
    case WorkspaceWordCase::lowercaseFirst: return 4;
    case WorkspaceWordCase::lowercase: return 5;
    case WorkspaceWordCase::uppercase: return 6;
    }
    return 0;
}

std::string numberSite(WorkspaceSequencePosition position) {
    switch (position) {
    case WorkspaceSequencePosition::beginning: return "start";
    case WorkspaceSequencePosition::end: return "end";
    case WorkspaceSequencePosition::custom: return "custom";
    }
    return "";
}

// Random and date sequences have no word of their own and give an empty string, so number_type is
// then present but empty, not null.
std::string numberType(WorkspaceSequenceMode mode) {
    switch (mode) {
    case WorkspaceSequenceMode::number: return "number";
    case WorkspaceSequenceMode::letter: return "letter";
    case WorkspaceSequenceMode::random:
    case WorkspaceSequenceMode::date: return "";
    }
    return "";
}

std::string deleteType(WorkspaceDeleteStyle style) {
    switch (style) {
    case WorkspaceDeleteStyle::latinLetters: return "english";
    case WorkspaceDeleteStyle::chineseCharacters: return "chinese";
    case WorkspaceDeleteStyle::digits: return "numbers";
    case WorkspaceDeleteStyle::specialCharacters: return "characters";
    case WorkspaceDeleteStyle::specified: return "appoint";
    }
    return "";
}

std::string exportFormat(ExtractionOutputFormat format) {
    switch (format) {
    case ExtractionOutputFormat::xlsx: return "xlsx";
    case ExtractionOutputFormat::docx: return "docx";
    case ExtractionOutputFormat::txt: return "txt";
    }
    return "";
}

// "other" is a real kind of output and is distinct from the empty string that follows the switch.
std::string creationType(CreationOutputKindV1 kind) {
    switch (kind) {
    case CreationOutputKindV1::directory: return "folder";
    case CreationOutputKindV1::wordDocument: return "word";
    case CreationOutputKindV1::excelWorkbook: return "excel";
    case CreationOutputKindV1::powerPointPresentation: return "ppt";
    case CreationOutputKindV1::pdfDocument: return "pdf";
    case CreationOutputKindV1::textFile: return "txt";
    case CreationOutputKindV1::other: return "other";
    }
    return "";
}

// Creation comes before modification when both are chosen. With neither, the list is empty, and
// the callers then leave time_attribute null instead of logging an empty array.
std::vector<std::string> timeAttribute(bool creation, bool modification) {
    std::vector<std::string> times;
    if (creation) times.emplace_back("creation_time");
    if (modification) times.emplace_back("modification_time");
    return times;
}

// Position and mode are written even when numbering is off. A disabled sequence set to end and
// letter gives number_status 0, number_site "end" and number_type "letter".
void setNumbering(std::map<std::string, Value>& data, bool enabled, WorkspaceSequencePosition position,
                  WorkspaceSequenceMode mode) {
    data.insert_or_assign("number_status", Value::integer(enabled ? 1 : 0));
    data.insert_or_assign("number_site", Value::string(numberSite(position)));
    data.insert_or_assign("number_type", Value::string(numberType(mode)));
}

} // namespace

std::map<std::string, Value> operationExtData(const MainWorkspaceViewModel& workspace,
                                              bool automaticallyResolveNameConflicts, std::int64_t fileNumber,
                                              std::int64_t successCount, std::int64_t failCount) {
    std::map<std::string, Value> data;
    // These 14 keys are seeded with null so that each event has the same set of keys whatever the
    // feature; the three written right after the loop's end bring it to 17.
    for (const char* key : {"name_method", "name_modification", "toggle_case", "auto_name", "number_status",
                            "number_site", "number_type", "suffix_modification", "change_suffix", "delete_type",
                            "time_attribute", "export_format", "creation_method", "creation_type"}) {
        data.emplace(key, Value::null());
    }
    const WorkspaceFeature feature = workspace.selectedFeature();
    data.insert_or_assign("file_number", Value::integer(fileNumber));
    data.insert_or_assign("result", Value::numberObject({{"success", successCount}, {"fail", failCount}}));
    data.insert_or_assign("function_module", Value::string(functionModule(feature)));
    // When conflicts are not resolved automatically the key stays null; it does not become 0.
    if (automaticallyResolveNameConflicts) data.insert_or_assign("auto_name", Value::integer(1));

    switch (feature) {
    case WorkspaceFeature::fileRename:
    case WorkspaceFeature::folderRename: {
        const WorkspaceRuleDraft& draft = workspace.ruleDraft();
        const WorkspaceRuleTab tab = draft.selectedTab;
        data.insert_or_assign("name_method", Value::integer(nameMethod(tab)));
        data.insert_or_assign("name_modification", Value::integer(1));
        data.insert_or_assign("toggle_case", Value::integer(toggleCase(draft.wordCase)));
        // Just these two tabs report numbering. For the replace, delete and import tabs the three
        // number keys stay null.
        if (tab == WorkspaceRuleTab::custom || tab == WorkspaceRuleTab::insert) {
            setNumbering(data, draft.sequenceEnabled, draft.sequencePosition, draft.sequenceMode);
        }
        // An import leaves the switch here, so its suffix keys stay null, while the other tabs
        // report 0 or 1.
        if (tab == WorkspaceRuleTab::importRule) break;
        const bool suffixEdited = draft.hasEffectiveExtensionEdit();
        data.insert_or_assign("suffix_modification", Value::integer(suffixEdited ? 1 : 0));
        // The way the suffix changes is logged just for an edit that has an effect; each mode
        // other than replace counts as "custom".
        if (suffixEdited) {
            data.insert_or_assign("change_suffix", Value::string(draft.extensionEditMode == WorkspaceExtensionEditMode::replace
                                                                     ? "replace"
                                                                     : "custom"));
        }
        if (tab == WorkspaceRuleTab::delete_) {
            data.insert_or_assign("delete_type", Value::string(deleteType(draft.deleteStyle)));
        }
        break;
    }
    case WorkspaceFeature::fileAttributes:
    case WorkspaceFeature::folderAttributes: {
        const auto& draft = workspace.attributeDraft();
        auto times = timeAttribute(draft.changeCreationTime, draft.changeModificationTime);
        if (!times.empty()) data.insert_or_assign("time_attribute", Value::stringArray(std::move(times)));
        break;
    }
    case WorkspaceFeature::fileExtraction:
    case WorkspaceFeature::folderExtraction: {
        const auto& draft = workspace.extractionDraft();
        auto times = timeAttribute(draft.includesCreationTime, draft.includesModificationTime);
        if (!times.empty()) data.insert_or_assign("time_attribute", Value::stringArray(std::move(times)));
        data.insert_or_assign("export_format", Value::string(exportFormat(draft.outputFormat)));
        break;
    }
    case WorkspaceFeature::createFolders:
    case WorkspaceFeature::createFiles: {
        // Any tab other than custom is logged as an import.
        const bool custom = workspace.creation().creationTab() == WorkspaceCreationTab::custom;
        data.insert_or_assign("creation_method", Value::string(custom ? "custom" : "import"));
        data.insert_or_assign("creation_type", Value::string(creationType(workspace.creation().creationKind())));
        // A custom creation counts as numbered when its pattern contains the sequence placeholder;
        // there is no separate switch to read. "报告{序号}" gives number_status 1 and "报告" gives 0. An
        // import leaves the number keys null.
        if (custom) {
            setNumbering(data, workspace.creation().creationPattern().find("{序号}") != std::string::npos,
                         workspace.creation().creationSequencePosition(), workspace.creation().creationSequenceMode());
        }
        break;
    }
    }
    return data;
}

} // namespace LQBatchRename::LQBatchRenameClientActionLog
