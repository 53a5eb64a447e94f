// The start's look at the data folder after days of heavy use: 50 batches of 10,000 renamed items
// each, all finished within their retention, on the real disk (below /var/tmp, not a tmpfs).
//
// The folder is built as the program leaves it: before each batch the retention pass the program
// makes when a batch starts (by age, and by size with the default bound), then the batch's journal
// (every item prepared, executing and committed), the two evidence files per item the rename
// adapters write before an item's effect and the batch's record of its 10,000 items, and, once the
// journal has finished, the release of its items' evidence that the program makes at the finish.
// Only syncs are left out (the reading side is measured).
//
// - BM_StartInspection/50: a new composition (a new launch: nothing is remembered) runs the start's
//   inspection, AppOperationCompositionV1::inspectAtStart(), as the program does at each start.
//   Counters: the files and bytes the data folder holds before the inspection, and the longest
//   release of one batch's evidence at its finish.
//   Goal: under 1 s.

#include "RuntimeBenchSupport.h"

#include "App/Operation/Runtime/OperationBatchManifestV1.h"
#include "App/Operation/Runtime/RelaunchRecoveryStartV1.h"
#include "Infrastructure/Operation/FoundationOperationJournalStoreV1.h"
#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceStoreV1.h"
#include "Infrastructure/Operation/FoundationOperationRetentionV1.h"
#include "Infrastructure/Operation/FoundationRelaunchEvidenceRecordV1.h"
#include "Infrastructure/Operation/OperationBatchRecordStoreV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"
#include "Packages/Support/FileSystemCalling.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

using namespace BatchRenameCore;
using namespace LQBatchRename;
using namespace LQBatchRename::Infrastructure;

namespace {

constexpr int kItems = 10'000;
constexpr std::int64_t kStart = 1'700'000'000'000;
constexpr std::int64_t kMinute = 60'000;

class StartInspectionMemoryStore final : public OperationJournalIncrementalDurableStore {
public:
    void flush(const OperationJournalV1&) override {}
    void append(const JournalRecordV1&, const OperationJournalV1&) override {}
};

void startInspectionWritePlain(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::write(fd, bytes.data(), bytes.size());
    ::close(fd);
}

struct FolderSize {
    std::int64_t files = 0;
    std::int64_t bytes = 0; // allocated on disk
    std::int64_t journalBytes = 0;
    std::int64_t journals = 0;
    std::int64_t evidenceFiles = 0;
    std::int64_t records = 0;
};

FolderSize startInspectionFolderSize(const std::string& folder) {
    FolderSize size;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        ++size.files;
        size.bytes += static_cast<std::int64_t>(st.st_blocks) * 512;
        const std::string name = it->path().filename().string();
        if (name.ends_with(".journal")) {
            ++size.journals;
            size.journalBytes += static_cast<std::int64_t>(st.st_size);
        }
        if (name.ends_with(".evidence")) ++size.evidenceFiles;
        if (name.ends_with(".batch")) ++size.records;
    }
    return size;
}

