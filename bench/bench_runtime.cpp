// An in-place rename batch of N real files through the composed runtime (real journal and
// evidence stores), against the floor: bare system calls doing per item only the durable writes
// the design requires (three journal lines appended and fdatasync'd; two evidence files each
// written to a temporary file, fsync'd and renamed, then one fsync of the folder; one renameat2).
// Both run in a fresh folder under /var/tmp (a disk, not tmpfs); setup and cleanup are not timed.

#include "RuntimeBenchSupport.h"

#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

using namespace LQBatchRename;
using namespace LQBench;

void BM_RuntimeRenameInPlace(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    // Held outside the loop so that tearing it down (and removing N files) is not timed.
    RuntimeBatch batch;
    for (auto _ : state) {
        state.PauseTiming();
        batch.freshFolder();
        const std::string work = batch.path() + "/work";
        const auto names = makeFiles(work, count, FileContent::numbered);
        batch.compose(RuntimeBatch::Diagnostics::toFile);

        AppOperationPreviewCommandV1 command;
        command.family = AppOperationFamilyV1::fileRename;
        command.rulePipeline = BatchRenameCore::RenameRulePipeline{};
        command.rulePipeline->baseName.edit = BatchRenameCore::NameEdit::insert("-x", BatchRenameCore::RulePosition::end());
        for (const auto& name : names) command.sources.push_back({name, work + "/" + name, false});
        const auto projection = batch.runtime().preview(command);
        state.ResumeTiming();

        batch.execute(state, projection);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_DurabilityFloor(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    const std::string evidence(600, 'e'); // about what the evidence store writes per file
    std::optional<ScratchFolder> scratch;
    for (auto _ : state) {
        state.PauseTiming();
        scratch.reset();
        scratch.emplace();
        const std::string work = scratch->path() + "/work";
        const auto names = makeFiles(work, count, FileContent::numbered);
        const std::string journals = scratch->path() + "/journals";
        const std::string evidenceFolder = scratch->path() + "/evidence";
        std::filesystem::create_directories(journals);
        std::filesystem::create_directories(evidenceFolder);
        state.ResumeTiming();

        FloorJournal journal(journals + "/batch.journal.records");
        const int evidenceDir = ::open(evidenceFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int workDir = ::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool ok = journal.isOpen() && evidenceDir >= 0 && workDir >= 0;
        for (std::int64_t i = 0; ok && i < count; ++i) {
            const std::string& name = names[static_cast<std::size_t>(i)];
            ok = journal.append(); // intent
            for (const char* reference : {"source-", "final-"}) {
                const std::string finalName = reference + std::to_string(i) + ".evidence";
                const std::string temporary = "." + finalName + ".tmp";
                const int fd = ::openat(evidenceDir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                ok = ok && fd >= 0 &&
                     ::write(fd, evidence.data(), evidence.size()) == static_cast<ssize_t>(evidence.size()) &&
                     ::fsync(fd) == 0;
                if (fd >= 0) ::close(fd);
                ok = ok && ::renameat(evidenceDir, temporary.c_str(), evidenceDir, finalName.c_str()) == 0;
            }
            ok = ok && ::fsync(evidenceDir) == 0;
            ok = ok && journal.append(); // effect started
            ok = ok && ::renameat2(workDir, name.c_str(), workDir, ("renamed-" + name).c_str(), RENAME_NOREPLACE) == 0;
            ok = ok && journal.append(); // committed
        }
        journal.close();
        if (evidenceDir >= 0) ::close(evidenceDir);
        if (workDir >= 0) ::close(workDir);

        failUnless(state, ok, "a floor system call failed");
    }
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(BM_RuntimeRenameInPlace)->Arg(1000)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DurabilityFloor)->Arg(1000)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
