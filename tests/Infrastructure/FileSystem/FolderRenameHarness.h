/*
 * Builds a real directory tree, remembers what the test intends for its folders, runs the executor
 * on it and compares plan, result, journal and disk. A folder is created first, then intent()
 * reads its identity and notes the plan, run() keeps the intents with their result, and
 * expectInvariants() rereads the disk to judge them. The marker text, a folder's original relative
 * path, ties a renamed folder back to its plan, because its name no longer can. resetExecutor()
 * replaces the fakes, the context and the journal store but leaves the tree, the plan and the last
 * result in place.
 */
#pragma once

// Real folders for the folder rename executor: a fresh temporary tree whose every folder holds a
// marker file naming the folder it started as, an executor wired to fakes that can be told to
// fail, and the checks every test ends with: no folder lost, duplicated or overwritten, every
// folder at its old name, its new name or a staging name its journal owns, results that match
// the disk, and a journal that verifies.

#include "Infrastructure/FileSystem/FolderRenameExecutor.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/LinuxVolumeCapabilityProbe.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RecordingRenameDiagnosticReceiverV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalV1.h"
#include "support/InMemoryJournalStore.h"
#include "support/FakeFileIdentityReader.h"
#include "support/FakeFileSystemCalls.h"
#include "support/RealFileSystemFixtures.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace LQBatchRename::Infrastructure::Testing {

inline constexpr const char* kMarker = ".marker";

// Every folder (below `root`) that holds a marker, by the marker's text.
inline void collectMarkers(const std::string& folder, std::multimap<std::string, std::string>& out) {
    // A folder that can't be opened adds nothing, so a missing one shows up later as a marker
    // count of 0. The marker of the starting folder itself is not looked at, only those of the
    // folders below it.
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    // The subfolders are gathered before recursing, so one directory handle is open at a time
    // however deep the tree is.
    std::vector<std::string> children;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Without this skip the recursion would enter the folder itself and its parent again and
        // again.
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        // lstat does not follow links, so a symbolic link to a folder is not entered and can't
        // make a folder count twice.
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) children.push_back(path);
    }
    ::closedir(dir);
    for (const std::string& child : children) {
        // The multimap keeps both entries when two folders hold the same marker text, which is how
        // a duplicated folder is noticed: its count is 2.
        if (auto text = readFile(child + "/" + kMarker)) out.emplace(*text, child);
        collectMarkers(child, out);
    }
}

// For a path without a slash, rfind gives npos and adding 1 wraps to 0, so the whole text comes
// back.
inline std::string leafOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }
// "/r/A/B" gives "/r/A"; a path without a slash comes back whole.
inline std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

class FolderRenameHarness {
public:
    // One folder of the batch as the test planned it.
    struct Planned {
        std::string itemID;
        // Also the text of the folder's marker, so it must be unique in the tree.
        std::string relativePath; // as created, below the root
        std::string desiredName;
        // Decides which folder the item is expected in after a run; without it, that is the folder
        // it was created in.
        std::optional<std::string> parentItemID;
    };

    // A null probe selects the real Linux one. The probe is set once here and survives
    // resetExecutor().
    explicit FolderRenameHarness(std::shared_ptr<const VolumeCapabilityProbing> probe = nullptr)
        : m_probe(probe ? std::move(probe) : std::make_shared<LinuxVolumeCapabilityProbe>()) {
        resetExecutor();
    }

    const std::string& root() const { return m_temp.path(); }
    std::string path(const std::string& relative) const { return m_temp / relative; }

    // A folder with its marker (and a file whose content must survive).
    void folder(const std::string& relative) {
        makeFolder(path(relative));
        writeFile(path(relative) + "/" + kMarker, relative);
        writeFile(path(relative) + "/payload", "payload of " + relative);
    }
    // A folder that is not part of any batch; it must never change.
    void outsider(const std::string& relative) {
        folder(relative);
        m_outsiders.push_back(relative);
    }

