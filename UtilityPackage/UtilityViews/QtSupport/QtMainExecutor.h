#pragma once

#include "Infrastructure/Scheduling/MainExecutor.h"

#include <QPointer>

class QObject;

namespace LQBatchRename::Views {

// The main executor of the application: tasks run on the Qt event loop of the main thread, in the
// order they were posted (queued calls to one context object keep their order). post() and
// postAfter() are safe from any thread; a delayed task's timer is started on the main thread.
// Tasks still queued when the context object is destroyed are dropped.
class QtMainExecutor final : public MainExecutor {
public:
    // `context` lives on the main thread, usually the application object; it must outlive the
    // executor's use or the tasks are dropped with it.
    explicit QtMainExecutor(QObject* context);

    void post(Task task) override;
    void postAfter(std::chrono::milliseconds delay, Task task) override;

private:
    QPointer<QObject> m_context;
};

} // namespace LQBatchRename::Views
