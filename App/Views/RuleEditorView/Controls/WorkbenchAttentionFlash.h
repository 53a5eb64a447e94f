#pragma once

// Flashes a red outline ("#E24B4A", 1.5 wide, corner 6) around a widget twice each time its token
// rises to 1 or more. Lives as a child of the widget it marks, covering it (following its size),
// and lets the pointer through. The pulses and their fades run as tasks on the given main executor
// and read the given clock, so tests move them on virtual time; a flash started while another runs
// overlaps it.

#include "App/Views/RuleEditorView/Controls/WorkbenchAttentionFlashTimeline.h"

#include <QWidget>

#include <chrono>
#include <memory>

namespace LQBatchRename {

class Clock;
class MainExecutor;

class WorkbenchAttentionFlash : public QWidget {
    Q_OBJECT
public:
    // Marks `target` (which owns the flash); `token` is the caller's value when the view is shown:
    // it starts nothing.
    static WorkbenchAttentionFlash* install(QWidget* target, MainExecutor& executor, const Clock& clock, int token);

    // The caller's new token: a change to 1 or more starts a flash; others start nothing and do not
    // stop one that runs.
    void setToken(int token);
    int token() const { return m_token; }
    bool isHighlighted() const { return m_opacity.isHighlighted(); }
    double outlineOpacity() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    WorkbenchAttentionFlash(QWidget* target, MainExecutor& executor, const Clock& clock, int token);
    std::chrono::milliseconds now() const;
    void flash();
    void write(bool highlighted);
    void scheduleFrame();

    MainExecutor& m_executor;
    const Clock& m_clock;
    int m_token = 0;
    WorkbenchAttentionFlashOpacity m_opacity;
    bool m_frameScheduled = false;
    std::shared_ptr<bool> m_alive;
};

} // namespace LQBatchRename
