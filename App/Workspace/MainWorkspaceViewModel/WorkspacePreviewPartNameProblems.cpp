#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"

#include "App/Settings/UserDefaultsAppSettingsStore.h"
#include "Infrastructure/FileSystem/NumberedName.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/Support/UnicodeText.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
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
// The import refused the name the row's place in the workbook gave it: the row keeps its name.
constexpr std::string_view kImportedNameRefused = "imported-name-refused";
// Rows named in the refusal of a start.
constexpr std::size_t kNamedRows = 3;
// A check done in parts ends its part once it has spent this long, whatever rows it was given: the
// pace of a long list's table depends on the memory and the other threads, not on the rows alone.
constexpr std::chrono::microseconds kNameCheckTurnBudget{6000};
// Rows between two looks at the clock.
constexpr std::size_t kNameCheckClockRows = 128;

// A new name the rules or the user made that the file system refuses (not the row's own name).
bool isRefusedNewName(const WorkspaceFileRow& row, bool manual) {
    if (!WorkspaceRuleDraft::filenameValidationMessage(row.previewName)) return false;
    return row.previewName != row.originalName || manual;
}

bool isMarked(const WorkspaceRowStatus& status) {
    return status.kind == WorkspaceRowStatus::Case::warning && status.code &&
           (*status.code == kTargetOccupied || *status.code == kInvalidName || *status.code == kImportedNameRefused);
}

// A name in a folder. Its text lives in the rows (or the check) while the check runs, so taking a
// name makes no copy of it.
struct Place {
    std::string_view folder;
    std::string_view name;
    friend bool operator==(const Place&, const Place&) = default;
};

struct PlaceHash {
    std::size_t operator()(const Place& place) const noexcept {
        // FNV-1a over the folder, a separator and the name.
        std::uint64_t hash = 14695981039346656037ULL;
        const auto add = [&hash](unsigned char byte) {
            hash ^= byte;
            hash *= 1099511628211ULL;
        };
        for (const char c : place.folder) add(static_cast<unsigned char>(c));
        add(0);
        for (const char c : place.name) add(static_cast<unsigned char>(c));
        return static_cast<std::size_t>(hash);
    }
};

bool isTerminal(const WorkspaceRowStatus& status) {
    using Case = WorkspaceRowStatus::Case;
    return status.kind == Case::failed || status.kind == Case::skipped || status.kind == Case::succeeded ||
           status.kind == Case::cancelled;
}

} // namespace

// The check a part per call: the names every listed row holds, then the rows in the order a start
// renames them, then the marks.
struct WorkspacePreviewPart::NameProblemsCheck {
    struct Outcome {
        std::size_t index;
        std::string name;     // the name the disk gets (resolving), else the shown name
        bool occupied;        // the rename fails: its name is taken
        bool refused = false; // the file system refuses the name
        bool importRefused = false; // the import refused the row's name: it keeps its own
    };
    bool keepOutcomes = false;
    bool begun = false;
    bool nothingToCheck = false;
    bool done = false;
    FileProcessingModeV1 mode = FileProcessingModeV1::inPlace;
    std::string destination;
    bool resolves = false;
    // Some imported rows were refused: their items keep their names and say so.
    bool importRefusedRows = false;
    // The last refresh found no refused name among the rows: none is looked for.
    bool mayHaveRefused = true;
    std::unordered_set<Place, PlaceHash> taken;
    // The table for `taken`, its buckets made on a worker for a check done in parts (a table for a
    // long list takes longer than a frame to make): ready once `made` is set.
    struct Room {
        std::unordered_set<Place, PlaceHash> table;
        std::atomic<bool> made{false};
    };
    std::shared_ptr<Room> room;
    // The free names found for rows whose names were taken (the places in `taken` point into them).
    std::deque<std::string> givenNames;
    // The rows in the order a start renames them; empty: the list's order.
    std::vector<std::size_t> order;
    std::vector<Outcome> outcomes;
    std::size_t occupiedCount = 0;
    std::size_t takenCount = 0; // rows whose own names are in `taken`
    std::size_t walked = 0; // rows walked in the start's order
    // The rows as the check found them: an edit of them meanwhile starts it again.
    std::uint64_t editCount = 0;
    std::size_t rowCount = 0;
};

