// Cost of journalling a batch through the session: three records per item (prepared, executing,
// committed), each checked against the replay rules and handed to an incremental store. The
// per-record time must not grow with the batch: compare the 1k and 10k runs.

#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace BatchRenameCore;

namespace {

// Accepts everything at once; only the session's own work is measured.
class NoOpIncrementalStore final : public OperationJournalIncrementalDurableStore {
public:
    void flush(const OperationJournalV1& journal) override { benchmark::DoNotOptimize(journal.records.size()); }
    void append(const JournalRecordV1& record, const OperationJournalV1& journal) override {
        benchmark::DoNotOptimize(record.sequence);
        benchmark::DoNotOptimize(journal.records.size());
    }
};

void BM_SessionBatch(benchmark::State& state) {
    const auto items = static_cast<std::size_t>(state.range(0));
    std::vector<JournalItemDescriptorV1> descriptors;
    descriptors.reserve(items);
    for (std::size_t i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        descriptors.push_back({"item-" + n, "vol:1", "ino:" + n, "src." + n, "tgt." + n, "final." + n});
    }
    const UUID journalID = *UUID::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    const UUID requestID = *UUID::parse("f0e1d2c3-b4a5-4968-8776-655443322110");
    const DigestV1 planDigest(std::string(64, 'a'));
    auto store = std::make_shared<NoOpIncrementalStore>();

    for (auto _ : state) {
        std::int64_t t = 1'700'000'000'000;
        auto session = OperationJournalSession::begin(journalID, requestID, planDigest, OperationEntrypointV1::gui, t,
                                                      JournalRetentionPolicyV1(86'400'000, 604'800'000), store);
        for (const JournalItemDescriptorV1& d : descriptors) {
            session->prepare(d, ++t);
            const auto auth = session->authorizeSideEffect(d.itemID, ++t);
            session->markCommitted(auth, d.finalTargetReference, ++t);
        }
        benchmark::DoNotOptimize(session->terminalState());
        state.PauseTiming();
        session.reset(); // freeing the journal is not part of the per-record cost
        state.ResumeTiming();
    }
    const auto records = static_cast<double>(items * 3);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items * 3));
    state.counters["records"] = records;
    // Seconds per record (shown with an SI prefix: "5u" is 5 microseconds).
    state.counters["time_per_record"] =
        benchmark::Counter(records, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_SessionBatch)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);