    // An intent for a folder made with folder(); planned unless `record` is false.
    FolderRenameIntent intent(const std::string& itemID, const std::string& relative, const std::string& desiredName,
                              std::optional<std::string> parentItemID = std::nullopt, bool record = true) {
        // Read with a fresh real reader, not with m_reader, so planning neither meets an armed
        // failure nor adds to the fake's call count. The folder has to be on disk by now.
        const StableFileIdentity identity = LinuxFileIdentityReader().identity(path(relative));
        // Comes before the return, which moves parentItemID away. An intent left out here gets no
        // location in expectInvariants(), which then skips its state checks.
        if (record) m_planned.push_back({itemID, relative, desiredName, parentItemID});
        return FolderRenameIntent{itemID, {BatchRenameCore::UUID::random(), path(relative), identity}, identity,
                                  desiredName, std::move(parentItemID)};
    }

    // The order of the intents matters beyond this call: an item's position is part of its staging
    // name, and results are matched to intents by position.
    FolderRenameBatchResult run(const std::vector<FolderRenameIntent>& intents) {
        m_intents = intents;
        m_result = m_executor->execute(intents, m_context, m_store);
        return *m_result;
    }

    // A fresh executor and journal for the next run (the failure counters start again too).
    void resetExecutor() {
        // References taken earlier from reader(), calls() or store() belong to the replaced
        // objects and must be fetched again.
        m_reader = std::make_shared<FakeFileIdentityReader>();
        m_calls = std::make_unique<FakeFileSystemCalls>();
        m_receiver = std::make_shared<BatchRenameCore::RecordingRenameDiagnosticReceiverV1>();
        m_store = std::make_shared<BatchRenameCore::Fakes::InMemoryJournalStore>();
        // The new journal ID also changes what stagingName() answers, so a folder left staged by
        // the previous run no longer counts as being under a known name.
        m_context = FolderRenameJournalContext{BatchRenameCore::UUID::random(),
                                               BatchRenameCore::UUID::random(),
                                               BatchRenameCore::DigestV1::sha256("plan"),
                                               BatchRenameCore::OperationEntrypointV1::gui,
                                               1'000,
                                               BatchRenameCore::JournalRetentionPolicyV1(86'400'000, 604'800'000)};
        // Comes last because it is handed the fakes made above.
        m_executor = std::make_unique<FolderRenameExecutor>(m_reader, m_probe,
                                                            BatchRenameCore::RenameDiagnosticsV1(m_receiver), *m_calls);
    }

    FakeFileIdentityReader& reader() { return *m_reader; }
    FakeFileSystemCalls& calls() { return *m_calls; }
    BatchRenameCore::Fakes::InMemoryJournalStore& store() { return *m_store; }
    FolderRenameJournalContext& context() { return m_context; }
    FolderRenameExecutor& executor() { return *m_executor; }
    std::vector<BatchRenameCore::RenameDiagnosticEventV1> events() const { return m_receiver->snapshot(); }
    std::vector<BatchRenameCore::JournalRecordV1> records() const { return m_store->durableRecords(); }

    // The index is the item's position in the list given to run(), not its nesting depth or the
    // order of planning.
    std::string stagingName(int index) const { return FolderRenameExecutor::stagingName(m_context.journalID, index); }

    // The durable journal, verified (an empty optional when nothing was stored).
    std::optional<BatchRenameCore::OperationJournalV1> journal() const {
        // The stored records carry no ready header here, so one is rebuilt from m_context and the
        // first record's timestamp. It fits the run as long as the context has not been changed
        // since.
        std::vector<BatchRenameCore::JournalRecordV1> records = m_store->durableRecords();
        if (records.empty()) return std::nullopt;
        BatchRenameCore::OperationJournalV1 journal(m_context.journalID, m_context.requestID, m_context.planDigest,
                                                    m_context.entrypoint, records.front().event.timestampMilliseconds,
                                                    m_context.retentionPolicy);
        journal.records = std::move(records);
        // Counted from the journal's own list, because the local one has just been moved from.
        journal.recordCount = static_cast<std::int64_t>(journal.records.size());
        return journal;
    }

