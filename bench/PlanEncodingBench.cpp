// Encoding and hashing a large plan happens for every preview; these measure it per item.

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/ProtocolJSONCodecV1.h"
#include "Packages/Support/UUID.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace BatchRenameCore;

namespace {

// A rename plan as a planner builds it: names with CJK text, a grant, a parent folder, a size.
BatchPlanV1 makePlan(std::int64_t count) {
    // One grant ID is shared by the whole plan, while plan and item IDs are random on each call:
    // two plans of the same count differ in their bytes, so their digests can't be compared
    // between runs.
    const std::string grantID = UUID::random().uuidString();
    std::vector<BatchPlanItemV1> items;
    items.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        // Integer division puts 100 consecutive items under one parent: items 0 to 99 get
        // "folder-0", item 250 gets "folder-2", and 10'000 items span 100 folders.
        JSONObject fields{
            {"source_name", "IMG_" + n + ".JPG"},
            {"target_name", "2024年春节/家庭照片 第" + n + "张.jpg"},
            {"selection_grant_id", grantID},
            {"parent_id", "folder-" + std::to_string(i / 100)},
            {"byte_count", static_cast<std::int64_t>(1'048'576 + i * 37)},
        };
        // Items 0, 50, 100 and so on carry a warning, 200 of 10'000, so both eligibility values
        // get encoded.
        const auto eligibility = i % 50 == 0 ? PlanItemEligibilityV1::warning : PlanItemEligibilityV1::eligible;
        items.emplace_back(UUID::random().uuidString(), eligibility, std::move(fields));
    }
    // The two digests are fixed 64-character strings, the length of a SHA-256 in hex; nothing is
    // hashed while the plan is built.
    return BatchPlanV1(UUID::random(), DigestV1(std::string(64, 'a')), DigestV1(std::string(64, 'b')),
                       std::move(items));
}

void BM_EncodeAndHashPlan(benchmark::State& state) {
    // Built before the loop, so random IDs and string building stay out of the timing.
    const BatchPlanV1 plan = makePlan(state.range(0));
    for (auto _ : state) {
        const std::string bytes = ProtocolJSONCodecV1::encode(plan);
        DigestV1 digest = DigestV1::sha256(bytes);
        benchmark::DoNotOptimize(digest);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeAndHashPlan)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The same work split in its parts: building the JSON value, writing it, hashing the bytes.
void BM_PlanToJSON(benchmark::State& state) {
    const BatchPlanV1 plan = makePlan(state.range(0));
    for (auto _ : state) {
        // The value dies at the end of each pass, so freeing the tree is timed along with building
        // it.
        JSONValue json = plan.toJSON();
        benchmark::DoNotOptimize(json);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlanToJSON)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_WriteCanonicalJSON(benchmark::State& state) {
    // The tree is made once from a temporary plan; the loop then times only the writing and the
    // output string's allocation.
    const JSONValue json = makePlan(state.range(0)).toJSON();
    for (auto _ : state) {
        std::string bytes = encodeCanonicalJSON(json);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteCanonicalJSON)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_HashPlanBytes(benchmark::State& state) {
    const std::string bytes = ProtocolJSONCodecV1::encode(makePlan(state.range(0)));
    for (auto _ : state) {
        DigestV1 digest = DigestV1::sha256(bytes);
        benchmark::DoNotOptimize(digest);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Hashing cost follows the byte count, so throughput is also reported in bytes per second.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_HashPlanBytes)->Arg(10'000)->Unit(benchmark::kMillisecond);

// Reading a received plan back: parse, then the strict reader (which moves the items' fields).
void BM_DecodePlan(benchmark::State& state) {
    // The input comes from the encoder itself, so each pass parses the same canonical text.
    const std::string bytes = ProtocolJSONCodecV1::encode(makePlan(state.range(0)));
    for (auto _ : state) {
        BatchPlanV1 plan = ProtocolJSONCodecV1::decode<BatchPlanV1>(bytes);
        benchmark::DoNotOptimize(plan);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodePlan)->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace
