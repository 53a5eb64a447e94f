// The start's look at what earlier runs left, over journals, records and files made by the test:
// which batches are listed (once each, only unfinished and unanswered ones), what is counted, what
// is offered, the repairs it makes and the words it uses when it cannot look.

#include "App/Operation/Runtime/RelaunchRecoveryStartV1.h"

#include "App/Operation/Runtime/RecordingAppOperationRuntimeV1.h"
#include "Infrastructure/FileSystem/FileProcessingModeV1.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/Operation/FoundationOperationJournalStoreV1.h"
#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceStoreV1.h"
#include "Infrastructure/Operation/FoundationOperationRelaunchEvidenceReaderV1.h"
#include "Infrastructure/Operation/OperationBatchRecordStoreV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <set>
#include <string>

namespace LQBatchRename {
namespace {

namespace fs = std::filesystem;
using namespace Infrastructure;
using BatchRenameCore::DigestV1;
using BatchRenameCore::JournalEventV1;
using BatchRenameCore::JournalItemDescriptorV1;
using BatchRenameCore::JournalTerminalStateV1;
using BatchRenameCore::OperationJournalV1;
using BatchRenameCore::UUID;
using TestSupport::TemporaryFolder;

constexpr std::int64_t kRecoveryStartNow = 1'800'000'000'000;

class RelaunchRecoveryStart : public ::testing::Test {
protected:
    FileSystemCalling& calls = LinuxFileSystemCalls::shared();
    TemporaryFolder temporary;
    const std::string data = temporary.path() + "/data";
    const std::string files = temporary.path() + "/files";
    FoundationOperationJournalStoreV1 journals{data + "/OperationJournals", calls};
    FoundationOperationRecoveryEvidenceStoreV1 evidence{data + "/OperationRecoveryEvidence", calls};
    OperationBatchRecordStoreV1 records{data + "/OperationRecoveryBatches", calls};
    LinuxFileIdentityReader identities;
    FoundationOperationRelaunchEvidenceReaderV1 reader{evidence, identities, calls};

    void SetUp() override { fs::create_directories(files); }

    RelaunchRecoveryFindingsV1 run() {
        RelaunchRecoveryStartV1 start(journals, evidence, records, reader, calls, [] { return kRecoveryStartNow; });
        return start.run();
    }

    // A journal of `request` whose items reached the given states ("prepared", "committed",
    // "failed"), finished as `terminal` when given.
    UUID journal(const UUID& request, const DigestV1& digest, const std::vector<std::pair<std::string, std::string>>& items,
                 std::optional<JournalTerminalStateV1> terminal = std::nullopt) {
        const UUID id = UUID::random();
        auto journal = OperationJournalV1::create(id, request, digest, BatchRenameCore::OperationEntrypointV1::gui, kRecoveryStartNow - 60'000,
                                                  BatchRenameCore::JournalRetentionPolicyV1(86'400'000, 604'800'000));
        std::int64_t at = kRecoveryStartNow - 59'000;
        for (const auto& [itemID, state] : items) {
            journal.appendInPlace(JournalEventV1::itemPrepared(
                JournalItemDescriptorV1{itemID, "volume", "identity", "source:" + itemID, "target:" + itemID, "final:" + itemID}, ++at));
            if (state == "prepared") continue;
            journal.appendInPlace(JournalEventV1::itemExecuting(itemID, ++at));
            if (state == "committed") journal.appendInPlace(JournalEventV1::itemCommitted(itemID, "identity", ++at));
            if (state == "failed") journal.appendInPlace(JournalEventV1::itemFailed(itemID, "target-occupied", ++at));
        }
        if (terminal) journal.appendInPlace(JournalEventV1::journalFinished(*terminal, ++at));
        journals.flush(journal);
        return id;
    }

    // A rename's settings as the workbench sends them with every request (the mode by its own raw
    // value).
    static BatchRenameCore::JSONObject workbenchRenameSpec() {
        return {{"conflictPolicy", std::string(BatchRenameCore::rawValue(FileProcessingConflictPolicyV1::noOverwrite))},
                {"fileProcessingMode", std::string(BatchRenameCore::rawValue(FileProcessingModeV1::inPlace))},
                {"sequenceStep", std::int64_t{1}}};
    }