    // The durable records of one kind, in order, as "kind item-or-reason".
    std::vector<std::string> recordSummary() const {
        // Absent fields leave no placeholder, so the number of words in a line varies with the
        // record. Those present keep this order: item, reason, artifact path, terminal state.
        std::vector<std::string> out;
        for (const auto& record : m_store->durableRecords()) {
            std::string line(BatchRenameCore::rawValue(record.event.kind));
            if (record.event.item) line += " " + record.event.item->itemID;
            if (record.event.itemID) line += " " + *record.event.itemID;
            if (record.event.reasonCode) line += " " + *record.event.reasonCode;
            if (record.event.artifact) line += " " + record.event.artifact->relativePath;
            if (record.event.terminalState) line += std::string(" ") + std::string(rawValue(*record.event.terminalState));
            out.push_back(std::move(line));
        }
        return out;
    }

    // Where the planned folder is now (absent when its marker is gone).
    std::optional<std::string> whereIs(const std::string& itemID) const {
        // Throws for an ID that was not planned, so an empty answer means a missing marker and not
        // a mistyped ID.
        const Planned& planned = plannedItem(itemID);
        std::multimap<std::string, std::string> markers;
        collectMarkers(root(), markers);
        const auto it = markers.find(planned.relativePath);
        if (it == markers.end()) return std::nullopt;
        return it->second;
    }

