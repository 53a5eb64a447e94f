#pragma once

// The composed operation runtime over a scratch folder, for the benchmarks that run whole batches.

#include "BenchSupport.h"

#include "App/Operation/Runtime/AppOperationCompositionV1.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace LQBench {

// Queues progress tasks and never runs them: nothing in a benchmark waits on the main thread.
class DiscardingMainExecutor final : public LQBatchRename::MainExecutor {
public:
    void post(Task task) override {
        std::scoped_lock lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    void postAfter(std::chrono::milliseconds, Task task) override { post(std::move(task)); }

private:
    std::mutex m_mutex;
    std::vector<Task> m_tasks;
};

// A scratch folder and the runtime composed over it (real journal and evidence stores below
// "data"), kept between iterations so that tearing them down is never timed.
class RuntimeBatch {
public:
    enum class Diagnostics { disabled, toFile }; // toFile: diagnostic lines go below "state"

    // Tears down the previous runtime and folder and makes a new, empty folder.
    void freshFolder() {
        m_composition.reset();
        m_scratch.reset();
        m_scratch.emplace();
    }
    // Composes the runtime over the current folder.
    void compose(Diagnostics diagnostics) {
        LQBatchRename::AppOperationCompositionOptionsV1 options;
        options.dataDirectory = m_scratch->path() + "/data";
        if (diagnostics == Diagnostics::toFile) options.stateDirectory = m_scratch->path() + "/state";
        options.mainExecutor = std::make_shared<DiscardingMainExecutor>();
        m_composition.emplace(LQBatchRename::AppOperationCompositionV1::make(options));
    }

    const std::string& path() const { return m_scratch->path(); }
    LQBatchRename::AppOperationRuntimeV1& runtime() const { return *m_composition->runtime(); }

    // Executes the previewed batch (timed) and marks the run failed unless it succeeded (not timed).
    void execute(benchmark::State& state, const LQBatchRename::AppOperationPreviewProjectionV1& projection) const {
        const auto result = runtime().execute(projection.request.requestID(), projection.plan.planDigest(), {});
        failUnless(state, result.state() == BatchRenameCore::ResultEnvelopeStateV1::succeeded, "batch did not succeed");
    }

private:
    std::optional<LQBatchRename::AppOperationCompositionV1> m_composition;
    std::optional<ScratchFolder> m_scratch;
};

} // namespace LQBench
