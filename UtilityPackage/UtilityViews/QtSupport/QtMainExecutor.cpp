#include "UtilityPackage/UtilityViews/QtSupport/QtMainExecutor.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <utility>

namespace LQBatchRename::Views {

QtMainExecutor::QtMainExecutor(QObject* context) : m_context(context) {}

void QtMainExecutor::post(Task task) {
    QObject* context = m_context.data();
    if (context == nullptr) return;
    QMetaObject::invokeMethod(context, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

void QtMainExecutor::postAfter(std::chrono::milliseconds delay, Task task) {
    QObject* context = m_context.data();
    if (context == nullptr) return;
    // The timer belongs to the thread that starts it, so it is started on the main thread.
    QMetaObject::invokeMethod(
        context,
        [context, delay, task = std::move(task)]() mutable {
            QTimer::singleShot(delay, context, [task = std::move(task)] { task(); });
        },
        Qt::QueuedConnection);
}

} // namespace LQBatchRename::Views