std::shared_ptr<WorkspacePreviewPart::NameProblemsCheck> WorkspacePreviewPart::makeNameProblemsCheck(bool keepOutcomes) {
    auto check = std::make_shared<NameProblemsCheck>();
    check->keepOutcomes = keepOutcomes;
    return check;
}

void WorkspacePreviewPart::markNameProblems(bool keepOutcomes) {
    const auto check = makeNameProblemsCheck(keepOutcomes);
    while (!stepNameProblems(*check, rows().size() + 1)) {
    }
}

void WorkspacePreviewPart::beginNameProblems(NameProblemsCheck& check) {
    const bool keepOutcomes = check.keepOutcomes;
    check = NameProblemsCheck{};
    check.keepOutcomes = keepOutcomes;
    check.begun = true;
    m_nameProblemsShown = false;
    check.nothingToCheck = true;
    if (!isRenameFeature(m_host.selectedFeature()) || rows().empty()) return;
    check.mode = m_host.processingMode();
    if (check.mode != FileProcessingModeV1::inPlace) {
        const auto folder = m_host.moveDestinationFolder();
        if (!folder) return;
        check.destination = Paths::standardized(*folder);
    }
    check.nothingToCheck = false;
    const auto settings = UserDefaultsAppSettingsStore(m_host.environment().userDefaults).loadIfReadable();
    check.resolves = settings && settings->automaticallyResolveNameConflicts;
    const WorkspaceRuleDraft& draft = m_host.ruleDraft();
    check.importRefusedRows = draft.selectedTab == WorkspaceRuleTab::importRule && !draft.importIssues.empty();
    const auto& listed = rows();
    // The order a start renames them in: the list's, but folders before the folders inside them
    // (by the length of their paths, equal lengths in list order), as the folder batch plans them.
    if (m_host.selectedFeature() == WorkspaceFeature::folderRename) {
        check.order.resize(listed.size());
        std::iota(check.order.begin(), check.order.end(), std::size_t{0});
        std::vector<std::size_t> lengths;
        lengths.reserve(listed.size());
        for (const auto& row : listed) {
            lengths.push_back(BatchRenameCore::UnicodeText::graphemeCount(Paths::standardized(row.sourceURL())));
        }
        std::stable_sort(check.order.begin(), check.order.end(),
                         [&](std::size_t a, std::size_t b) { return lengths[a] < lengths[b]; });
    }
    check.mayHaveRefused = m_noRefusedPreviewNameEditCount != m_host.rowsEditCount();
    check.editCount = m_host.rowsEditCount();
    check.rowCount = listed.size();
}

