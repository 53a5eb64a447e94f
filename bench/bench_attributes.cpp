// An attribute batch of N real files through the composed runtime (real journal store, statx
// readings, utimensat writes, read-back verification), against the floor: bare system calls doing
// per item only what the design requires to be durable and effective (three journal lines appended
// and fdatasync'd, one utimensat per requested timestamp). Both run in a fresh folder under
// /var/tmp (a disk, not tmpfs); setup and cleanup are not timed. The preview (grants, readings,
// plan digest) is timed separately.

#include "App/Operation/AppOperationCompositionV1.h"
#include "App/Operation/MainExecutor.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace LQBatchRename;
using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

constexpr std::int64_t kModificationSeconds = 1'700'000'000;
constexpr std::int64_t kAccessSeconds = 1'650'000'000;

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

std::vector<std::string> makeFiles(const std::string& folder, std::int64_t count) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        names.push_back("file-" + std::to_string(i) + ".txt");
        const int fd = ::open((folder + "/" + names.back()).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("create");
        ::close(fd);
    }
    return names;
}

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

JSONValue mutation(const char* kind, std::int64_t seconds) {
    return JSONObject{{"kind", JSONValue(kind)}, {"seconds", JSONValue(seconds)}, {"nanoseconds", JSONValue(123'456'789)}};
}

AppOperationPreviewCommandV1 command(const std::string& work, const std::vector<std::string>& names) {
    AppOperationPreviewCommandV1 c;
    c.family = AppOperationFamilyV1::attributes;
    for (const auto& name : names) c.sources.push_back({name, work + "/" + name, false});
    c.operationSpec = JSONObject{{"mutations", JSONValue(JSONArray{mutation("modification", kModificationSeconds),
                                                                   mutation("access", kAccessSeconds)})},
                                 {"precisionNanoseconds", JSONValue(2'000'000)},
                                 {"requestedScope", JSONValue("file")}};
    return c;
}

struct Batch {
    std::unique_ptr<ScratchFolder> scratch;
    std::optional<AppOperationCompositionV1> composition;
    std::string work;
    std::vector<std::string> names;

    void prepare(std::int64_t count) {
        composition.reset();
        scratch.reset();
        scratch = std::make_unique<ScratchFolder>();
        work = scratch->path() + "/work";
        names = makeFiles(work, count);
        AppOperationCompositionOptionsV1 options;
        options.dataDirectory = scratch->path() + "/data";
        options.mainExecutor = std::make_shared<DiscardingMainExecutor>();
        composition.emplace(AppOperationCompositionV1::make(options));
    }
};

void BM_RuntimeAttributePreview(benchmark::State& state) {
    Batch batch;
    for (auto _ : state) {
        state.PauseTiming();
        batch.prepare(state.range(0));
        const auto c = command(batch.work, batch.names);
        state.ResumeTiming();
        benchmark::DoNotOptimize(batch.composition->runtime()->preview(c));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RuntimeAttributeExecute(benchmark::State& state) {
    Batch batch;
    for (auto _ : state) {
        state.PauseTiming();
        batch.prepare(state.range(0));
        const auto projection = batch.composition->runtime()->preview(command(batch.work, batch.names));
        state.ResumeTiming();

        const auto result =
            batch.composition->runtime()->execute(projection.request.requestID(), projection.plan.planDigest(), {});

        state.PauseTiming();
        if (result.state() != BatchRenameCore::ResultEnvelopeStateV1::succeeded) state.SkipWithError("batch did not succeed");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AttributeDurabilityFloor(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    const std::string journalLine(400, 'j');
    std::unique_ptr<ScratchFolder> scratch;
    for (auto _ : state) {
        state.PauseTiming();
        scratch.reset();
        scratch = std::make_unique<ScratchFolder>();
        const std::string work = scratch->path() + "/work";
        const auto names = makeFiles(work, count);
        std::filesystem::create_directories(scratch->path() + "/journals");
        state.ResumeTiming();

        const int log = ::open((scratch->path() + "/journals/batch.journal.records").c_str(),
                               O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const int workDir = ::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool ok = log >= 0 && workDir >= 0;
        const auto appendLine = [&] {
            return ::write(log, journalLine.data(), journalLine.size()) == static_cast<ssize_t>(journalLine.size()) &&
                   ::fdatasync(log) == 0;
        };
        for (std::int64_t i = 0; ok && i < count; ++i) {
            const char* name = names[static_cast<std::size_t>(i)].c_str();
            const timespec modification[2] = {{0, UTIME_OMIT}, {kModificationSeconds, 123'456'789}};
            const timespec access[2] = {{kAccessSeconds, 123'456'789}, {0, UTIME_OMIT}};
            ok = appendLine() && appendLine() && // prepared, executing
                 ::utimensat(workDir, name, modification, AT_SYMLINK_NOFOLLOW) == 0 &&
                 ::utimensat(workDir, name, access, AT_SYMLINK_NOFOLLOW) == 0 && appendLine(); // committed
        }
        if (log >= 0) ::close(log);
        if (workDir >= 0) ::close(workDir);

        state.PauseTiming();
        if (!ok) state.SkipWithError("a floor system call failed");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(BM_RuntimeAttributePreview)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuntimeAttributeExecute)->Arg(1000)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttributeDurabilityFloor)->Arg(1000)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