    // The checks every run ends with.
    void expectInvariants(const std::string& label = {}) const {
        // Puts the label on every failure below, which is how a fault loop shows the number of the
        // failing call.
        SCOPED_TRACE(label);
        std::multimap<std::string, std::string> markers;
        collectMarkers(root(), markers);

        // The journal verifies, and the staging names it owns.
        std::set<std::string> ownedStagingNames;
        // With no stored records the set stays empty, and then no staging name is accepted for any
        // folder.
        if (const auto journal = this->journal()) {
            EXPECT_NO_THROW(journal->verify()) << "the durable journal does not verify";
            for (const auto& record : journal->records) {
                if (record.event.artifact) ownedStagingNames.insert(record.event.artifact->relativePath);
            }
        }

        // An outsider is expected at its original path, so it must not be placed inside a folder
        // that the batch renames.
        for (const std::string& relative : m_outsiders) {
            EXPECT_EQ(markers.count(relative), 1u) << "outsider " << relative;
            const auto it = markers.find(relative);
            if (it != markers.end()) {
                EXPECT_EQ(it->second, path(relative)) << "outsider moved: " << relative;
            }
            EXPECT_EQ(readFile(path(relative) + "/payload"), "payload of " + relative) << "outsider overwritten";
        }

        // Filled completely before the next loop, since a child may be planned before its parent:
        // the fault loop plans "e" before its parent "c".
        std::map<std::string, std::string> location;
        for (const Planned& planned : m_planned) {
            // Ends the whole check on failure, because the next line dereferences the search
            // result.
            ASSERT_EQ(markers.count(planned.relativePath), 1u) << planned.itemID << " lost or duplicated";
            location[planned.itemID] = markers.find(planned.relativePath)->second;
        }
        for (const Planned& planned : m_planned) {
            const std::string& now = location[planned.itemID];
            EXPECT_EQ(readFile(now + "/payload"), "payload of " + planned.relativePath) << planned.itemID;
            const std::string leaf = leafOf(now);
            // A staging name has to pass two tests: the journal recorded it, and it carries this
            // item's own position. A folder sitting under another item's staging name therefore
            // fails.
            const bool known = leaf == leafOf(planned.relativePath) || leaf == planned.desiredName ||
                               (ownedStagingNames.count(leaf) != 0 && leaf == stagingName(indexOf(planned.itemID)));
            EXPECT_TRUE(known) << planned.itemID << " is under an unexpected name: " << leaf;
            // Still in the folder it started in (that folder may have been renamed itself).
            const std::string expectedFolder = planned.parentItemID && location.count(*planned.parentItemID)
                                                   ? location[*planned.parentItemID]
                                                   : folderOf(path(planned.relativePath));
            // In the fault loop's clean run, "c" goes from A/C to B/D, as A itself became B. Its
            // child "e" ends at B/D/F, so its folder B/D matches the location of "c" and not the
            // original A/C.
            EXPECT_EQ(folderOf(now), expectedFolder) << planned.itemID << " left its folder";
        }

        // Before the first run there is no result to compare, and the checks of journal and disk
        // above are enough.
        if (!m_result) return;
        ASSERT_EQ(m_result->items.size(), m_intents.size());
        for (std::size_t i = 0; i < m_intents.size(); ++i) {
            const FolderRenameItemResult& item = m_result->items[i];
            EXPECT_EQ(item.itemID, m_intents[i].itemID);
            const auto it = location.find(item.itemID);
            if (it == location.end()) continue;
            const std::string leaf = leafOf(it->second);
            const Planned& planned = plannedItem(item.itemID);
            // Names alone are compared here, as the containing folder was checked above. An
            // untouched child of a renamed parent thus still counts as untouched.
            switch (item.state) {
            case FolderRenameItemState::committed:
                EXPECT_EQ(leaf, planned.desiredName) << item.itemID << " reported committed";
                break;
            case FolderRenameItemState::staged:
                EXPECT_EQ(leaf, stagingName(indexOf(item.itemID))) << item.itemID << " reported staged";
                break;
            case FolderRenameItemState::notStarted:
            case FolderRenameItemState::unchanged:
                EXPECT_EQ(leaf, leafOf(planned.relativePath)) << item.itemID << " reported untouched but moved";
                break;
            // Such an item may have stopped before or after its move, so any name accepted by the
            // check above will do.
            case FolderRenameItemState::recoveryRequired: break;
            }
            // A reported final name has to be the one on disk, whatever the state says.
            if (item.finalName) {
                EXPECT_EQ(leaf, *item.finalName) << item.itemID;
            }
        }
    }

private:
    const Planned& plannedItem(const std::string& itemID) const {
        for (const Planned& planned : m_planned) {
            if (planned.itemID == itemID) return planned;
        }
        throw std::logic_error("not planned: " + itemID);
    }
    // Searches the latest run's list, which may be ordered differently from m_planned. It answers
    // -1 for an item not in that list, and for all items before the first run.
    int indexOf(const std::string& itemID) const {
        for (std::size_t i = 0; i < m_intents.size(); ++i) {
            if (m_intents[i].itemID == itemID) return static_cast<int>(i);
        }
        return -1;
    }

    TemporaryFolder m_temp;
    std::shared_ptr<const VolumeCapabilityProbing> m_probe;
    std::shared_ptr<FakeFileIdentityReader> m_reader;
    // Declared before m_executor, which receives the object itself, so that it is destroyed after
    // the executor.
    std::unique_ptr<FakeFileSystemCalls> m_calls;
    std::shared_ptr<BatchRenameCore::RecordingRenameDiagnosticReceiverV1> m_receiver;
    std::shared_ptr<BatchRenameCore::Fakes::InMemoryJournalStore> m_store;
    // These values just make the member constructible; the constructor's call to resetExecutor()
    // replaces them.
    FolderRenameJournalContext m_context{BatchRenameCore::UUID::random(), BatchRenameCore::UUID::random(),
                                         BatchRenameCore::DigestV1::sha256("plan"),
                                         BatchRenameCore::OperationEntrypointV1::gui, 0, {}};
    std::unique_ptr<FolderRenameExecutor> m_executor;
    std::vector<Planned> m_planned;
    std::vector<std::string> m_outsiders;
    std::vector<FolderRenameIntent> m_intents;
    // Empty until the first run, and kept by resetExecutor().
    std::optional<FolderRenameBatchResult> m_result;
};

} // namespace LQBatchRename::Infrastructure::Testing
