#pragma once

#include "Infrastructure/Scheduling/ObserverList.h"

#include <functional>

namespace LQBatchRename {

// The question the shell's exit flow asks before the client closes: shown while `isPresented`,
// with the busy wording while `isBusy`. Main executor only; observers are called after each change.
class LQBatchRenameCloseConfirmationState {
public:
    using Action = std::function<void()>;

    bool isPresented() const { return m_isPresented; }
    bool isBusy() const { return m_isBusy; }
    bool hasConfirmAction() const { return static_cast<bool>(m_confirmAction); }

    // Shows the question with `onConfirm` as what agreeing does and `onCancel` as what declining
    // does, replacing earlier actions.
    void present(bool isBusy, Action onConfirm, Action onCancel = {});
    // Hides the question and runs the stored confirm action once (nothing when there is none).
    void confirm();
    // Hides the question and runs the stored cancel action once instead.
    void cancel();

    [[nodiscard]] ObservationToken observe(std::function<void()> observer);

private:
    void publish();

    bool m_isPresented = false;
    bool m_isBusy = false;
    Action m_confirmAction;
    Action m_cancelAction;
    ObserverList<int> m_observers;
};

} // namespace LQBatchRename