    // The record of a rename of `count` files "f<n>" of the files folder to "new-f<n>".
    OperationBatchManifestV1 renameRecord(const UUID& request, const DigestV1& digest, int count,
                                          AppOperationFamilyV1 family = AppOperationFamilyV1::fileRename) {
        OperationBatchManifestV1 manifest;
        manifest.requestID = request;
        manifest.planDigest = digest.rawValue();
        manifest.family = family;
        manifest.operationSpec = workbenchRenameSpec();
        manifest.createdAtMilliseconds = kRecoveryStartNow - 60'000;
        for (int i = 0; i < count; ++i) {
            manifest.items.push_back({"item-" + std::to_string(i), files + "/f" + std::to_string(i), "new-f" + std::to_string(i), false, {}, std::nullopt});
        }
        records.writeRecord(request, manifest.encode());
        return manifest;
    }
};

TEST_F(RelaunchRecoveryStart, ListsOnlyBatchesCutOffBeforeTheirEndEachOnce) {
    const DigestV1 digest = DigestV1::sha256("plan");
    // Cut off after item-0, with item-1 about to run; a folder journal of the same batch beside it.
    const UUID cutOff = UUID::random();
    renameRecord(cutOff, digest, 4);
    journal(cutOff, digest, {{"item-0", "committed"}, {"item-1", "prepared"}});
    journal(cutOff, DigestV1::sha256("payload"), {{"folder-0-stage", "committed"}}, JournalTerminalStateV1::succeeded);
    journal(cutOff, DigestV1::sha256("payload"), {{"folder-0-stage", "prepared"}});
    // Ran to its end with an item failed: reported by its result, not at a start.
    const UUID finishedPartial = UUID::random();
    renameRecord(finishedPartial, digest, 2);
    journal(finishedPartial, digest, {{"item-0", "committed"}, {"item-1", "failed"}}, JournalTerminalStateV1::partial);
    // Cut off, but the user answered it at an earlier start.
    const UUID answered = UUID::random();
    journal(answered, digest, {{"item-0", "committed"}});
    records.writeAnswer(answered, "accepted");
    // Cut off, and the program kept no record of what it was.
    const UUID unrecorded = UUID::random();
    journal(unrecorded, digest, {{"item-0", "committed"}, {"item-1", "failed"}});

    // Halted at a safe point: stopped before its end, as if cut off.
    const UUID halted = UUID::random();
    renameRecord(halted, digest, 3);
    journal(halted, digest, {{"item-0", "committed"}}, JournalTerminalStateV1::recoveryRequired);

    const RelaunchRecoveryFindingsV1 findings = run();
    EXPECT_FALSE(findings.problem);
    std::map<UUID, UnfinishedBatchV1> byRequest;
    for (const auto& batch : findings.batches) byRequest.emplace(batch.requestID, batch);
    ASSERT_EQ(findings.batches.size(), 3u);
    ASSERT_EQ(byRequest.size(), 3u);
    EXPECT_EQ(byRequest.at(halted).resumeItemIDs, (std::vector<std::string>{"item-1", "item-2"}));

    const UnfinishedBatchV1& recorded = byRequest.at(cutOff);
    EXPECT_EQ(recorded.done, 1);
    EXPECT_EQ(recorded.notStarted, 3); // the one about to run and the two never begun
    EXPECT_EQ(recorded.uncertain, 0);
    EXPECT_EQ(recorded.offer, UnfinishedBatchV1::Offer::resume);
    EXPECT_EQ(recorded.resumeItemIDs, (std::vector<std::string>{"item-1", "item-2", "item-3"}));
    const AppOperationPreviewCommandV1 command = recorded.resumeCommand();
    ASSERT_EQ(command.sources.size(), 3u);
    EXPECT_EQ(command.sources[0].sourceURL, files + "/f1");
    EXPECT_EQ(command.localPreviewNames.at("item-3"), "new-f3");
    EXPECT_TRUE(command.rulePipeline);

    const UnfinishedBatchV1& unknown = byRequest.at(unrecorded);
    EXPECT_EQ(unknown.notStarted, -1);
    EXPECT_EQ(unknown.failed, 1);
    EXPECT_EQ(unknown.offer, UnfinishedBatchV1::Offer::confirm);
}

TEST_F(RelaunchRecoveryStart, AJournalFolderThatCannotBeReadIsNamedAsSuch) {
    fs::create_directories(data);
    std::ofstream(data + "/OperationJournals") << "not a folder";
    const RelaunchRecoveryFindingsV1 findings = run();
    ASSERT_TRUE(findings.problem);
    EXPECT_NE(findings.problem->find("无法读取操作记录文件夹（" + data + "/OperationJournals）"), std::string::npos) << *findings.problem;
    EXPECT_TRUE(findings.batches.empty());
}

TEST_F(RelaunchRecoveryStart, PartialFilesOfAKilledCreationAreRemovedAndTold) {
    const DigestV1 digest = DigestV1::sha256("plan");
    const UUID request = UUID::random();
    OperationBatchManifestV1 manifest;
    manifest.requestID = request;
    manifest.planDigest = digest.rawValue();
    manifest.family = AppOperationFamilyV1::createFiles;
    manifest.items.push_back({"destination", files, "", true, {}, std::nullopt});
    records.writeRecord(request, manifest.encode());
    journal(request, digest, {{"file-1", "committed"}, {"file-2", "prepared"}});
    const std::string partial = ".lqbatchrename-create-" + UUID::random().lowercaseString();
    std::ofstream(files + "/" + partial) << "half a template";
    std::ofstream(files + "/file-1.txt") << "made";
    std::ofstream(files + "/.lqbatchrename-notes") << "the user's own";

    const RelaunchRecoveryFindingsV1 findings = run();
    EXPECT_FALSE(fs::exists(files + "/" + partial));
    EXPECT_TRUE(fs::exists(files + "/file-1.txt"));
    EXPECT_TRUE(fs::exists(files + "/.lqbatchrename-notes"));
    ASSERT_EQ(findings.repairs.size(), 1u);
    EXPECT_EQ(findings.repairs[0], "已删除上次中断的创建在 " + files + " 留下的 1 个未完成文件");
    ASSERT_EQ(findings.batches.size(), 1u);
    EXPECT_EQ(findings.batches[0].offer, UnfinishedBatchV1::Offer::confirm); // creation is not continued
    EXPECT_EQ(findings.batches[0].done, 1);
    EXPECT_EQ(findings.batches[0].notStarted, -1); // the record names the folder, not how many files
    EXPECT_EQ(findings.batches[0].manifest->folder(), files);
}

TEST_F(RelaunchRecoveryStart, AnUndoCutOffIsListedWithWhatItStillHasToTakeBack) {
    // A rename of three files; its undo brought f0 back and was killed before f1. f2 never changed.
    OperationBatchManifestV1 batch = renameRecord(UUID::random(), DigestV1::sha256("plan"), 3);
    batch.items[2].targetName = "f2";
    const UUID undoID = UUID::random();
    const auto undo = RecordingAppOperationRuntimeV1::undoManifest(batch, undoID, kRecoveryStartNow);
    ASSERT_TRUE(undo);
    ASSERT_EQ(undo->items.size(), 2u);
    records.writeRecord(undoID, undo->encode());
    std::ofstream(files + "/f0") << "0";
    std::ofstream(files + "/new-f1") << "1";

    const RelaunchRecoveryFindingsV1 findings = run();
    ASSERT_EQ(findings.batches.size(), 1u);
    const UnfinishedBatchV1& found = findings.batches[0];
    EXPECT_EQ(found.kind, UnfinishedBatchV1::Kind::undo);
    EXPECT_EQ(found.done, 1);
    EXPECT_EQ(found.notStarted, 1);
    EXPECT_EQ(found.offer, UnfinishedBatchV1::Offer::resume);
    const AppOperationPreviewCommandV1 command = found.resumeCommand();
    ASSERT_EQ(command.sources.size(), 1u);
    EXPECT_EQ(command.sources[0].sourceURL, files + "/new-f1");
    EXPECT_EQ(command.localPreviewNames.at("item-1"), "f1");

    // Answered, it is not listed again; the record of a batch whose journal is gone is pruned.
    records.writeAnswer(undoID, "resumed");
    EXPECT_TRUE(run().batches.empty());
    EXPECT_EQ(records.records(), std::vector<UUID>{undoID});
}

TEST_F(RelaunchRecoveryStart, AWholeBatchUndoCutOffIsListedAndFinishedAsAnUndo) {
    // The notice took a finished batch back as a batch of its own, and a crash cut that off after
    // its first item: it is an undo, its counts say what was taken back, and what is left of it
    // runs again as an undo of the same batch.
    const UUID batchID = UUID::random();
    const OperationBatchManifestV1 batch = renameRecord(batchID, DigestV1::sha256("plan"), 3);
    records.writeAnswer(batchID, "resumed");
    const UUID undoRun = UUID::random();
    UnfinishedBatchV1 whole;
    whole.manifest = RecordingAppOperationRuntimeV1::undoManifest(batch, UUID::random(), kRecoveryStartNow);
    ASSERT_TRUE(whole.manifest);
    for (const auto& item : whole.manifest->items) whole.resumeItemIDs.push_back(item.itemID);
    const AppOperationPreviewCommandV1 undoCommand = whole.resumeCommand();
    EXPECT_EQ(undoCommand.takesBack, batchID) << "the whole-batch undo runs as an undo of the batch";

    // What the record store holds for that run, as the recording runtime writes it.
    OperationBatchManifestV1 record = *whole.manifest;
    record.requestID = undoRun;
    record.planDigest = DigestV1::sha256("undo-plan").rawValue();
    records.writeRecord(undoRun, record.encode());
    journal(undoRun, DigestV1::sha256("undo-plan"), {{"item-0", "committed"}});
    std::ofstream(files + "/f0") << "0";
    std::ofstream(files + "/new-f1") << "1";
    std::ofstream(files + "/new-f2") << "2";

    const RelaunchRecoveryFindingsV1 findings = run();
    ASSERT_EQ(findings.batches.size(), 1u);
    const UnfinishedBatchV1& found = findings.batches[0];
    EXPECT_EQ(found.kind, UnfinishedBatchV1::Kind::undo);
    EXPECT_EQ(found.done, 1);
    EXPECT_EQ(found.notStarted, 2);
    ASSERT_EQ(found.offer, UnfinishedBatchV1::Offer::resume);
    const AppOperationPreviewCommandV1 rest = found.resumeCommand();
    EXPECT_EQ(rest.takesBack, batchID);
    ASSERT_EQ(rest.sources.size(), 2u);
    EXPECT_EQ(rest.sources[0].sourceURL, files + "/new-f1");
    EXPECT_EQ(rest.localPreviewNames.at("item-1"), "f1");
}

// An inner runtime whose undo looks at the record store while it runs, then fails.
class RecoveryUndoWatchingRuntime final : public AppOperationRuntimeV1 {
public:
    explicit RecoveryUndoWatchingRuntime(OperationBatchRecordStoreV1& records) : m_records(records) {}
    std::vector<OperationBatchManifestV1> seenDuringUndo;

