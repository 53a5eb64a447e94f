// Relaunch inspection over days of use: ten journals of 10,000 items each, with the two recovery
// evidence files the rename adapters write per item, all past their retention.
//
// - BM_InspectionKeepingEverything: the inspector alone, as at every launch when nothing is ever
//   removed: every journal is read and decoded again each time.
// - BM_FirstLaunchAfterExpiry: the composed inspector, which applies the journals' retention first:
//   the one launch that reads and removes them (journals and evidence).
// - BM_LaterLaunch: the launches after it: nothing is left to read.
// - BM_LaunchWithinRetention: what the program does at each start while the ten journals are still
//   kept: a new composition (no memory of earlier passes) applies retention and inspects, through
//   the relaunch inspector the start calls.
// - BM_RetentionPassOverKeptJournals: the pass a batch start makes when the ten journals are still
//   within their retention and were read once already (file stamps only).

#include "RuntimeBenchSupport.h"

#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/Operation/FoundationOperationJournalStoreV1.h"
#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceStoreV1.h"
#include "Infrastructure/Operation/FoundationOperationRelaunchEvidenceReaderV1.h"
#include "Infrastructure/Operation/FoundationOperationRelaunchRecoveryInspectorV1.h"
#include "Infrastructure/Operation/FoundationOperationRetentionV1.h"
#include "Infrastructure/Operation/FoundationRelaunchEvidenceRecordV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"
#include "Packages/Support/FileSystemCalling.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

using namespace BatchRenameCore;
using namespace LQBatchRename;
using namespace LQBatchRename::Infrastructure;

