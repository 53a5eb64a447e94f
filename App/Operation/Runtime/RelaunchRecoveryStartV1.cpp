#include "App/Operation/Runtime/RelaunchRecoveryStartV1.h"

#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Infrastructure/Operation/FoundationOperationJournalStoreV1.h"
#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceStoreV1.h"
#include "Infrastructure/Operation/FoundationOperationRetentionV1.h"
#include "Infrastructure/Operation/OperationBatchRecordStoreV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalCodecV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalV1.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RelaunchRecoveryPlannerV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <utility>

namespace LQBatchRename {

using BatchRenameCore::JournalEventKindV1;
using BatchRenameCore::JournalItemStateV1;
using BatchRenameCore::OperationJournalV1;
using BatchRenameCore::UUID;
namespace Paths = Infrastructure::ProcessingPaths;

namespace {

constexpr std::string_view kRecoveryStagingPrefix = ".lqbr-stage-";
constexpr std::string_view kRecoveryCreatePrefix = ".lqbatchrename-create-";
constexpr std::string_view kRecoveryExportPrefix = ".lqbatchrename-export-";

const BatchRenameCore::Logger& recoveryStartLog() {
    static const BatchRenameCore::Logger logger(std::string(BatchRenameCore::Logger::applicationSubsystem),
                                                "relaunch-recovery");
    return logger;
}

void noteRecoveryRepair(const std::string& line) { recoveryStartLog().log(BatchRenameCore::LogLevel::notice, line); }

// One journal of the folder, as far as it could be read.
struct RecoveryListedJournal {
    UUID journalID;
    UUID requestID;
    std::string planDigest;
    std::int64_t createdAt = 0;
    bool finished = false;
    std::string bytes;                      // unfinished journals only
    std::optional<OperationJournalV1> journal; // unfinished journals only
};

bool recoveryPathExists(Infrastructure::FileSystemCalling& calls, const std::string& path, bool* isDirectory = nullptr) {
    struct stat st {};
    if (calls.statAt(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

// Whether the file at `path` (not following a link) is the one `identity` names.
bool recoveryIsFile(Infrastructure::FileSystemCalling& calls, const std::string& path,
                    const OperationBatchManifestV1::FileIdentity& identity) {
    struct stat st {};
    if (calls.statAt(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return static_cast<std::uint64_t>(st.st_dev) == identity.device && static_cast<std::uint64_t>(st.st_ino) == identity.inode;
}

// Moves `from` to `to` inside one folder without replacing anything, and syncs the folder.
bool moveStagedFolderBack(Infrastructure::FileSystemCalling& calls, const std::string& from, const std::string& to) {
    if (Paths::parent(from) != Paths::parent(to)) return false;
    const std::string folder = Paths::parent(from);
    const int fd = calls.openAt(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    Infrastructure::ScopedDescriptor guard(calls, fd);
    if (calls.renameAt2(fd, Paths::lastComponent(from).c_str(), fd, Paths::lastComponent(to).c_str(), RENAME_NOREPLACE) != 0) {
        return false;
    }
    calls.fsync(fd);
    return true;
}

// Removes the entries of `folder` whose names begin with `prefix` (files, and folders a creation
// was filling); how many went.
int removeRecoveryPartialFiles(Infrastructure::FileSystemCalling& calls, const std::string& folder, std::string_view prefix) {
    const int fd = calls.openAt(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return 0;
    Infrastructure::ScopedDescriptor guard(calls, fd);
    std::vector<std::string> names;
    if (calls.listDirectory(fd, names) != 0) return 0;
    int removed = 0;
    for (const std::string& name : names) {
        if (!name.starts_with(prefix)) continue;
        struct stat st {};
        if (calls.statAt(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        if (calls.unlinkAt(fd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0) ++removed;
    }
    if (removed > 0) calls.fsync(fd);
    return removed;
}

// Whether the item at its path has every time an attribute undo gives back to it (the times a
// file's status holds: modification and access); absent when the item cannot be looked at.
std::optional<bool> recoveryTimesMatch(Infrastructure::FileSystemCalling& calls, const OperationBatchManifestV1::Item& item) {
    struct stat st {};
    if (calls.statAt(AT_FDCWD, item.sourcePath.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    for (const auto& time : item.restoreTimes) {
        const timespec* now = time.kind == "modification" ? &st.st_mtim : time.kind == "access" ? &st.st_atim : nullptr;
        if (now && (now->tv_sec != time.seconds || now->tv_nsec != time.nanoseconds)) return false;
    }
    return true;
}

// Whether the item of a time-attribute batch has the times the batch writes (the times a file's
// status holds: modification and access), within the batch's precision; absent when the item
// cannot be looked at or the batch's record does not say the times.
std::optional<bool> recoveryBatchTimesReached(Infrastructure::FileSystemCalling& calls, const OperationBatchManifestV1& batch,
                                              const OperationBatchManifestV1::Item& item) {
    if (!batch.operationSpec) return std::nullopt;
    const BatchRenameCore::JSONObject& spec = *batch.operationSpec;
    const BatchRenameCore::JSONValue* mutations = nullptr;
    if (const auto own = spec.find("itemMutations"); own != spec.end() && own->second.isObject()) {
        if (const auto found = own->second.asObject().find(item.itemID); found != own->second.asObject().end()) mutations = &found->second;
    }
    if (const auto shared = spec.find("mutations"); !mutations && shared != spec.end()) mutations = &shared->second;
    if (!mutations || !mutations->isArray()) return std::nullopt;
    std::int64_t precision = 0;
    if (const auto found = spec.find("precisionNanoseconds"); found != spec.end() && found->second.isInteger()) {
        precision = std::max<std::int64_t>(found->second.asInteger(), 0);
    }
    struct stat st {};
    if (calls.statAt(AT_FDCWD, item.sourcePath.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    for (const BatchRenameCore::JSONValue& mutation : mutations->asArray()) {
        if (!mutation.isObject()) return std::nullopt;
        const auto& fields = mutation.asObject();
        const auto kind = fields.find("kind");
        const auto seconds = fields.find("seconds");
        const auto nanoseconds = fields.find("nanoseconds");
        if (kind == fields.end() || !kind->second.isString() || seconds == fields.end() || !seconds->second.isInteger() ||
            nanoseconds == fields.end() || !nanoseconds->second.isInteger()) {
            return std::nullopt;
        }
        const timespec* now = kind->second.asString() == "modification" ? &st.st_mtim
                              : kind->second.asString() == "access"     ? &st.st_atim
                                                                        : nullptr;
        if (!now) continue;
        const std::int64_t wanted = seconds->second.asInteger() * 1'000'000'000 + nanoseconds->second.asInteger();
        const std::int64_t held = std::int64_t{now->tv_sec} * 1'000'000'000 + now->tv_nsec;
        if (held - wanted > precision || wanted - held > precision) return false;
    }
    return true;
}

// The item descriptors of the journal's "item-prepared" records, in order.
std::vector<BatchRenameCore::JournalItemDescriptorV1> recoveryPreparedItems(const OperationJournalV1& journal) {
    std::vector<BatchRenameCore::JournalItemDescriptorV1> items;
    for (const auto& record : journal.records) {
        if (record.event.kind == JournalEventKindV1::itemPrepared && record.event.item) items.push_back(*record.event.item);
    }
    return items;
}

} // namespace

AppOperationPreviewCommandV1 UnfinishedBatchV1::resumeCommand() const {
    AppOperationPreviewCommandV1 command;
    if (!manifest) return command;
    command.family = manifest->family;
    command.operationSpec = manifest->operationSpec;
    // What is left of an undo is still an undo of the same batch; a batch's items left belong to the
    // batch's first run.
    if (manifest->kind == OperationBatchManifestV1::Kind::undo) {
        command.takesBack = manifest->undoOf ? manifest->undoOf : requestID;
    } else if (kind == Kind::batch) {
        command.resumesBatch = manifest->resumesBatch.value_or(requestID);
    }
    const std::set<std::string> chosen(resumeItemIDs.begin(), resumeItemIDs.end());
    const bool renames = command.family == AppOperationFamilyV1::fileRename || command.family == AppOperationFamilyV1::folderRename;
    if (renames) command.rulePipeline = BatchRenameCore::RenameRulePipeline{};
    // An attribute undo gives each item its own times back: a batch whose items carry their own.
    BatchRenameCore::JSONObject itemMutations;
    for (const auto& item : manifest->items) {
        if (!chosen.contains(item.itemID)) continue;
        command.sources.push_back({item.itemID, item.sourcePath, item.isDirectory});
        if (renames) command.localPreviewNames.emplace(item.itemID, item.targetName);
        if (!item.restoreTimes.empty()) {
            BatchRenameCore::JSONArray mutations;
            for (const auto& time : item.restoreTimes) {
                mutations.emplace_back(BatchRenameCore::JSONObject{
                    {"kind", time.kind}, {"seconds", time.seconds}, {"nanoseconds", std::int64_t{time.nanoseconds}}});
            }
            itemMutations.emplace(item.itemID, std::move(mutations));
        }
    }
    if (!itemMutations.empty()) {
        if (!command.operationSpec) command.operationSpec = BatchRenameCore::JSONObject{};
        command.operationSpec->insert_or_assign("itemMutations", BatchRenameCore::JSONValue(std::move(itemMutations)));
    }
    return command;
}

RelaunchRecoveryStartV1::RelaunchRecoveryStartV1(Infrastructure::FoundationOperationJournalStoreV1& journals,
                                                 Infrastructure::FoundationOperationRecoveryEvidenceStoreV1& evidence,
                                                 Infrastructure::OperationBatchRecordStoreV1& records,
                                                 BatchRenameCore::RelaunchItemEvidenceReadingV1& evidenceReader,
                                                 Infrastructure::FileSystemCalling& calls,
                                                 std::function<std::int64_t()> nowMilliseconds)
    : m_journals(&journals), m_evidence(&evidence), m_records(&records), m_evidenceReader(&evidenceReader),
      m_calls(&calls), m_now(std::move(nowMilliseconds)) {}

bool RelaunchRecoveryStartV1::isStagingName(std::string_view name) { return name.starts_with(kRecoveryStagingPrefix); }

bool RelaunchRecoveryStartV1::isPartialOutputName(std::string_view name) {
    return name.starts_with(kRecoveryCreatePrefix) || name.starts_with(kRecoveryExportPrefix);
}

RelaunchRecoveryFindingsV1 RelaunchRecoveryStartV1::run() {
    RelaunchRecoveryFindingsV1 findings;
    std::int64_t now = 0;
    try {
        now = m_now();
    } catch (...) {
    }
    const auto readManifest = [&](const UUID& id) -> std::optional<OperationBatchManifestV1> {
        const auto bytes = m_records->readRecord(id);
        if (!bytes) return std::nullopt;
        try {
            return OperationBatchManifestV1::decode(*bytes);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };

    // The journals, one group per request in the order the newest of each was listed.
    std::vector<UUID> order;
    std::map<UUID, std::vector<RecoveryListedJournal>> groups;
    std::vector<UnfinishedBatchV1> unreadable;
    // Whether every journal was read: only then is it known which evidence they may still need.
    bool everyJournalRead = true;
    try {
        for (auto& entry : m_journals->journalsNewestFirst(true)) {
            if (entry.problem) {
                if (*entry.problem != Infrastructure::OperationJournalListingEntryV1::Problem::misnamed &&
                    *entry.problem != Infrastructure::OperationJournalListingEntryV1::Problem::vanished)
                    everyJournalRead = false;
                if (*entry.problem != Infrastructure::OperationJournalListingEntryV1::Problem::unreadable || !entry.journalID) {
                    continue;
                }
                UnfinishedBatchV1 batch;
                batch.requestID = *entry.journalID;
                batch.journalID = entry.journalID;
                batch.classification = BatchRenameCore::RelaunchRecoveryClassificationV1::corruptJournal;
                batch.offer = UnfinishedBatchV1::Offer::blocked;
                batch.notStarted = -1;
                batch.blockedReason = "这份操作记录无法读取（" + Paths::appending(m_journals->directory(), entry.fileName) +
                                      "），无法判断其中的批次做到了哪一步。请在该文件夹所在位置查看文件是否完整。";
                if (!m_records->isAnswered(batch.requestID)) unreadable.push_back(std::move(batch));
                continue;
            }
            RecoveryListedJournal listed;
            listed.journalID = *entry.journalID;
            // A batch halted at a safe point (recovery-required) stopped before its end like one
            // a crash cut off: it is read whole and listed with them.
            if (entry.finishedEnds &&
                entry.finishedEnds->terminalState() == BatchRenameCore::JournalTerminalStateV1::recoveryRequired) {
                try {
                    if (const auto whole = m_journals->loadJournal(*entry.journalID)) {
                        entry.encodedJournal = BatchRenameCore::JournalCodecV1::encode(*whole);
                        entry.finishedEnds.reset();
                    }
                } catch (const std::exception&) {
                }
            }
            if (entry.finishedEnds) {
                listed.requestID = entry.finishedEnds->requestID;
                listed.planDigest = entry.finishedEnds->planDigest.rawValue();
                listed.createdAt = entry.finishedEnds->createdAtMilliseconds;
                listed.finished = true;
            } else {
                try {
                    OperationJournalV1 journal = BatchRenameCore::JournalCodecV1::decode(entry.encodedJournal);
                    listed.requestID = journal.requestID;
                    listed.planDigest = journal.planDigest.rawValue();
                    listed.createdAt = journal.createdAtMilliseconds;
                    const auto terminal = journal.terminalState();
                    listed.finished = terminal && terminal != BatchRenameCore::JournalTerminalStateV1::recoveryRequired;
                    if (!listed.finished) {
                        listed.bytes = std::move(entry.encodedJournal);
                        listed.journal = std::move(journal);
                    }
                } catch (const std::exception&) {
                    everyJournalRead = false;
                    continue;
                }
            }
            if (!groups.contains(listed.requestID)) order.push_back(listed.requestID);
            groups[listed.requestID].push_back(std::move(listed));
        }
    } catch (const std::exception&) {
        findings.problem = "无法读取操作记录文件夹（" + m_journals->directory() +
                           "），没能检查上次是否留下未完成的批次。请确认这个位置是程序可以读取的文件夹，然后重新打开程序。";
        noteRecoveryRepair("journal folder unreadable");
    }

    const BatchRenameCore::RelaunchRecoveryPlannerV1 planner(*m_evidenceReader);
    for (const UUID& requestID : order) {
        std::vector<RecoveryListedJournal>& journals = groups[requestID];
        if (std::ranges::none_of(journals, [](const RecoveryListedJournal& j) { return !j.finished; })) continue;
        std::optional<OperationBatchManifestV1> manifest = readManifest(requestID);

        // The batch's own journal: the one of the plan digest it ran under, else its first.
        auto main = std::ranges::find_if(journals, [&](const RecoveryListedJournal& j) {
            return manifest && !manifest->planDigest.empty() && j.planDigest == manifest->planDigest;
        });
        if (main == journals.end()) {
            main = std::ranges::min_element(journals, {}, [](const RecoveryListedJournal& j) { return j.createdAt; });
        }

        // A folder of a folder batch cut off between its two moves is still under its staging name.
        for (const RecoveryListedJournal& folderJournal : journals) {
            if (&folderJournal == &*main || folderJournal.finished || !folderJournal.journal) continue;
            const auto staged = folderJournal.journal->itemState("folder-0-stage");
            if (!staged) continue;
            const bool firstPassDone = staged == JournalItemStateV1::committed;
            // Where the folder was and was going: the evidence of the batch item that was moving.
            std::optional<std::pair<std::string, std::string>> paths;
            if (main->journal) {
                const auto projected = [&]() -> std::optional<BatchRenameCore::ProjectedJournalState> {
                    try {
                        return main->journal->projectState();
                    } catch (const std::exception&) {
                        return std::nullopt;
                    }
                }();
                for (const auto& item : recoveryPreparedItems(*main->journal)) {
                    if (!projected || !projected->itemStates.contains(item.itemID) ||
                        projected->itemStates.at(item.itemID) != JournalItemStateV1::executing) {
                        continue;
                    }
                    try {
                        if (const auto record = m_evidence->record(item.sourceReference)) {
                            paths = std::pair{record->sourceURL, record->targetURL};
                        }
                    } catch (const std::exception&) {
                    }
                }
            }
            if (!paths) continue;
            const std::string staging =
                Paths::appending(Paths::parent(paths->first), std::string(kRecoveryStagingPrefix) + folderJournal.journalID.lowercaseString() + "-0");
            bool isDirectory = false;
            if (!recoveryPathExists(*m_calls, staging, &isDirectory) || !isDirectory) continue;
            const std::string& preferred = firstPassDone ? paths->second : paths->first;
            const std::string& other = firstPassDone ? paths->first : paths->second;
            if (moveStagedFolderBack(*m_calls, staging, preferred)) {
                findings.repairs.push_back("文件夹「" + Paths::lastComponent(preferred) + "」在上次中断时处于隐藏的临时名称，已恢复到 " + preferred);
                noteRecoveryRepair("staged folder restored journal=" + folderJournal.journalID.lowercaseString() +
                     (firstPassDone ? " to=new" : " to=old"));
            } else if (moveStagedFolderBack(*m_calls, staging, other)) {
                findings.repairs.push_back("文件夹「" + Paths::lastComponent(other) + "」在上次中断时处于隐藏的临时名称，已恢复到 " + other +
                                           "（另一个名称已被占用）");
                noteRecoveryRepair("staged folder restored journal=" + folderJournal.journalID.lowercaseString() + " to=other");
            } else {
                findings.repairs.push_back("一个文件夹仍处于隐藏的临时名称 " + staging + "：原名称和新名称都已被占用，请手动为它改名。");
                noteRecoveryRepair("staged folder left journal=" + folderJournal.journalID.lowercaseString());
            }
        }

        // Partial files a killed creation left in its folders.
        if (manifest && (manifest->family == AppOperationFamilyV1::createFiles ||
                         manifest->family == AppOperationFamilyV1::createFolders)) {
            std::set<std::string> folders;
            for (const auto& item : manifest->items) folders.insert(item.sourcePath);
            if (manifest->operationSpec) {
                if (const auto found = manifest->operationSpec->find("creationDestinationPath");
                    found != manifest->operationSpec->end() && found->second.isString()) {
                    folders.insert(found->second.asString());
                }
            }
            for (const std::string& folder : folders) {
                if (const int removed = removeRecoveryPartialFiles(*m_calls, folder, kRecoveryCreatePrefix); removed > 0) {
                    findings.repairs.push_back("已删除上次中断的创建在 " + folder + " 留下的 " + std::to_string(removed) + " 个未完成文件");
                    noteRecoveryRepair("partial creation files removed count=" + std::to_string(removed));
                }
            }
        }

        if (main->finished || !main->journal || m_records->isAnswered(requestID)) continue;

        const BatchRenameCore::RelaunchRecoveryPlanV1 plan = planner.plan(main->bytes, now);
        UnfinishedBatchV1 batch;
        // A whole-batch undo run as a batch of its own is shown, counted and finished as an undo.
        if (manifest && manifest->kind == OperationBatchManifestV1::Kind::undo) batch.kind = UnfinishedBatchV1::Kind::undo;
        batch.requestID = requestID;
        batch.journalID = main->journalID;
        batch.classification = plan.classification;
        batch.manifest = manifest;
        if (manifest && manifest->resumesBatch) batch.wholeBatch = readManifest(*manifest->resumesBatch);
        const std::set<std::string> committed(plan.preservedCommittedItemIDs.begin(), plan.preservedCommittedItemIDs.end());
        const std::set<std::string> failed(plan.failedItemIDs.begin(), plan.failedItemIDs.end());
        const std::set<std::string> cancelled(plan.cancelledItemIDs.begin(), plan.cancelledItemIDs.end());
        const std::set<std::string> resumable(plan.resumableItemIDs.begin(), plan.resumableItemIDs.end());
        std::set<std::string> prepared;
        for (const auto& item : recoveryPreparedItems(*main->journal)) prepared.insert(item.itemID);
        const auto stateOf = [&](const std::string& itemID) {
            using State = UnfinishedBatchV1::ItemState;
            if (committed.contains(itemID)) return State::done;
            if (failed.contains(itemID)) return State::failed;
            if (resumable.contains(itemID) || cancelled.contains(itemID) || !prepared.contains(itemID)) return State::notStarted;
            return State::uncertain;
        };
        // A creation's record names its folder, not the items it makes: those come from the journal.
        const bool itemsFromRecord = manifest && manifest->family != AppOperationFamilyV1::createFiles &&
                                     manifest->family != AppOperationFamilyV1::createFolders;
        if (itemsFromRecord) {
            for (const auto& item : manifest->items) {
                UnfinishedBatchV1::ItemState state = stateOf(item.itemID);
                // An item cut off before its evidence was written: for a rename in place the disk
                // tells whether it moved (its old name gone and its new one there) or not.
                if (state == UnfinishedBatchV1::ItemState::uncertain && manifest->renamesInPlace() && !item.targetName.empty()) {
                    const bool atOld = recoveryPathExists(*m_calls, item.sourcePath);
                    const bool atNew = recoveryPathExists(*m_calls, Paths::appending(Paths::parent(item.sourcePath), item.targetName));
                    if (atOld && !atNew) state = UnfinishedBatchV1::ItemState::notStarted;
                    if (!atOld && atNew) state = UnfinishedBatchV1::ItemState::done;
                }
                // A time edit cut off at an item: its times on disk say whether it was written;
                // writing them again is harmless, so one not yet written runs again.
                if (state == UnfinishedBatchV1::ItemState::uncertain && manifest->family == AppOperationFamilyV1::attributes) {
                    if (const auto reached = recoveryBatchTimesReached(*m_calls, *manifest, item)) {
                        state = *reached ? UnfinishedBatchV1::ItemState::done : UnfinishedBatchV1::ItemState::notStarted;
                    }
                }
                batch.items.push_back({item.itemID, item.sourcePath, item.targetName, state});
            }
        } else {
            for (const std::string& itemID : prepared) batch.items.push_back({itemID, {}, {}, stateOf(itemID)});
        }
        for (const auto& item : batch.items) {
            switch (item.state) {
            case UnfinishedBatchV1::ItemState::done: ++batch.done; break;
            case UnfinishedBatchV1::ItemState::notStarted: ++batch.notStarted; break;
            case UnfinishedBatchV1::ItemState::uncertain: ++batch.uncertain; break;
            case UnfinishedBatchV1::ItemState::failed: ++batch.failed; break;
            }
        }
        if (!itemsFromRecord) batch.notStarted = -1;

        const bool resumableFamily =
            manifest && (manifest->renamesInPlace() || manifest->family == AppOperationFamilyV1::attributes);
        if (resumableFamily && batch.uncertain == 0 &&
            plan.classification != BatchRenameCore::RelaunchRecoveryClassificationV1::stalePlan) {
            for (const auto& item : batch.items) {
                if (item.state == UnfinishedBatchV1::ItemState::notStarted) batch.resumeItemIDs.push_back(item.itemID);
            }
        }
        batch.offer = batch.resumeItemIDs.empty() ? UnfinishedBatchV1::Offer::confirm : UnfinishedBatchV1::Offer::resume;
        noteRecoveryRepair("unfinished batch journal=" + main->journalID.lowercaseString() +
             " classification=" + std::string(BatchRenameCore::rawValue(plan.classification)) +
             " done=" + std::to_string(batch.done) + " uncertain=" + std::to_string(batch.uncertain));
        findings.batches.push_back(std::move(batch));
    }

    // Partial documents a killed export left: each export notes its folder while its file is partial.
    for (const auto& output : m_records->partialOutputs()) {
        if (output.atMilliseconds >= now) continue; // an export begun since this look started
        if (const int removed = removeRecoveryPartialFiles(*m_calls, output.folder, kRecoveryExportPrefix); removed > 0) {
            findings.repairs.push_back("已删除上次中断的导出在 " + output.folder + " 留下的 " + std::to_string(removed) + " 个未完成文件");
            noteRecoveryRepair("partial export files removed count=" + std::to_string(removed));
        }
        m_records->forgetPartialOutput(output.id);
    }

    // Undos a crash cut off: their record stays until they answer. An undo's record has an ID of
    // its own, which no journal carries: a record with journals is a batch's, and is not read
    // here (a batch's record names every item: reading each one would cost the start dearly).
    for (const UUID& id : m_records->records()) {
        if (groups.contains(id)) continue;
        std::optional<OperationBatchManifestV1> manifest = readManifest(id);
        if (!manifest || manifest->kind != OperationBatchManifestV1::Kind::undo || m_records->isAnswered(id)) continue;
        UnfinishedBatchV1 batch;
        batch.kind = UnfinishedBatchV1::Kind::undo;
        batch.requestID = id;
        const bool restoresTimes = manifest->family == AppOperationFamilyV1::attributes;
        for (const auto& item : manifest->items) {
            UnfinishedBatchV1::ItemState state = UnfinishedBatchV1::ItemState::uncertain;
            if (restoresTimes) {
                // Done when the item has every time the undo gives back; writing them again is harmless.
                if (const auto matches = recoveryTimesMatch(*m_calls, item)) {
                    state = *matches ? UnfinishedBatchV1::ItemState::done : UnfinishedBatchV1::ItemState::notStarted;
                }
            } else if (item.identity) {
                // The file the undo takes back, wherever it is: at its new name it waits, at its
                // old one it went back (whatever else holds the other name, as in a chain).
                const std::string oldPath = Paths::appending(Paths::parent(item.sourcePath), item.targetName);
                if (recoveryIsFile(*m_calls, item.sourcePath, *item.identity)) state = UnfinishedBatchV1::ItemState::notStarted;
                else if (recoveryIsFile(*m_calls, oldPath, *item.identity)) state = UnfinishedBatchV1::ItemState::done;
            } else {
                const bool atNewName = recoveryPathExists(*m_calls, item.sourcePath);
                const bool atOldName = recoveryPathExists(*m_calls, Paths::appending(Paths::parent(item.sourcePath), item.targetName));
                if (atNewName && !atOldName) state = UnfinishedBatchV1::ItemState::notStarted;
                if (!atNewName && atOldName) state = UnfinishedBatchV1::ItemState::done;
            }
            batch.items.push_back({item.itemID, item.sourcePath, item.targetName, state});
            if (state == UnfinishedBatchV1::ItemState::done) ++batch.done;
            if (state == UnfinishedBatchV1::ItemState::notStarted) ++batch.notStarted;
            if (state == UnfinishedBatchV1::ItemState::uncertain) ++batch.uncertain;
        }
        batch.manifest = std::move(manifest);
        if (batch.uncertain == 0) {
            for (const auto& item : batch.items) {
                if (item.state == UnfinishedBatchV1::ItemState::notStarted) batch.resumeItemIDs.push_back(item.itemID);
            }
        }
        batch.offer = batch.resumeItemIDs.empty() ? UnfinishedBatchV1::Offer::confirm : UnfinishedBatchV1::Offer::resume;
        noteRecoveryRepair("unfinished undo record=" + id.lowercaseString() + " done=" + std::to_string(batch.done));
        findings.batches.push_back(std::move(batch));
    }
    for (auto& batch : unreadable) findings.batches.push_back(std::move(batch));

    // The recovery evidence earlier runs left beyond what their unfinished journals may still read
    // (a batch's evidence goes when its journal finishes; this catches a stop in between, and what
    // older versions kept).
    if (!findings.problem && everyJournalRead) {
        std::vector<std::string> needed;
        for (const auto& [requestID, journals] : groups) {
            for (const RecoveryListedJournal& listed : journals) {
                if (!listed.journal) continue;
                try {
                    for (std::string& reference : Infrastructure::referencesRecoveryMayRead(*listed.journal))
                        needed.push_back(std::move(reference));
                } catch (const std::exception&) {
                }
            }
        }
        if (const std::size_t removed = m_evidence->removeRecordsExcept(needed); removed > 0)
            noteRecoveryRepair("unneeded recovery evidence removed count=" + std::to_string(removed));
    } else {
        m_evidence->removeStaleTemporaries();
    }

    // Records of batches whose journals are gone (past their retention) go too.
    if (!findings.problem) {
        m_records->prune([&](const UUID& id) {
            if (groups.contains(id)) return true;
            const auto manifest = readManifest(id);
            // A batch begun since this look started has no journal listed yet.
            return manifest && (manifest->kind == OperationBatchManifestV1::Kind::undo || manifest->createdAtMilliseconds >= now);
        });
    }
    return findings;
}

} // namespace LQBatchRename
