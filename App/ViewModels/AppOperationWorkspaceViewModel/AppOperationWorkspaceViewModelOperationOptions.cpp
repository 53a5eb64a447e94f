/*
 * Translates the workspace's drafts and the stored settings into the JSON fields that describe an
 * operation. operationSpec picks the fields by family: renaming, changing attributes, or creating
 * files and folders. Settings are read again for each rename or creation request, so a change
 * applies from the next one. Numbers from the drafts are brought into range here, while the
 * processing destination is taken as it was checked earlier.
 */
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"

#include "App/Settings/UserDefaultsAppSettingsStore.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/WorkspaceText.h"
#include "Infrastructure/FileAccess/FileAccessPaths.h"
#include "Infrastructure/FileSystem/FileProcessingModeV1.h"

#include <algorithm>
#include <chrono>

namespace LQBatchRename {

namespace {

using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
using Infrastructure::FileProcessingConflictPolicyV1;
using Infrastructure::FileProcessingModeV1;

// The time tolerance of an attribute request: 2 ms.
constexpr std::int64_t kAttributePrecisionNanoseconds = 2'000'000;
// Upper limits for the count and the sequence width taken from the creation draft; the lower limit
// of both is 1.
constexpr std::int64_t kMaximumCreationCount = 10'000;
constexpr std::int64_t kMaximumCreationSequenceWidth = 12;

std::string trimmed(const std::string& text) { return std::string(WorkspaceText::trimmingWhitespaceAndNewlines(text)); }

} // namespace

AppOperationWorkspaceViewModel::OperationSettings AppOperationWorkspaceViewModel::loadOperationSettings() const {
    OperationSettings settings;
    // Set before the settings are read, so that a failed read leaves the policy that does not
    // overwrite.
    settings.conflictPolicy = rawValue(FileProcessingConflictPolicyV1::noOverwrite);
    // Settings that cannot be read count as the built-in choice: never overwrite, no subfolder.
    if (const auto snapshot = UserDefaultsAppSettingsStore(m_environment.userDefaults).loadIfReadable()) {
        if (snapshot->automaticallyResolveNameConflicts) {
            settings.conflictPolicy = rawValue(FileProcessingConflictPolicyV1::automaticRename);
        }
        settings.creationCreatesOutputFolder = snapshot->creationCreatesOutputFolder();
    }
    return settings;
}

JSONValue AppOperationWorkspaceViewModel::timestampMutation(std::string_view kind,
                                                            std::chrono::system_clock::time_point date) {
    // The clock counts whole nanoseconds, so the split is exact: both parts carry the sign of a
    // date before 1970, and the nanoseconds never reach a whole second.
    constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
    const std::int64_t sinceEpoch =
        std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
    return JSONValue(JSONObject{{"kind", JSONValue(std::string(kind))},
                                {"seconds", JSONValue(sinceEpoch / nanosecondsPerSecond)},
                                {"nanoseconds", JSONValue(sinceEpoch % nanosecondsPerSecond)}});
}

// Describes the operation that the current drafts ask for, without changing the workspace. A
// family that the switch does not handle gives nullopt, so the caller must be ready for no
// description.
std::optional<JSONObject> AppOperationWorkspaceViewModel::operationSpec(AppOperationFamilyV1 family) const {
    const MainWorkspaceViewModel& workspace = m_workspace;
    JSONObject fields;
    switch (family) {
    case AppOperationFamilyV1::fileRename:
    case AppOperationFamilyV1::folderRename: {
        const FileProcessingModeV1 mode = workspace.processingMode();
        // A step of zero or less becomes 1, so the sequence keeps moving forward.
        fields.emplace("sequenceStep", JSONValue(std::max<std::int64_t>(workspace.ruleDraft().sequenceStep, 1)));
        fields.emplace("fileProcessingMode", JSONValue(std::string(rawValue(mode))));
        fields.emplace("conflictPolicy", JSONValue(loadOperationSettings().conflictPolicy));
        // An in-place run has no destination, so both fields are left out and not sent empty. In
        // the other modes path and grant go together.
        if (mode != FileProcessingModeV1::inPlace) {
            // Taken as stored: the start action checked them before the preview was asked for.
            fields.emplace("processingDestinationPath", JSONValue(workspace.processingDestinationPath()));
            fields.emplace("processingDestinationGrantID", JSONValue(workspace.processingDestinationGrantID()));
        }
        return fields;
    }
    case AppOperationFamilyV1::attributes: {
        const WorkspaceAttributeDraft& draft = workspace.attributeDraft();
        JSONArray mutations;
        // A time enters the list only if its switch is on, creation before modification. With both
        // off the array is empty but still present.
        if (draft.changeCreationTime) mutations.push_back(timestampMutation("creation", draft.creationTime));
        if (draft.changeModificationTime) mutations.push_back(timestampMutation("modification", draft.modificationTime));
        fields.emplace("mutations", JSONValue(std::move(mutations)));
        fields.emplace("precisionNanoseconds", JSONValue(kAttributePrecisionNanoseconds));
        fields.emplace("requestedScope", JSONValue(workspace.selectedFeature() == WorkspaceFeature::folderAttributes
                                                     ? "folder"
                                                     : "file"));
        return fields;
    }
    case AppOperationFamilyV1::createFiles:
    case AppOperationFamilyV1::createFolders: {
        std::string pattern = trimmed(workspace.creation().creationPattern());
        // A pattern of nothing but white space counts as missing and gets a default with a
        // sequence placeholder; the one for files also carries the .txt extension.
        if (pattern.empty()) {
            pattern = family == AppOperationFamilyV1::createFolders ? "新建文件夹{序号}" : "新建文件{序号}.txt";
        }
        const CreationOutputKindV1 kind = workspace.creation().creationKind();
        // A draft count of 0 becomes 1 and one of 25000 becomes 10000. This value stands only if
        // no rows are listed.
        fields.emplace("count", JSONValue(std::clamp<std::int64_t>(workspace.creation().creationCount(), 1, kMaximumCreationCount)));
        fields.emplace("namingPattern", JSONValue(std::move(pattern)));
        fields.emplace("sequenceWidth", JSONValue(std::clamp<std::int64_t>(workspace.creation().creationSequenceWidth(), 1,
                                                                         kMaximumCreationSequenceWidth)));
        fields.emplace("kind", JSONValue(std::string(rawValue(kind))));
        fields.emplace("creationDestinationPath",
                     JSONValue(Infrastructure::FileAccessPaths::standardizedPath(workspace.creation().creationResolvedOutputURL())));
        fields.emplace("conflictPolicy", JSONValue(loadOperationSettings().conflictPolicy));
        fields.emplace("nameSource",
                     JSONValue(workspace.creation().creationTab() == WorkspaceCreationTab::custom ? "custom" : "import"));
        // The listed creation rows are the names to make; the count follows them.
        if (const auto& rows = workspace.rows(); !rows.empty()) {
            // The names are taken from the preview names in list order, so the result matches what
            // the user sees in the list.
            JSONArray names;
            names.reserve(rows.size());
            for (const WorkspaceFileRow& row : rows) names.push_back(JSONValue(row.previewName));
            // "count" is already in the object, and emplace would leave the old value in place.
            // With a draft count of 10 and 25 listed rows, 25 is sent.
            fields.insert_or_assign("count", JSONValue(static_cast<std::int64_t>(rows.size())));
            fields.emplace("importedNames", JSONValue(std::move(names)));
        }
        // Folders have no content to copy, so a template is considered for other kinds only, and
        // the field is left out when the trimmed path is empty.
        if (kind != CreationOutputKindV1::directory) {
            if (std::string templatePath = trimmed(workspace.creation().creationTemplatePath()); !templatePath.empty()) {
                fields.emplace("templatePath", JSONValue(std::move(templatePath)));
            }
        }
        return fields;
    }
    }
    return std::nullopt;
}

} // namespace LQBatchRename
