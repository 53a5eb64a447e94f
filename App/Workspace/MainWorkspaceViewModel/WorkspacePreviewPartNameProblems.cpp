#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"

#include "App/Settings/UserDefaultsAppSettingsStore.h"
#include "Infrastructure/FileSystem/NumberedName.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/Support/UnicodeText.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

// The names a start could not give as shown. A new name the file system refuses marks its row
// (the start is refused, saying which rows and why). And the names the listed rows take from one
// another: a start renames the rows in list order, each finding the names of the listed rows not
// yet renamed still taken and the names given before it taken too. With the setting that resolves
// name conflicts the next free «name(n)» is what the disk gets, and the row shows it; without it
// the row's rename fails, and the row says so before the start as its result says after.

namespace LQBatchRename {

namespace {

namespace Paths = Infrastructure::ProcessingPaths;
using Infrastructure::FileProcessingModeV1;

// The same cap the batch's free-name search has.
constexpr long long kMaximumOrdinal = 9999;
constexpr std::string_view kTargetOccupied = "target-occupied";
constexpr std::string_view kInvalidName = "invalid-name";
// Rows named in the refusal of a start.
constexpr std::size_t kNamedRows = 3;

// A new name the rules or the user made that the file system refuses (not the row's own name).
bool isRefusedNewName(const WorkspaceFileRow& row, bool manual) {
    if (!WorkspaceRuleDraft::filenameValidationMessage(row.previewName)) return false;
    return row.previewName != row.originalName || manual;
}

bool isMarked(const WorkspaceRowStatus& status) {
    return status.kind == WorkspaceRowStatus::Case::warning && status.code &&
           (*status.code == kTargetOccupied || *status.code == kInvalidName);
}

std::string placeKey(std::string_view folder, std::string_view name) {
    std::string key;
    key.reserve(folder.size() + 1 + name.size());
    key += folder;
    key += '\0';
    key += name;
    return key;
}

bool isTerminal(const WorkspaceRowStatus& status) {
    using Case = WorkspaceRowStatus::Case;
    return status.kind == Case::failed || status.kind == Case::skipped || status.kind == Case::succeeded ||
           status.kind == Case::cancelled;
}

} // namespace

void WorkspacePreviewPart::markNameProblems(bool keepOutcomes) {
    m_nameProblemsShown = false;
    if (!isRenameFeature(m_host.selectedFeature()) || rows().empty()) return;
    const FileProcessingModeV1 mode = m_host.processingMode();
    std::string destination;
    if (mode != FileProcessingModeV1::inPlace) {
        const auto folder = m_host.moveDestinationFolder();
        if (!folder) return;
        destination = Paths::standardized(*folder);
    }
    const auto settings = UserDefaultsAppSettingsStore(m_host.environment().userDefaults).loadIfReadable();
    const bool resolves = settings && settings->automaticallyResolveNameConflicts;

    // Every listed row holds its own name until it is renamed.
    std::unordered_set<std::string> taken;
    taken.reserve(rows().size() * 2);
    for (const auto& row : rows()) taken.insert(placeKey(row.parentPath.str(), row.originalName));

    struct Outcome {
        std::size_t index;
        std::string name;     // the name the disk gets (resolving), else the shown name
        bool occupied;        // the rename fails: its name is taken
        bool refused = false; // the file system refuses the name
    };
    std::vector<Outcome> outcomes;
    std::size_t occupiedCount = 0;
    const auto& listed = rows();
    // The order a start renames them in: the list's, but folders before the folders inside them
    // (by the length of their paths, equal lengths in list order), as the folder batch plans them.
    std::vector<std::size_t> order(listed.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (m_host.selectedFeature() == WorkspaceFeature::folderRename) {
        std::vector<std::size_t> lengths;
        lengths.reserve(listed.size());
        for (const auto& row : listed) {
            lengths.push_back(BatchRenameCore::UnicodeText::graphemeCount(Paths::standardized(row.sourceURL())));
        }
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lengths[a] < lengths[b]; });
    }
    // The last refresh found no refused name among the rows: none is looked for.
    const bool mayHaveRefused = m_noRefusedPreviewNameEditCount != m_host.rowsEditCount();
    for (const std::size_t i : order) {
        const WorkspaceFileRow& row = listed[i];
        if (mayHaveRefused && isRefusedNewName(row, m_manualPreviewNames.contains(row.id()))) {
            outcomes.push_back({i, row.previewName, false, true});
            continue; // a start is refused while it is listed
        }
        const std::string& folder = mode == FileProcessingModeV1::inPlace ? row.parentPath.str() : destination;
        const std::string& name = row.previewName;
        if (name.empty() || (folder == row.parentPath.str() && name == row.originalName)) continue; // stays
        std::string key = placeKey(folder, name);
        std::string given = name;
        if (taken.contains(key)) {
            if (!resolves) {
                ++occupiedCount;
                outcomes.push_back({i, name, true});
                continue; // the item stays where it is
            }
            bool found = false;
            for (long long ordinal = 1; ordinal <= kMaximumOrdinal && !found; ++ordinal) {
                given = Infrastructure::numberedName(name, row.isDirectory(), ordinal);
                key = placeKey(folder, given);
                found = !taken.contains(key);
            }
            if (!found) {
                ++occupiedCount;
                outcomes.push_back({i, name, true});
                continue;
            }
            outcomes.push_back({i, given, false});
        } else if (isMarked(row.status)) {
            outcomes.push_back({i, given, false}); // a mark an earlier pass left goes
        }
        if (mode != FileProcessingModeV1::copyToFolder) taken.erase(placeKey(row.parentPath.str(), row.originalName));
        taken.insert(std::move(key));
    }
    if (outcomes.empty()) return;
    m_nameProblemsShown = true;
    std::size_t first = listed.size();
    std::size_t last = 0;
    for (const auto& outcome : outcomes) {
        first = std::min(first, outcome.index);
        last = std::max(last, outcome.index + 1);
    }
    editPreviewNamesOfRows({WorkspaceRowsChange::Kind::updated, first, last - first},
                           [&](std::vector<WorkspaceFileRow>& rows) {
                               for (auto& outcome : outcomes) {
                                   WorkspaceFileRow& row = rows[outcome.index];
                                   if (outcome.name != row.previewName) {
                                       row.previewName = std::move(outcome.name);
                                       // The outcome of the last batch was for another name.
                                       if (isTerminal(row.status) && !keepOutcomes) {
                                           row.status = WorkspaceRowStatus::awaitingPreview();
                                       }
                                   }
                                   if (isTerminal(row.status)) continue;
                                   if (outcome.refused) {
                                       row.status = WorkspaceRowStatus::warning(std::string(kInvalidName));
                                   } else if (outcome.occupied) {
                                       row.status = WorkspaceRowStatus::warning(std::string(kTargetOccupied));
                                   } else {
                                       row.status = WorkspaceRowStatus::awaitingPreview();
                                   }
                               }
                           });
    if (occupiedCount > 0) {
        m_host.replaceStatusMessage("有 " + std::to_string(occupiedCount) +
                                    " 项的新名称已被其他项目占用（目标文件已存在），开始后这些项目将不会重命名；"
                                    "可修改规则，或在设置中开启「自动解决名称冲突」");
    }
}

std::optional<std::string> WorkspacePreviewPart::refusedNamesMessage() const {
    std::size_t count = 0;
    std::optional<std::string> reason;
    std::string names;
    for (const auto& row : rows()) {
        if (!isRefusedNewName(row, m_manualPreviewNames.contains(row.id()))) continue;
        if (!reason) reason = WorkspaceRuleDraft::filenameValidationMessage(row.previewName);
        if (count < kNamedRows) {
            if (!names.empty()) names += "、";
            names += "“" + row.originalName + "”";
        }
        ++count;
    }
    if (count == 0) return std::nullopt;
    std::string message = std::to_string(count) + " 个新文件名无效（" + *reason + "）：" + names;
    if (count > kNamedRows) message += " 等";
    message += "，请修改规则或这些文件的新文件名后再开始";
    return message;
}

} // namespace LQBatchRename
