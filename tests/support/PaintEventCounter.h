#pragma once

#include <QEvent>
#include <QObject>

namespace LQBatchRename::Testing {

// Counts the paint events of the widgets it is installed on (installEventFilter), so a test can
// tell whether a change made a widget draw again.
class PaintEventCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

} // namespace LQBatchRename::Testing