// `batches` batches of kItems renamed items, one every ten minutes, the last finishing at about
// `kStart`, as the program leaves them in `data`. Returns the longest release of one batch's
// evidence at its finish, in milliseconds.
double buildDataFolder(const std::string& data, int batches) {
    double longestRelease = 0;
    std::filesystem::create_directories(data);
    FileSystemCalling& calls = LinuxFileSystemCalls::shared();
    FoundationOperationJournalStoreV1 journals(data + "/" + AppOperationCompositionV1::journalFolderName, calls);
    FoundationOperationRecoveryEvidenceStoreV1 evidence(data + "/" + AppOperationCompositionV1::evidenceFolderName, calls);
    OperationBatchRecordStoreV1 records(data + "/" + AppOperationCompositionV1::batchRecordFolderName, calls);
    std::filesystem::create_directories(evidence.directory());
    const auto memory = std::make_shared<StartInspectionMemoryStore>();
    for (int b = 0; b < batches; ++b) {
        std::int64_t t = kStart - (batches - b) * 10 * kMinute;
        // As a batch starts: the retention pass, before its journal's first snapshot.
        applyOperationRetention(journals, &evidence, t, &records);

        const UUID request = UUID::random();
        OperationBatchManifestV1 manifest;
        manifest.requestID = request;
        manifest.planDigest = std::string(64, 'a');
        manifest.createdAtMilliseconds = t;
        const std::string folder = "/home/user/Pictures/holiday-" + std::to_string(b);
        for (int i = 0; i < kItems; ++i)
            manifest.items.push_back({"item-" + std::to_string(i), folder + "/IMG_" + std::to_string(10'000 + i) + ".jpg",
                                      "holiday-" + std::to_string(i) + ".jpg", false});
        records.writeRecord(request, manifest.encode());

        auto session = OperationJournalSession::begin(UUID::random(), request, DigestV1(std::string(64, 'a')),
                                                      OperationEntrypointV1::gui, t,
                                                      JournalRetentionPolicyV1(AppOperationCompositionV1::terminalRetentionMilliseconds,
                                                                               AppOperationCompositionV1::recoveryRetentionMilliseconds),
                                                      memory);
        for (int i = 0; i < kItems; ++i) {
            const std::string id = "item-" + std::to_string(i);
            const std::string source = "source:" + UUID::random().lowercaseString();
            const std::string final = "final:" + UUID::random().lowercaseString();
            session->prepare({id, "vol:1", "ino:" + id, source, "target:" + id, final}, ++t);
            const auto authorization = session->authorizeSideEffect(id, ++t);
            StableFileIdentity identity;
            identity.volume = StableIdentityToken::hashing("volume");
            identity.resource = StableIdentityToken::hashing(id + std::to_string(b));
            identity.kind = FileObjectKind::file;
            const std::string bytes =
                FoundationRelaunchEvidenceRecordV1::make(id, source, final, manifest.items[i].sourcePath,
                                                         folder + "/" + manifest.items[i].targetName, identity,
                                                         DigestV1::sha256(id), true, false)
                    .encoded();
            for (const std::string& reference : {source, final})
                startInspectionWritePlain(evidence.directory() + "/" + FoundationOperationRecoveryEvidenceStoreV1::fileName(reference),
                                          bytes);
            session->markCommitted(authorization, "done-" + id, ++t);
        }
        session->finish(JournalTerminalStateV1::succeeded, ++t);
        journals.writeFullSnapshot(session->snapshot());
        // As the journal finishes: its items' evidence goes (on the releaser's thread in the
        // program; here on this one, timed).
        const auto releaseStarted = std::chrono::steady_clock::now();
        releaseFinishedJournalEvidence(evidence, session->snapshot());
        longestRelease = std::max(longestRelease, std::chrono::duration<double, std::milli>(
                                                      std::chrono::steady_clock::now() - releaseStarted)
                                                      .count());
    }
    ::sync(); // as after days of use: nothing of it is still waiting to be written
    return longestRelease;
}

void BM_StartInspection(benchmark::State& state) {
    LQBench::ScratchFolder scratch; // below /var/tmp: the real disk
    const std::string data = scratch.path() + "/data";
    const double longestRelease = buildDataFolder(data, static_cast<int>(state.range(0)));
    const FolderSize size = startInspectionFolderSize(data);
    for (auto _ : state) {
        AppOperationCompositionOptionsV1 options;
        options.dataDirectory = data;
        options.mainExecutor = std::make_shared<LQBench::DiscardingMainExecutor>();
        options.wallClockMilliseconds = [] { return kStart + kMinute; };
        const AppOperationCompositionV1 composition = AppOperationCompositionV1::make(options);
        benchmark::DoNotOptimize(composition.inspectAtStart());
    }
    state.counters["data_files"] = static_cast<double>(size.files);
    state.counters["data_mb"] = static_cast<double>(size.bytes) / (1024.0 * 1024.0);
    state.counters["journals"] = static_cast<double>(size.journals);
    state.counters["journal_mb"] = static_cast<double>(size.journalBytes) / (1024.0 * 1024.0);
    state.counters["evidence_files"] = static_cast<double>(size.evidenceFiles);
    state.counters["batch_records"] = static_cast<double>(size.records);
    // The release of one batch's evidence once its journal finishes (off the batch's thread).
    state.counters["release_per_batch_ms"] = longestRelease;
}

} // namespace

BENCHMARK(BM_StartInspection)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3);