    AppOperationPreviewProjectionV1 preview(const AppOperationPreviewCommandV1&) override { throw std::logic_error("unused"); }
    BatchRenameCore::ResultEnvelopeV1 execute(const UUID&, const DigestV1&, ProgressCallback) override {
        throw std::logic_error("unused");
    }
    bool cancel(const UUID&) override { return false; }
    AppOperationPreviewProjectionV1 retryFailed(const UUID&) override { throw std::logic_error("unused"); }
    BatchRenameCore::ResultEnvelopeV1 undo(const UUID&) override {
        for (const UUID& id : m_records.records()) {
            if (auto bytes = m_records.readRecord(id)) seenDuringUndo.push_back(OperationBatchManifestV1::decode(*bytes));
        }
        throw std::runtime_error("undo-refused");
    }
    AppOperationPreviewProjectionV1 redo(const UUID&) override { throw std::logic_error("unused"); }

private:
    OperationBatchRecordStoreV1& m_records;
};

TEST_F(RelaunchRecoveryStart, AnUndoIsRecordedWhileItRunsAndTheRecordGoesOnceItAnswers) {
    const UUID batchID = UUID::random();
    const OperationBatchManifestV1 batch = renameRecord(batchID, DigestV1::sha256("plan"), 2);
    EXPECT_EQ(OperationBatchManifestV1::decode(batch.encode()), batch);

    auto inner = std::make_shared<RecoveryUndoWatchingRuntime>(records);
    RecordingAppOperationRuntimeV1 runtime(inner, std::shared_ptr<OperationBatchRecordStoreV1>(&records, [](auto*) {}),
                                           [] { return kRecoveryStartNow; }, calls);
    std::ofstream(files + "/new-f0") << "0";
    std::ofstream(files + "/new-f1") << "1";
    EXPECT_THROW(runtime.undo(batchID), std::runtime_error);
    ASSERT_EQ(inner->seenDuringUndo.size(), 2u); // the batch's record and the undo's own
    const auto undo = std::ranges::find_if(inner->seenDuringUndo, [](const auto& m) { return m.kind == OperationBatchManifestV1::Kind::undo; });
    ASSERT_NE(undo, inner->seenDuringUndo.end());
    EXPECT_EQ(undo->undoOf, batchID);
    ASSERT_EQ(undo->items.size(), 2u);
    EXPECT_EQ(undo->items[1].sourcePath, files + "/new-f1");
    EXPECT_EQ(undo->items[1].targetName, "f1");
    EXPECT_EQ(records.records(), std::vector<UUID>{batchID});
}

TEST_F(RelaunchRecoveryStart, AnUndoOfAChainCutOffIsJudgedByEachFilesIdentityAndLeavesOutWhatNeverMoved) {
    // a → new-a and new-a → new-new-a (a chain: "new-a" is one item's new name and the other's old
    // one); b → new-b failed in the batch, so b never moved.
    const UUID batchID = UUID::random();
    OperationBatchManifestV1 batch = renameRecord(batchID, DigestV1::sha256("plan"), 0);
    batch.items = {{"item-a", files + "/a", "new-a", false, {}, std::nullopt},
                   {"item-new-a", files + "/new-a", "new-new-a", false, {}, std::nullopt},
                   {"item-b", files + "/b", "new-b", false, {}, std::nullopt}};
    records.writeRecord(batchID, batch.encode());
    std::ofstream(files + "/new-a") << "was a";
    std::ofstream(files + "/new-new-a") << "was new-a";
    std::ofstream(files + "/b") << "b";

    // The undo is recorded, and the process dies before it moved anything: its record stays.
    auto inner = std::make_shared<RecoveryUndoWatchingRuntime>(records);
    RecordingAppOperationRuntimeV1 runtime(inner, std::shared_ptr<OperationBatchRecordStoreV1>(&records, [](auto*) {}),
                                           [] { return kRecoveryStartNow; }, calls);
    EXPECT_THROW(runtime.undo(batchID), std::runtime_error);
    const auto undo = std::ranges::find_if(inner->seenDuringUndo, [](const auto& m) { return m.kind == OperationBatchManifestV1::Kind::undo; });
    ASSERT_NE(undo, inner->seenDuringUndo.end());
    records.writeRecord(undo->requestID, undo->encode());

    const auto undoCard = [&] {
        const RelaunchRecoveryFindingsV1 findings = run();
        const auto found = std::ranges::find_if(findings.batches, [](const auto& b) { return b.kind == UnfinishedBatchV1::Kind::undo; });
        EXPECT_NE(found, findings.batches.end());
        return found == findings.batches.end() ? UnfinishedBatchV1{} : *found;
    };
    UnfinishedBatchV1 found = undoCard();
    EXPECT_EQ(found.items.size(), 2u) << "b never moved: nothing of it to take back";
    EXPECT_EQ(found.done, 0);
    EXPECT_EQ(found.notStarted, 2);
    EXPECT_EQ(found.uncertain, 0);
    EXPECT_EQ(found.offer, UnfinishedBatchV1::Offer::resume);

    // Cut off after the first item went back: "new-a" is free now, yet its file is a's.
    fs::rename(files + "/new-a", files + "/a");
    found = undoCard();
    EXPECT_EQ(found.done, 1);
    EXPECT_EQ(found.notStarted, 1);
    EXPECT_EQ(found.uncertain, 0);
    // ... and after the second: both back, "new-a" held by the file that had it first.
    fs::rename(files + "/new-new-a", files + "/new-a");
    found = undoCard();
    EXPECT_EQ(found.done, 2);
    EXPECT_EQ(found.notStarted, 0);
    EXPECT_EQ(found.uncertain, 0);
    // Another file under a's old name (made while a's file still is, so not on its inode) is not
    // a's: that item cannot be told.
    std::ofstream(files + "/other") << "someone else's";
    fs::rename(files + "/other", files + "/a");
    found = undoCard();
    EXPECT_EQ(found.done, 1);
    EXPECT_EQ(found.uncertain, 1);
}

TEST_F(RelaunchRecoveryStart, ATimeEditCutOffAtAnItemIsJudgedByItsTimesOnDiskAndResumed) {
    // Three files set to 2001-09-09 (modification and access), as the workbench asks it: t0 done,
    // the kill fell on t1 (its journal says it was executing), t2 never started.
    constexpr std::int64_t kBatchSeconds = 1'000'000'000;
    const UUID request = UUID::random();
    const DigestV1 digest = DigestV1::sha256("times");
    OperationBatchManifestV1 manifest;
    manifest.requestID = request;
    manifest.planDigest = digest.rawValue();
    manifest.family = AppOperationFamilyV1::attributes;
    manifest.operationSpec = BatchRenameCore::JSONObject{
        {"mutations", BatchRenameCore::JSONArray{
                          BatchRenameCore::JSONObject{{"kind", "modification"}, {"seconds", kBatchSeconds}, {"nanoseconds", std::int64_t{0}}},
                          BatchRenameCore::JSONObject{{"kind", "access"}, {"seconds", kBatchSeconds}, {"nanoseconds", std::int64_t{0}}}}},
        {"precisionNanoseconds", std::int64_t{2'000'000}},
        {"requestedScope", "file"}};
    manifest.createdAtMilliseconds = kRecoveryStartNow - 60'000;
    for (int i = 0; i < 3; ++i) {
        const std::string path = files + "/t" + std::to_string(i);
        std::ofstream(path) << i;
        manifest.items.push_back({"item-" + std::to_string(i), path, "", false, {}, std::nullopt});
    }
    records.writeRecord(request, manifest.encode());
    journal(request, digest, {{"item-0", "committed"}, {"item-1", "executing"}}); // item-2 never reached
    const auto setBatchTimes = [&](int i) {
        const timespec times[2] = {{kBatchSeconds, 0}, {kBatchSeconds, 1'000'000}}; // within the precision
        ASSERT_EQ(::utimensat(AT_FDCWD, (files + "/t" + std::to_string(i)).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    setBatchTimes(0);

    // t1 not yet written: it runs again with t2.
    RelaunchRecoveryFindingsV1 findings = run();
    ASSERT_EQ(findings.batches.size(), 1u);
    EXPECT_EQ(findings.batches[0].uncertain, 0);
    EXPECT_EQ(findings.batches[0].done, 1);
    EXPECT_EQ(findings.batches[0].offer, UnfinishedBatchV1::Offer::resume);
    EXPECT_EQ(findings.batches[0].resumeItemIDs, (std::vector<std::string>{"item-1", "item-2"}));
    const AppOperationPreviewCommandV1 command = findings.batches[0].resumeCommand();
    EXPECT_EQ(command.operationSpec, manifest.operationSpec);
    EXPECT_EQ(command.resumesBatch, request);

    // t1 written before the kill: done.
    setBatchTimes(1);
    findings = run();
    ASSERT_EQ(findings.batches.size(), 1u);
    EXPECT_EQ(findings.batches[0].uncertain, 0);
    EXPECT_EQ(findings.batches[0].done, 2);
    EXPECT_EQ(findings.batches[0].resumeItemIDs, std::vector<std::string>{"item-2"});
}

TEST_F(RelaunchRecoveryStart, AnAttributeUndoCutOffIsJudgedByTheTimesOnDiskAndResumedWithEachItemsOwn) {
    // A time batch over f0, f1, f2 (set to 2023); its undo gave f0 its time back and was killed
    // before f1; f2 is gone since.
    OperationBatchManifestV1 batch = renameRecord(UUID::random(), DigestV1::sha256("plan"), 3, AppOperationFamilyV1::attributes);
    batch.operationSpec = BatchRenameCore::JSONObject{{"requestedScope", "file"}};
    const auto earlier = [](int i) {
        return std::vector<OperationBatchManifestV1::RestoreTime>{{"modification", 1'500'000'000 + i, 7 * i}};
    };
    std::map<std::string, std::vector<OperationBatchManifestV1::RestoreTime>> times{
        {"item-0", earlier(0)}, {"item-1", earlier(1)}, {"item-2", earlier(2)}};
    const UUID undoID = UUID::random();
    const auto undo = RecordingAppOperationRuntimeV1::attributeUndoManifest(batch, undoID, kRecoveryStartNow, times);
    ASSERT_TRUE(undo);
    EXPECT_EQ(OperationBatchManifestV1::decode(undo->encode()), *undo); // the times survive the record
    records.writeRecord(undoID, undo->encode());
    const auto touch = [&](int i, std::int64_t seconds, long nanoseconds) {
        const std::string path = files + "/f" + std::to_string(i);
        std::ofstream(path) << i;
        const timespec values[2] = {{1'400'000'000, 0}, {seconds, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), values, AT_SYMLINK_NOFOLLOW), 0);
    };
    touch(0, 1'500'000'000, 0);
    touch(1, 1'700'000'000, 0);

    RelaunchRecoveryFindingsV1 findings = run();
    ASSERT_EQ(findings.batches.size(), 1u);
    const UnfinishedBatchV1& found = findings.batches[0];
    EXPECT_EQ(found.kind, UnfinishedBatchV1::Kind::undo);
    EXPECT_EQ(found.done, 1);
    EXPECT_EQ(found.notStarted, 1);
    EXPECT_EQ(found.uncertain, 1); // the item that is gone
    EXPECT_EQ(found.offer, UnfinishedBatchV1::Offer::confirm);

    // Once it is back, the undo can be finished: each item gets its own time in one batch.
    touch(2, 1'700'000'000, 0);
    findings = run();
    ASSERT_EQ(findings.batches.size(), 1u);
    EXPECT_EQ(findings.batches[0].offer, UnfinishedBatchV1::Offer::resume);
    EXPECT_EQ(findings.batches[0].resumeItemIDs, (std::vector<std::string>{"item-1", "item-2"}));
    const AppOperationPreviewCommandV1 command = findings.batches[0].resumeCommand();
    EXPECT_EQ(command.family, AppOperationFamilyV1::attributes);
    ASSERT_EQ(command.sources.size(), 2u);
    EXPECT_EQ(command.sources[1].sourceURL, files + "/f2");
    ASSERT_TRUE(command.operationSpec);
    EXPECT_EQ(command.operationSpec->at("requestedScope").asString(), "file");
    const auto& own = command.operationSpec->at("itemMutations").asObject();
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own.at("item-2").asArray()[0].asObject().at("seconds").asInteger(), 1'500'000'002);
    EXPECT_EQ(own.at("item-2").asArray()[0].asObject().at("nanoseconds").asInteger(), 14);
}

} // namespace
} // namespace LQBatchRename
