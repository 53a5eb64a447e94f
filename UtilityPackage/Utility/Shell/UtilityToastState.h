#pragma once

#include "Infrastructure/Scheduling/MainExecutor.h"
#include "UtilityPackage/Utility/Runtime/UtilityObservation.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Utility {

// The toast the shell's window shows: at most one short message at a time. show() puts a message
// up at once (replacing the one on screen) under a new identity, and takes it down 2.5 seconds
// later unless a newer toast has come in meanwhile; an older timer finding another identity
// leaves the newer toast alone. An empty message is a toast too.
//
// Main-executor only. The timers hold the state weakly: a timer that fires after the state is
// gone does nothing.
class UtilityToastState {
public:
    static constexpr std::chrono::milliseconds kDuration{2500};

    explicit UtilityToastState(LQBatchRename::MainExecutor& mainExecutor);
    ~UtilityToastState();
    UtilityToastState(const UtilityToastState&) = delete;
    UtilityToastState& operator=(const UtilityToastState&) = delete;

    void show(std::string message);

    // The message on screen; absent when no toast is shown.
    const std::optional<std::string>& message() const;
    // The identity of the latest toast; 0 before the first.
    std::uint64_t toastID() const;

    // Called after every change of the message (shown, replaced, taken down).
    [[nodiscard]] UtilityObservationToken observe(std::function<void()> observer);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace Utility
