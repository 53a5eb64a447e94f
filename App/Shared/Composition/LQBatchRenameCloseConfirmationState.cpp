/*
 * Holds one pending question and its two actions, and notifies observers of each change. Answering
 * it drops both actions, hides the question, notifies, and only then runs the chosen action.
 */
#include "App/Shared/Composition/LQBatchRenameCloseConfirmationState.h"

#include <utility>

namespace LQBatchRename {

void LQBatchRenameCloseConfirmationState::present(bool isBusy, Action onConfirm, Action onCancel) {
    m_isBusy = isBusy;
    m_confirmAction = std::move(onConfirm);
    m_cancelAction = std::move(onCancel);
    m_isPresented = true;
    publish();
}

void LQBatchRenameCloseConfirmationState::confirm() {
    // Moved out before publishing, so it runs at most once and may present a new question that
    // nothing here clears.
    Action action = std::exchange(m_confirmAction, nullptr);
    m_cancelAction = nullptr;
    m_isPresented = false;
    publish();
    if (action) action();
}

void LQBatchRenameCloseConfirmationState::cancel() {
    m_confirmAction = nullptr;
    Action action = std::exchange(m_cancelAction, nullptr);
    m_isPresented = false;
    publish();
    if (action) action();
}

ObservationToken LQBatchRenameCloseConfirmationState::observe(std::function<void()> observer) {
    return m_observers.add([observer = std::move(observer)](int) { observer(); });
}

void LQBatchRenameCloseConfirmationState::publish() { m_observers.notify(0); }

} // namespace LQBatchRename