bool WorkspacePreviewPart::stepNameProblems(NameProblemsCheck& check, std::size_t budget) {
    if (check.done) return true;
    if (!check.begun || check.editCount != m_host.rowsEditCount() || check.rowCount != rows().size()) {
        beginNameProblems(check);
    }
    if (check.nothingToCheck) {
        check.done = true;
        return true;
    }
    const auto& listed = rows();
    const bool inParts = budget <= listed.size();
    auto& clock = *m_host.environment().clock;
    const auto deadline = clock.now() + kNameCheckTurnBudget;
    // Whether a part has spent its time, looked at every few rows from `first`.
    const auto spent = [&](std::size_t first, std::size_t i) {
        return inParts && (i - first) % kNameCheckClockRows == kNameCheckClockRows - 1 && clock.now() >= deadline;
    };
    if (check.takenCount == 0 && check.taken.bucket_count() < listed.size()) {
        auto* pool = inParts ? previewWorkerPool() : nullptr;
        if (pool == nullptr) {
            check.taken.reserve(listed.size() * 2);
        } else if (!check.room) {
            check.room = std::make_shared<NameProblemsCheck::Room>();
            const std::size_t size = listed.size() * 2;
            pool->start(
                1, 1, [room = check.room, size](std::size_t, std::size_t) { room->table.reserve(size); },
                [room = check.room](bool) { room->made.store(true, std::memory_order_release); });
            return false;
        } else if (!check.room->made.load(std::memory_order_acquire)) {
            return false;
        } else {
            check.taken = std::move(check.room->table);
            check.room.reset();
        }
    }
    // Every listed row holds its own name until it is renamed.
    if (check.takenCount < listed.size()) {
        // A step takes as many names as it walks rows: each taken name grows the table.
        std::size_t end = std::min(listed.size(), check.takenCount + (inParts ? budget : listed.size()));
        for (std::size_t i = check.takenCount; i < end; ++i) {
            check.taken.insert(Place{listed[i].parentPath.str(), listed[i].originalName});
            if (spent(check.takenCount, i)) end = i + 1;
        }
        check.takenCount = end;
        // The walk begins with the next step (or at once, for a check done in one step).
        if (end < listed.size() || inParts) return false;
    }
    auto& taken = check.taken;
    std::size_t walkEnd = std::min(listed.size(), check.walked + std::max<std::size_t>(budget, 1));
    for (std::size_t step = check.walked; step < walkEnd; ++step) {
        if (spent(check.walked, step)) walkEnd = step + 1;
        const std::size_t i = check.order.empty() ? step : check.order[step];
        const WorkspaceFileRow& row = listed[i];
        if (check.importRefusedRows && m_host.ruleDraft().importRefusedPlace(i)) {
            check.outcomes.push_back({i, row.previewName, false, false, true});
            continue; // it stays
        }
        if (check.mayHaveRefused && WorkspaceRuleDraft::filenameValidationMessage(row.previewName) &&
            isRefusedNewName(row, m_manualPreviewNames.contains(row.id()))) {
            check.outcomes.push_back({i, row.previewName, false, true});
            continue; // a start is refused while it is listed
        }
        const std::string& folder = check.mode == FileProcessingModeV1::inPlace ? row.parentPath.str() : check.destination;
        const std::string& name = row.previewName;
        if (name.empty() || (folder == row.parentPath.str() && name == row.originalName)) continue; // stays
        Place place{folder, name};
        if (taken.contains(place)) {
            if (!check.resolves) {
                ++check.occupiedCount;
                check.outcomes.push_back({i, name, true});
                continue; // the item stays where it is
            }
            bool found = false;
            std::string given;
            for (long long ordinal = 1; ordinal <= kMaximumOrdinal && !found; ++ordinal) {
                given = Infrastructure::numberedName(name, row.isDirectory(), ordinal);
                found = !taken.contains(Place{folder, given});
            }
            if (!found) {
                ++check.occupiedCount;
                check.outcomes.push_back({i, name, true});
                continue;
            }
            check.outcomes.push_back({i, given, false});
            place = Place{folder, check.givenNames.emplace_back(std::move(given))};
        } else if (isMarked(row.status)) {
            check.outcomes.push_back({i, name, false}); // a mark an earlier pass left goes
        }
        if (check.mode != FileProcessingModeV1::copyToFolder) taken.erase(Place{row.parentPath.str(), row.originalName});
        taken.insert(place);
    }
    check.walked = walkEnd;
    if (check.walked < listed.size()) return false;

    auto outcomes = std::move(check.outcomes);
    const bool keepOutcomes = check.keepOutcomes;
    const std::size_t occupiedCount = check.occupiedCount;
    // The names held are freed off the main thread.
    releaseOffMainThread(std::make_shared<std::unordered_set<Place, PlaceHash>>(std::move(check.taken)));
    check.done = true;
    if (outcomes.empty()) return true;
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
                                   if (outcome.importRefused) {
                                       row.status = WorkspaceRowStatus::warning(std::string(kImportedNameRefused));
                                   } else if (outcome.refused) {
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
    return true;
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
