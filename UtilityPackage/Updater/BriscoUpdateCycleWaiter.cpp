#include "UtilityPackage/Updater/BriscoUpdateCycleWaiter.h"

#include "UtilityPackage/Utility/Diagnostics/UtilityDebugLogger.h"
#include "UtilityPackage/Updater/BriscoUpdateAdapterError.h"

#include <utility>

namespace Utility {

namespace {

void post(LQBatchRename::MainExecutor& executor, BriscoUpdateCycleWaiter::Completion completion, std::exception_ptr error) {
    if (!completion) return;
    executor.post([completion = std::move(completion), error] { completion(error); });
}

} // namespace

BriscoUpdateCycleWaiter::BriscoUpdateCycleWaiter(LQBatchRename::MainExecutor& mainExecutor)
    : m_mainExecutor(mainExecutor) {}

void BriscoUpdateCycleWaiter::waitForCycle(std::function<void()> start, Completion completion) {
    if (m_continuation) {
        post(m_mainExecutor, std::move(completion),
             std::make_exception_ptr(BriscoUpdateAdapterError::updateCycleAlreadyInProgress()));
        return;
    }
    UtilityDebugLogger::package("BriscoUpdateCycleWaiter", "waitForCycle(start:)");
    // An empty completion still marks the cycle as awaited.
    m_continuation = completion ? std::move(completion) : Completion([](std::exception_ptr) {});
    try {
        if (start) start();
    } catch (...) {
        // The start step may already have ended the cycle (a finish from inside it); only a
        // completion still stored is resumed here.
        if (m_continuation) post(m_mainExecutor, std::exchange(m_continuation, nullptr), std::current_exception());
    }
}

void BriscoUpdateCycleWaiter::finish(std::exception_ptr error) {
    if (!m_continuation) return;
    post(m_mainExecutor, std::exchange(m_continuation, nullptr), error);
}

} // namespace Utility
