// An in-place rename batch of N real files through the composed runtime (real journal and
// evidence stores), against the floor: bare system calls doing per item only the durable writes
// the design requires (three journal lines appended and fdatasync'd; two evidence files each
// written to a temporary file, fsync'd and renamed, then one fsync of the folder; one renameat2).
// Both run in a fresh folder under /var/tmp (a disk, not tmpfs); setup and cleanup are not timed.

#include "App/Operation/AppOperationCompositionV1.h"
#include "App/Operation/MainExecutor.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace LQBatchRename;

class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/var/tmp/lq-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
        m_path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

void writeWhole(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
        throw std::runtime_error("write " + path);
    ::close(fd);
}

std::vector<std::string> makeFiles(const std::string& folder, std::int64_t count) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        names.push_back("file-" + std::to_string(i) + ".txt");
        writeWhole(folder + "/" + names.back(), "content " + std::to_string(i));
    }
    return names;
}

// Queues progress tasks and never runs them: nothing in the benchmark waits on the main thread.
class DiscardingMainExecutor final : public MainExecutor {
public:
    void post(Task task) override {
        std::scoped_lock lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }

private:
    std::mutex m_mutex;
    std::vector<Task> m_tasks;
};

void BM_RuntimeRenameInPlace(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    // Held outside the loop so that tearing them down (and removing N files) is not timed.
    std::optional<AppOperationCompositionV1> composition;
    std::optional<ScratchFolder> scratch;
    for (auto _ : state) {
        state.PauseTiming();
        composition.reset();
        scratch.reset();
        scratch.emplace();
        const std::string work = scratch->path() + "/work";
        const auto names = makeFiles(work, count);
        AppOperationCompositionOptionsV1 options;
        options.dataDirectory = scratch->path() + "/data";
        options.stateDirectory = scratch->path() + "/state";
        options.mainExecutor = std::make_shared<DiscardingMainExecutor>();
        composition.emplace(AppOperationCompositionV1::make(options));

        AppOperationPreviewCommandV1 command;
        command.family = AppOperationFamilyV1::fileRename;
        command.rulePipeline = BatchRenameCore::RenameRulePipeline{};
        command.rulePipeline->baseName.edit = BatchRenameCore::NameEdit::insert("-x", BatchRenameCore::RulePosition::end());
        for (const auto& name : names) command.sources.push_back({name, work + "/" + name, false});
        const auto projection = composition->runtime()->preview(command);
        state.ResumeTiming();

        const auto result = composition->runtime()->execute(projection.request.requestID(), projection.plan.planDigest(), {});

        state.PauseTiming();
        if (result.state() != BatchRenameCore::ResultEnvelopeStateV1::succeeded) state.SkipWithError("batch did not succeed");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_DurabilityFloor(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    // About the sizes the journal store and evidence store write per item.
    const std::string journalLine(400, 'j');
    const std::string evidence(600, 'e');
    std::optional<ScratchFolder> scratch;
    for (auto _ : state) {
        state.PauseTiming();
        scratch.reset();
        scratch.emplace();
        const std::string work = scratch->path() + "/work";
        const auto names = makeFiles(work, count);
        const std::string journals = scratch->path() + "/journals";
        const std::string evidenceFolder = scratch->path() + "/evidence";
        std::filesystem::create_directories(journals);
        std::filesystem::create_directories(evidenceFolder);
        state.ResumeTiming();

        const int log = ::open((journals + "/batch.journal.records").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const int evidenceDir = ::open(evidenceFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int workDir = ::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool ok = log >= 0 && evidenceDir >= 0 && workDir >= 0;
        for (std::int64_t i = 0; ok && i < count; ++i) {
            const std::string& name = names[static_cast<std::size_t>(i)];
            const auto appendLine = [&] {
                return ::write(log, journalLine.data(), journalLine.size()) == static_cast<ssize_t>(journalLine.size()) &&
                       ::fdatasync(log) == 0;
            };
            ok = appendLine(); // intent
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
            ok = ok && appendLine(); // effect started
            ok = ok && ::renameat2(workDir, name.c_str(), workDir, ("renamed-" + name).c_str(), RENAME_NOREPLACE) == 0;
            ok = ok && appendLine(); // committed
        }
        if (log >= 0) ::close(log);
        if (evidenceDir >= 0) ::close(evidenceDir);
        if (workDir >= 0) ::close(workDir);

        state.PauseTiming();
        if (!ok) state.SkipWithError("a floor system call failed");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(BM_RuntimeRenameInPlace)->Arg(1000)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DurabilityFloor)->Arg(1000)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
