/*
 * Keeps the toast in a shared block that the posted timers reference weakly, so a timer left over
 * after the owner is destroyed finds nothing to change.
 */
#include "UtilityPackage/Utility/Shell/UtilityToastState.h"

#include <utility>

namespace Utility {

struct UtilityToastState::Shared {
    explicit Shared(LQBatchRename::MainExecutor& executor) : mainExecutor(executor) {}

    LQBatchRename::MainExecutor& mainExecutor;
    std::optional<std::string> message;
    std::uint64_t toastID = 0;
    UtilityObserverList<int> observers;
};

UtilityToastState::UtilityToastState(LQBatchRename::MainExecutor& mainExecutor)
    : m_shared(std::make_shared<Shared>(mainExecutor)) {}

UtilityToastState::~UtilityToastState() = default;

void UtilityToastState::show(std::string message) {
    const std::uint64_t identity = ++m_shared->toastID;
    m_shared->message = std::move(message);
    m_shared->mainExecutor.postAfter(kDuration, [weak = std::weak_ptr<Shared>(m_shared), identity] {
        const auto shared = weak.lock();
        // With toast A as identity 1 and toast B as identity 2, A's timer finds 2 here and
        // returns, so B stays up for its own full duration.
        if (!shared || shared->toastID != identity || !shared->message) return;
        shared->message.reset();
        shared->observers.notify(0);
    });
    // Notified after the message is set, so an observer that calls message() reads the new text.
    m_shared->observers.notify(0);
}

const std::optional<std::string>& UtilityToastState::message() const { return m_shared->message; }

std::uint64_t UtilityToastState::toastID() const { return m_shared->toastID; }

UtilityObservationToken UtilityToastState::observe(std::function<void()> observer) {
    return m_shared->observers.add([observer = std::move(observer)](const int&) { observer(); });
}

} // namespace Utility
