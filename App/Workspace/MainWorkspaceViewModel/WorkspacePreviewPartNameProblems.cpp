#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"

#include "App/Settings/UserDefaultsAppSettingsStore.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceFolderNames.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewWorkerPool.h"
#include "Infrastructure/FileSystem/NumberedName.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/Support/UnicodeText.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <numeric>
#include <unordered_map>
#include <utility>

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

// The names taken in the target folders while the check walks the rows: an open-addressed table
// of (folder, name) pairs, each held or freed. A listed row's own name is held until the row is
// renamed, then freed; a name given is held. A pair the table does not hold is taken exactly when
// the folder holds it on disk. The names' texts live in the rows (or the check) while the check
// runs, so a pair makes no copy of its name, and nothing is allocated per row.
class TakenNames {
public:
    enum class State : std::uint8_t { absent, held, freed };

    // Room for `count` pairs without growing (a table at most half full).
    void reserve(std::size_t count) {
        std::size_t capacity = 64;
        while (capacity < count * 2) capacity *= 2;
        if (capacity <= m_slots.size()) return;
        rehash(capacity);
    }
    std::size_t capacity() const { return m_slots.size(); }
    State state(std::uint32_t folder, std::string_view name) const {
        if (m_slots.empty()) return State::absent;
        return m_slots[find(hashOf(folder, name), folder, name)].state;
    }
    void set(std::uint32_t folder, std::string_view name, State state) {
        if ((m_used + 1) * 2 > m_slots.size()) rehash(std::max<std::size_t>(64, m_slots.size() * 2));
        const std::uint64_t hash = hashOf(folder, name);
        Slot& slot = m_slots[find(hash, folder, name)];
        if (slot.state == State::absent) {
            ++m_used;
            slot.hash = hash;
            slot.name = name.data();
            slot.length = static_cast<std::uint32_t>(name.size());
            slot.folder = folder;
        }
        slot.state = state;
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        const char* name = nullptr;
        std::uint32_t length = 0;
        std::uint32_t folder = 0;
        State state = State::absent;
    };
    static std::uint64_t hashOf(std::uint32_t folder, std::string_view name) {
        return std::hash<std::string_view>{}(name) ^ (std::uint64_t{folder} * 0x9E3779B97F4A7C15ULL);
    }
    std::size_t find(std::uint64_t hash, std::uint32_t folder, std::string_view name) const {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
            const Slot& slot = m_slots[at];
            if (slot.state == State::absent) return at;
            if (slot.hash == hash && slot.folder == folder && slot.length == name.size() &&
                std::string_view(slot.name, slot.length) == name) {
                return at;
            }
        }
    }
    void rehash(std::size_t capacity) {
        std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(capacity));
        const std::size_t mask = capacity - 1;
        for (const Slot& slot : old) {
            if (slot.state == State::absent) continue;
            std::size_t at = static_cast<std::size_t>(slot.hash) & mask;
            while (m_slots[at].state != State::absent) at = (at + 1) & mask;
            m_slots[at] = slot;
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_used = 0;
};

// A target folder of the check: its number in the table, and its names on disk when they were read.
struct TargetFolder {
    std::uint32_t number = 0;
    std::shared_ptr<const WorkspaceFolderNameSet> disk;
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
    // The rows show the names and marks of the last check, and are checked again from the names the
    // rules gave them (`ruleNames`, by row, where that check replaced the name).
    bool recheck = false;
    const std::unordered_map<std::string, std::string>* ruleNames = nullptr;
    bool begun = false;
    bool nothingToCheck = false;
    bool done = false;
    FileProcessingModeV1 mode = FileProcessingModeV1::inPlace;
    std::string destination;
    bool resolves = false;
    // Some imported rows were refused: their items keep their names and say so.
    bool importRefusedRows = false;
    // New items (a creation batch): no listed row holds a name on disk, and none stays as it is.
    bool creates = false;
    // The last refresh found no refused name among the rows: none is looked for.
    bool mayHaveRefused = true;
    TakenNames taken;
    // The table for `taken`, made on a worker for a check done in parts (a table for a long list
    // takes longer than a frame to make): ready once `made` is set.
    struct Room {
        TakenNames table;
        std::atomic<bool> made{false};
    };
    std::shared_ptr<Room> room;
    // The folders met, by their text (which lives in the rows or in `destination`).
    std::unordered_map<std::string_view, TargetFolder> folders;
    const std::string* lastFolderText = nullptr;
    const TargetFolder* lastFolder = nullptr;
    // The free names found for rows whose names were taken, and the keys of names in folders that
    // do not compare bytes (the places in `taken` point into them).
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