namespace {

constexpr int kJournals = 10;
constexpr int kItems = 10'000;
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kStart = 1'700'000'000'000;

class MemoryStore final : public OperationJournalIncrementalDurableStore {
public:
    void flush(const OperationJournalV1&) override {}
    void append(const JournalRecordV1&, const OperationJournalV1&) override {}
};

void writePlain(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::write(fd, bytes.data(), bytes.size());
    ::close(fd);
}

// Ten finished journals (the last one finished at `kStart`) and their evidence, written straight
// to the two folders below `data` (no syncs: only the reading side is measured).
void writeDaysOfUse(const std::string& data, JournalTerminalStateV1 terminal) {
    ::mkdir(data.c_str(), 0700);
    FoundationOperationJournalStoreV1 journals(data + "/" + AppOperationCompositionV1::journalFolderName, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    const std::string evidence = data + "/" + AppOperationCompositionV1::evidenceFolderName;
    ::mkdir(evidence.c_str(), 0700);
    const auto memory = std::make_shared<MemoryStore>();
    for (int j = 0; j < kJournals; ++j) {
        std::int64_t t = kStart - (kJournals - j) * 4 * kItems;
        auto session = OperationJournalSession::begin(UUID::random(), UUID::random(), DigestV1(std::string(64, 'a')),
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
            identity.resource = StableIdentityToken::hashing(id);
            identity.kind = FileObjectKind::file;
            const std::string bytes =
                FoundationRelaunchEvidenceRecordV1::make(id, source, final, "/work/" + id, "/work/" + id + "-x", identity,
                                                         DigestV1::sha256(id), true, false)
                    .encoded();
            for (const std::string& reference : {source, final})
                writePlain(evidence + "/" + FoundationOperationRecoveryEvidenceStoreV1::fileName(reference), bytes);
            session->markCommitted(authorization, "done-" + id, ++t);
        }
        session->finish(terminal, j == kJournals - 1 ? kStart : ++t);
        journals.writeFullSnapshot(session->snapshot());
    }
    ::sync(); // as after days of use: nothing of it is still waiting to be written
}

std::int64_t expiredNow(JournalTerminalStateV1 terminal) {
    return kStart + (terminal == JournalTerminalStateV1::succeeded ? 25 * kHour : 8 * 24 * kHour);
}

std::shared_ptr<AppOperationRelaunchRecoveryInspectingV1> composedInspector(const std::string& data, std::int64_t now) {
    AppOperationCompositionOptionsV1 options;
    options.dataDirectory = data;
    options.mainExecutor = std::make_shared<LQBench::DiscardingMainExecutor>();
    options.wallClockMilliseconds = [now] { return now; };
    return AppOperationCompositionV1::make(options).relaunchRecoveryInspector();
}

void BM_InspectionKeepingEverything(benchmark::State& state) {
    const auto terminal = static_cast<JournalTerminalStateV1>(state.range(0));
    LQBench::ScratchFolder scratch;
    const std::string data = scratch.path() + "/data";
    writeDaysOfUse(data, terminal);
    FoundationOperationJournalStoreV1 journals(data + "/" + AppOperationCompositionV1::journalFolderName, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    FoundationOperationRecoveryEvidenceStoreV1 evidence(data + "/" + AppOperationCompositionV1::evidenceFolderName,
                                                        LinuxFileSystemCalls::shared());
    LinuxFileIdentityReader identities;
    FoundationOperationRelaunchEvidenceReaderV1 reader(evidence, identities, LinuxFileSystemCalls::shared());
    FoundationOperationRelaunchRecoveryInspectorV1 inspector(journals, reader, expiredNow(terminal));
    for (auto _ : state) benchmark::DoNotOptimize(inspector.inspect());
}

void BM_FirstLaunchAfterExpiry(benchmark::State& state) {
    const auto terminal = static_cast<JournalTerminalStateV1>(state.range(0));
    std::unique_ptr<LQBench::ScratchFolder> scratch; // made and removed while the timer is paused
    for (auto _ : state) {
        state.PauseTiming();
        scratch.reset();
        scratch = std::make_unique<LQBench::ScratchFolder>();
        const std::string data = scratch->path() + "/data";
        writeDaysOfUse(data, terminal);
        const auto inspector = composedInspector(data, expiredNow(terminal));
        state.ResumeTiming();
        benchmark::DoNotOptimize(inspector->inspectAtLaunch());
    }
}

void BM_LaterLaunch(benchmark::State& state) {
    const auto terminal = static_cast<JournalTerminalStateV1>(state.range(0));
    LQBench::ScratchFolder scratch;
    const std::string data = scratch.path() + "/data";
    writeDaysOfUse(data, terminal);
    composedInspector(data, expiredNow(terminal))->inspectAtLaunch();
    const auto inspector = composedInspector(data, expiredNow(terminal));
    for (auto _ : state) benchmark::DoNotOptimize(inspector->inspectAtLaunch());
}

void BM_LaunchWithinRetention(benchmark::State& state) {
    const auto terminal = static_cast<JournalTerminalStateV1>(state.range(0));
    LQBench::ScratchFolder scratch;
    const std::string data = scratch.path() + "/data";
    writeDaysOfUse(data, terminal);
    for (auto _ : state) benchmark::DoNotOptimize(composedInspector(data, kStart + kHour)->inspectAtLaunch());
}

void BM_RetentionPassOverKeptJournals(benchmark::State& state) {
    LQBench::ScratchFolder scratch;
    const std::string data = scratch.path() + "/data";
    writeDaysOfUse(data, JournalTerminalStateV1::succeeded);
    FoundationOperationJournalStoreV1 journals(data + "/" + AppOperationCompositionV1::journalFolderName, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    FoundationOperationRecoveryEvidenceStoreV1 evidence(data + "/" + AppOperationCompositionV1::evidenceFolderName,
                                                        LinuxFileSystemCalls::shared());
    applyOperationRetention(journals, &evidence, kStart + kHour); // the first pass reads each journal once
    for (auto _ : state) benchmark::DoNotOptimize(applyOperationRetention(journals, &evidence, kStart + kHour));
}

} // namespace

BENCHMARK(BM_InspectionKeepingEverything)
    ->Arg(static_cast<int>(JournalTerminalStateV1::succeeded))
    ->Arg(static_cast<int>(JournalTerminalStateV1::partial))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_FirstLaunchAfterExpiry)
    ->Arg(static_cast<int>(JournalTerminalStateV1::succeeded))
    ->Arg(static_cast<int>(JournalTerminalStateV1::partial))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_LaterLaunch)->Arg(static_cast<int>(JournalTerminalStateV1::succeeded))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaunchWithinRetention)
    ->Arg(static_cast<int>(JournalTerminalStateV1::succeeded))
    ->Arg(static_cast<int>(JournalTerminalStateV1::failed))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_RetentionPassOverKeptJournals)->Unit(benchmark::kMillisecond);
