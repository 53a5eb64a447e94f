// Batch creation.
//
// BM_RuntimeCreateEmptyFiles: N empty files created through the composed runtime (real journal
// store), against BM_CreationDurabilityFloor: bare system calls doing per item only the durable
// writes the design requires (three journal lines appended and fdatasync'd; a temporary file
// opened O_EXCL, fsync'd and published with renameat2(RENAME_NOREPLACE); one fsync of the
// folder). Both run in a fresh folder under /var/tmp (a disk, not tmpfs); the preview, setup and
// cleanup are not timed.
//
// BM_CreationPreviewIdenticalImportedNames: one creation preview of N imported names that are all
// the same, under automatic rename, into an empty folder (the operation planner: listing, pure
// planning, projection and sealing). BM_CreationPlannerIdenticalNames: the pure planner alone.
//
// BM_RuntimeCreateStalePlan: N files of one imported name previewed under automatic rename into
// an empty folder; before the run, every planned name is taken (the plan went stale), so each
// item looks for the next free numbered name at run time. Diagnostics are written to file.

#include "RuntimeBenchSupport.h"

#include "App/Operation/Creation/CreationOperationPlannerV1.h"
#include "App/Operation/Creation/CreationPreparedPlanStoreV1.h"
#include "App/Operation/Creation/FoundationCreationEffectV1.h"
#include "Features/Creation/CreationPlannerV1.h"
#include "Infrastructure/FileAccess/FileAccessCoordinator.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace LQBatchRename;
using namespace LQBench;

void BM_RuntimeCreateEmptyFiles(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    RuntimeBatch batch;
    for (auto _ : state) {
        state.PauseTiming();
        batch.freshFolder();
        const std::string work = batch.path() + "/work";
        std::filesystem::create_directories(work);
        batch.compose(RuntimeBatch::Diagnostics::toFile);

        AppOperationPreviewCommandV1 command;
        command.family = AppOperationFamilyV1::createFiles;
        command.sources.push_back({"destination", work, true});
        command.operationSpec = BatchRenameCore::JSONObject{
            {"count", count}, {"namingPattern", "file-{序号}.txt"}, {"sequenceWidth", std::int64_t{5}}};
        const auto projection = batch.runtime().preview(command);
        state.ResumeTiming();

        batch.execute(state, projection);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_CreationDurabilityFloor(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    std::optional<ScratchFolder> scratch;
    for (auto _ : state) {
        state.PauseTiming();
        scratch.reset();
        scratch.emplace();
        const std::string work = scratch->path() + "/work";
        const std::string journals = scratch->path() + "/journals";
        std::filesystem::create_directories(work);
        std::filesystem::create_directories(journals);
        state.ResumeTiming();

        FloorJournal journal(journals + "/batch.journal.records");
        const int workDir = ::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool ok = journal.isOpen() && workDir >= 0;
        for (std::int64_t i = 0; ok && i < count; ++i) {
            const std::string name = "file-" + std::to_string(i) + ".txt";
            const std::string temporary = ".tmp-" + std::to_string(i);
            ok = journal.append() && journal.append(); // intent, effect started
            const int fd = ::openat(workDir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            ok = ok && fd >= 0 && ::fsync(fd) == 0;
            ok = ok && ::renameat2(workDir, temporary.c_str(), workDir, name.c_str(), RENAME_NOREPLACE) == 0;
            if (fd >= 0) ::close(fd);
            ok = ok && ::fsync(workDir) == 0;
            ok = ok && journal.append(); // committed
        }
        journal.close();
        if (workDir >= 0) ::close(workDir);

        failUnless(state, ok, "a floor system call failed");
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BatchRenameCore::JSONArray identicalNames(std::int64_t count) {
    BatchRenameCore::JSONArray names;
    for (std::int64_t i = 0; i < count; ++i) names.emplace_back("报告.docx");
    return names;
}

void BM_CreationPreviewIdenticalImportedNames(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    ScratchFolder scratch;
    const auto diagnostics = BatchRenameCore::RenameDiagnosticsV1::disabled();
    auto store = std::make_shared<CreationPreparedPlanStoreV1>();
    Infrastructure::FileSystemCalling& calls = Infrastructure::LinuxFileSystemCalls::shared();
    CreationOperationPlannerV1 planner(store, std::make_shared<FoundationCreationEffectV1>(diagnostics, calls), diagnostics,
                                       Infrastructure::FileAccessCoordinator::linuxAdapters(diagnostics),
                                       CreationOperationPlannerV1::Environment::standard(calls));
    AppOperationPreviewCommandV1 command;
    command.family = AppOperationFamilyV1::createFiles;
    command.sources.push_back({"destination", scratch.path(), true});
    command.operationSpec = BatchRenameCore::JSONObject{
        {"kind", "docx"}, {"conflictPolicy", "automatic-rename"}, {"importedNames", identicalNames(count)}};
    const auto requestID = BatchRenameCore::UUID::random();
    for (auto _ : state) {
        const auto projection = planner.makePreview(command, requestID);
        if (projection.previewNamesByItemID.at("item-" + std::to_string(count)) !=
            "报告(" + std::to_string(count - 1) + ").docx")
            state.SkipWithError("unexpected name");
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_CreationPlannerIdenticalNames(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    CreationBatchRequestV1 request;
    request.requestID = "request";
    for (std::int64_t i = 1; i <= count; ++i) {
        request.items.push_back(
            {"item-" + std::to_string(i), "grant", "报告.docx", CreationOutputKindV1::wordDocument, std::nullopt, std::nullopt});
    }
    const std::vector<CreationTargetSnapshotV1> snapshots{{"grant", {}, CreationPlannerV1::comparisonKeyFunction(false)}};
    const CreationPlannerV1 planner;
    for (auto _ : state) {
        benchmark::DoNotOptimize(planner.makePlan(request, snapshots, CreationWritePolicyV1::automaticRename));
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_RuntimeCreateStalePlan(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    RuntimeBatch batch;
    for (auto _ : state) {
        state.PauseTiming();
        batch.freshFolder();
        const std::string work = batch.path() + "/work";
        std::filesystem::create_directories(work);
        batch.compose(RuntimeBatch::Diagnostics::toFile);

        AppOperationPreviewCommandV1 command;
        command.family = AppOperationFamilyV1::createFiles;
        command.sources.push_back({"destination", work, true});
        BatchRenameCore::JSONArray names;
        for (std::int64_t i = 0; i < count; ++i) names.emplace_back("note.txt");
        command.operationSpec = BatchRenameCore::JSONObject{
            {"kind", "txt"}, {"conflictPolicy", "automatic-rename"}, {"importedNames", names}};
        const auto projection = batch.runtime().preview(command);
        // Someone else takes every planned name before the run.
        bool taken = true;
        for (std::int64_t i = 0; i < count; ++i) {
            const std::string name = i == 0 ? "note.txt" : "note(" + std::to_string(i) + ").txt";
            const int fd = ::open((work + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            taken = taken && fd >= 0;
            if (fd >= 0) ::close(fd);
        }
        if (!taken) state.SkipWithError("the planned names could not be taken");
        state.ResumeTiming();

        batch.execute(state, projection);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(BM_RuntimeCreateEmptyFiles)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreationDurabilityFloor)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreationPreviewIdenticalImportedNames)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreationPlannerIdenticalNames)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuntimeCreateStalePlan)->Arg(1000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