    const TargetFolder& folderOf(const std::string& text, const WorkspaceFolderNames* known) {
        if (&text == lastFolderText) return *lastFolder;
        auto found = folders.find(text);
        if (found == folders.end()) {
            TargetFolder folder;
            folder.number = static_cast<std::uint32_t>(folders.size());
            if (known) folder.disk = known->find(text);
            found = folders.emplace(std::string_view(text), std::move(folder)).first;
        }
        lastFolderText = &text;
        lastFolder = &found->second;
        return found->second;
    }
    // The name as `folder` compares it.
    std::string_view keyOf(const TargetFolder& folder, const std::string& name) {
        if (!folder.disk || folder.disk->comparesBytes()) return name;
        return givenNames.emplace_back(folder.disk->key(name));
    }
    bool isTaken(const TargetFolder& folder, std::string_view key) const {
        switch (taken.state(folder.number, key)) {
        case TakenNames::State::held: return true;
        case TakenNames::State::freed: return false;
        case TakenNames::State::absent: break;
        }
        return folder.disk && folder.disk->holdsKey(key);
    }
};

std::shared_ptr<WorkspacePreviewPart::NameProblemsCheck> WorkspacePreviewPart::makeNameProblemsCheck(bool keepOutcomes) {
    auto check = std::make_shared<NameProblemsCheck>();
    check->keepOutcomes = keepOutcomes;
    return check;
}

void WorkspacePreviewPart::markNameProblems(bool keepOutcomes, bool recheck) {
    const auto check = makeNameProblemsCheck(keepOutcomes);
    check->recheck = recheck;
    while (!stepNameProblems(*check, rows().size() + 1)) {
    }
}

WorkspaceFolderNames& WorkspacePreviewPart::folderNames() {
    if (!m_folderNames) {
        m_folderNames = std::make_unique<WorkspaceFolderNames>(m_host.environment().folderReader,
                                                               m_host.environment().mainExecutor);
    }
    return *m_folderNames;
}

void WorkspacePreviewPart::nameRowsAgainKeepingOutcomes() {
    if (m_host.isBusy() || rows().empty()) return;
    const WorkspaceFeature feature = m_host.selectedFeature();
    if (!isRenameFeature(feature) && !isCreationFeature(feature)) return;
    // Rows the rules and the user give no new name keep their own: no name of theirs is taken.
    if (isRenameFeature(feature) && !m_host.ruleDraft().isValid() && !hasManualPreviewOverrides()) return;
    // Nothing changed the rows since the last check: checking them again from the names the rules
    // gave is enough, and the status line keeps what it says unless some name is taken.
    if (m_checkedEditCount == m_host.rowsEditCount() && !m_localPreviewRun && !m_scheduledPreviewRefresh.isPending() &&
        (isCreationFeature(feature) || rows().size() < backgroundLocalPreviewRowThreshold)) {
        markNameProblems(true, true);
        return;
    }
    m_keepingOutcomes = true;
    m_keepingStatusLine = true;
    refreshLocalPreviewAfterEdit();
    m_keepingOutcomes = false;
    m_keepingStatusLine = false;
}

void WorkspacePreviewPart::askForTargetFolderNames(const NameProblemsCheck& check) {
    std::vector<std::string> folders;
    if (check.mode == FileProcessingModeV1::inPlace && !check.creates) {
        for (const auto& [text, folder] : check.folders) folders.emplace_back(text);
    } else {
        folders.push_back(check.destination);
    }
    folderNames().refresh(std::move(folders), previewWorkerPool(), [this] {
        // What the target folders hold changed: the rows are named and checked again.
        nameRowsAgainKeepingOutcomes();
    });
}

void WorkspacePreviewPart::beginNameProblems(NameProblemsCheck& check) {
    const bool keepOutcomes = check.keepOutcomes;
    const bool recheck = check.recheck;
    check = NameProblemsCheck{};
    check.keepOutcomes = keepOutcomes;
    check.recheck = recheck;
    check.begun = true;
    // Rows just named by the rules show the rules' names; a check again reads them from the record.
    if (recheck) {
        check.ruleNames = &m_checkedRuleNames;
    } else {
        m_checkedRuleNames.clear();
    }
    m_nameProblemsShown = false;
    check.nothingToCheck = true;
    const WorkspaceFeature feature = m_host.selectedFeature();
    check.creates = isCreationFeature(feature);
    if ((!isRenameFeature(feature) && !check.creates) || rows().empty()) return;
    if (check.creates) {
        // New items go into the folder every row names.
        check.mode = FileProcessingModeV1::copyToFolder;
        check.destination = rows().front().parentPath.str();
        if (check.destination.empty()) return;
    } else {
        check.mode = m_host.processingMode();
    }
    if (check.mode != FileProcessingModeV1::inPlace && !check.creates) {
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
    if (feature == WorkspaceFeature::folderRename) {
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
    const WorkspaceFolderNames* known = m_folderNames.get();
    // Every row holds its own name and may take a new one: room for twice the rows.
    const std::size_t pairs = listed.size() * 2;
    if (check.takenCount == 0 && check.taken.capacity() < pairs * 2) {
        auto* pool = inParts ? previewWorkerPool() : nullptr;
        if (pool == nullptr) {
            check.taken.reserve(pairs);
        } else if (!check.room) {
            check.room = std::make_shared<NameProblemsCheck::Room>();
            pool->start(
                1, 1, [room = check.room, pairs](std::size_t, std::size_t) { room->table.reserve(pairs); },
                [room = check.room](bool) { room->made.store(true, std::memory_order_release); });
            return false;
        } else if (!check.room->made.load(std::memory_order_acquire)) {
            return false;
        } else {
            check.taken = std::move(check.room->table);
            check.room.reset();
        }
    }
    // Every listed row holds its own name until it is renamed; new items hold none.
    if (check.creates) check.takenCount = listed.size();
    if (check.takenCount < listed.size()) {
        // A step takes as many names as it walks rows.
        std::size_t end = std::min(listed.size(), check.takenCount + (inParts ? budget : listed.size()));
        for (std::size_t i = check.takenCount; i < end; ++i) {
            const auto& row = listed[i];
            const TargetFolder& folder = check.folderOf(row.parentPath.str(), known);
            check.taken.set(folder.number, check.keyOf(folder, row.originalName), TakenNames::State::held);
            if (spent(check.takenCount, i)) end = i + 1;
        }
        check.takenCount = end;
        // The walk begins with the next step (or at once, for a check done in one step).
        if (end < listed.size() || inParts) return false;
    }
    const TargetFolder* destination =
        check.mode == FileProcessingModeV1::inPlace ? nullptr : &check.folderOf(check.destination, known);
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
            !check.creates && isRefusedNewName(row, m_manualPreviewNames.contains(row.id()))) {
            check.outcomes.push_back({i, row.previewName, false, true});
            continue; // a start is refused while it is listed
        }
        const std::string* ruleName = nullptr;
        if (check.ruleNames && !check.ruleNames->empty()) {
            const auto found = check.ruleNames->find(row.id());
            if (found != check.ruleNames->end()) ruleName = &found->second;
        }
        // A row whose name the last check replaced shows the rules' name again unless this one
        // replaces it too.
        const bool restores = ruleName && *ruleName != row.previewName;
        const std::string& name = ruleName ? *ruleName : row.previewName;
        if (name.empty()) continue;
        const TargetFolder& source = check.folderOf(row.parentPath.str(), known);
        const TargetFolder& target = destination ? *destination : source;
        const bool sameFolder = !check.creates && target.number == source.number;
        const std::string_view ownKey = check.creates ? std::string_view() : check.keyOf(source, row.originalName);
        std::string_view key = check.keyOf(target, name);
        if (sameFolder && key == ownKey) { // stays
            if (restores) check.outcomes.push_back({i, name, false});
            continue;
        }
        if (check.isTaken(target, key)) {
            if (!check.resolves) {
                ++check.occupiedCount;
                check.outcomes.push_back({i, name, true});
                continue; // the item stays where it is
            }
            bool found = false;
            bool stays = false;
            std::string given;
            for (long long ordinal = 1; ordinal <= kMaximumOrdinal && !found; ++ordinal) {
                given = Infrastructure::numberedName(name, row.isDirectory(), ordinal);
                key = check.keyOf(target, given);
                // The free name the search comes to first may be the row's own: it keeps it.
                stays = sameFolder && key == ownKey;
                found = stays || !check.isTaken(target, key);
            }
            if (stays) {
                check.outcomes.push_back({i, row.originalName, false});
                continue;
            }
            if (!found) {
                ++check.occupiedCount;
                check.outcomes.push_back({i, name, true});
                continue;
            }
            check.outcomes.push_back({i, given, false});
            if (key.data() == given.data()) key = check.givenNames.emplace_back(std::move(given));
        } else if (isMarked(row.status) || restores) {
            check.outcomes.push_back({i, name, false}); // a mark or name an earlier pass left goes
        }
        if (check.mode != FileProcessingModeV1::copyToFolder) check.taken.set(source.number, ownKey, TakenNames::State::freed);
        check.taken.set(target.number, key, TakenNames::State::held);
    }
    check.walked = walkEnd;
    if (check.walked < listed.size()) return false;

    auto outcomes = std::move(check.outcomes);
    const bool keepOutcomes = check.keepOutcomes;
    const std::size_t occupiedCount = check.occupiedCount;
    const bool creates = check.creates;
    // The names held are freed off the main thread.
    releaseOffMainThread(std::make_shared<TakenNames>(std::move(check.taken)));
    check.done = true;
    askForTargetFolderNames(check);
    m_checkedEditCount = m_host.rowsEditCount();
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
                                       // The rules' name is kept for a check again.
                                       const auto kept = m_checkedRuleNames.try_emplace(row.id(), row.previewName).first;
                                       row.previewName = std::move(outcome.name);
                                       if (row.previewName == kept->second) m_checkedRuleNames.erase(kept);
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
    m_checkedEditCount = m_host.rowsEditCount();
    if (occupiedCount > 0 && creates) {
        m_host.replaceStatusMessage("有 " + std::to_string(occupiedCount) +
                                    " 项的名称在创建目录中已存在（目标文件已存在），开始后这些项目将不会创建；"
                                    "可修改名称，或在设置中开启「自动解决名称冲突」");
    } else if (occupiedCount > 0) {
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
