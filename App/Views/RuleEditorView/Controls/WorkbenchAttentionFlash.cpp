/*
 * Paints a pulsing outline over a target widget, as a transparent child that follows the target's
 * size. A qualifying token change starts a flash: its first write happens at once and the others
 * are posted to the executor. Each write turns the opacity model toward on or off and makes sure a
 * chain of repaint tasks is running until the fade settles. Painting only samples the model at the
 * clock's current time, so late or missed frames do not distort the fade.
 */
#include "App/Views/RuleEditorView/Controls/WorkbenchAttentionFlash.h"

#include "DesignSystem/Views/DesignQt.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/MainExecutor.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>

namespace LQBatchRename {

namespace {

constexpr double kLineWidth = 1.5;
constexpr double kCornerRadius = 6;
constexpr std::string_view kOutline = "#E24B4A";
// Fades are drawn at about 60 frames a second.
constexpr std::chrono::milliseconds kFrame{16};

} // namespace

WorkbenchAttentionFlash* WorkbenchAttentionFlash::install(QWidget* target, MainExecutor& executor, const Clock& clock,
                                                          int token) {
    return new WorkbenchAttentionFlash(target, executor, clock, token);
}

// Expects a non-null target, which becomes the Qt parent and so deletes this widget. The explicit
// show() matters because a child added to an already visible parent stays hidden otherwise.
WorkbenchAttentionFlash::WorkbenchAttentionFlash(QWidget* target, MainExecutor& executor, const Clock& clock, int token)
    : QWidget(target), m_executor(executor), m_clock(clock), m_token(token), m_alive(std::make_shared<bool>(true)) {
    setObjectName(QStringLiteral("workbench-attention-flash"));
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(target->rect());
    target->installEventFilter(this);
    raise();
    show();
}

// Whole milliseconds since the clock's epoch, the unit the opacity model counts in; writes and
// reads must both use this one source.
std::chrono::milliseconds WorkbenchAttentionFlash::now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now().time_since_epoch());
}

double WorkbenchAttentionFlash::outlineOpacity() const { return m_opacity.opacityAt(now()); }

void WorkbenchAttentionFlash::setToken(int token) {
    const int previous = m_token;
    m_token = token;
    if (workbenchAttentionFlashStarts(previous, token)) flash();
}

void WorkbenchAttentionFlash::flash() {
    // Each flash runs on its own and is never cancelled; one running already goes on beside it.
    const std::weak_ptr<bool> alive = m_alive;
    const QPointer<WorkbenchAttentionFlash> self(this);
    for (const WorkbenchAttentionFlashStep& step : workbenchAttentionFlashSteps()) {
        const bool highlighted = step.highlighted;
        // A posted task can outlive the widget. m_alive is the sole strong owner of its flag, so
        // the weak copy expires once the members are destroyed, and the task then returns without
        // touching the widget.
        auto task = [alive, self, highlighted] {
            if (alive.expired() || !self) return;
            self->write(highlighted);
        };
        // The step at 0 is written directly, so the outline is already switching on when
        // setToken() returns.
        if (step.at.count() == 0) write(highlighted);
        else m_executor.postAfter(step.at, std::move(task));
    }
}

void WorkbenchAttentionFlash::write(bool highlighted) {
    m_opacity.write(now(), highlighted);
    update();
    scheduleFrame();
}

void WorkbenchAttentionFlash::scheduleFrame() {
    // One chain of frames serves all overlapping fades; without this check each write would add
    // another chain.
    if (m_frameScheduled) return;
    m_frameScheduled = true;
    const std::weak_ptr<bool> alive = m_alive;
    const QPointer<WorkbenchAttentionFlash> self(this);
    m_executor.postAfter(kFrame, [alive, self] {
        if (alive.expired() || !self) return;
        // Cleared before the possible rescheduling below, which would otherwise return at once and
        // freeze the fade.
        self->m_frameScheduled = false;
        self->update();
        // Tested after update(), so the settled value is painted too: for a 120 ms fade, the frame
        // at 112 ms schedules one more, and that one at 128 ms draws the final opacity and ends
        // the chain.
        if (self->m_opacity.isFading(self->now())) self->scheduleFrame();
    });
}

bool WorkbenchAttentionFlash::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    } else if (watched == parent() && event->type() == QEvent::ChildAdded) {
        // Stay above the marked widget's other children.
        raise();
    }
    // The base class does not consume the event, so the target still handles its own resize and
    // child events.
    return QWidget::eventFilter(watched, event);
}

void WorkbenchAttentionFlash::paintEvent(QPaintEvent*) {
    const double opacity = outlineOpacity();
    if (opacity <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QColor color = designQColor(kOutline);
    color.setAlphaF(static_cast<float>(opacity));
    QPen pen(color);
    pen.setWidthF(kLineWidth);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A stroke is centred on its path; moving in by half its width, 0.75 px, keeps the outer half
    // from being clipped at the widget's edge.
    const double inset = kLineWidth / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kCornerRadius, kCornerRadius);
}

} // namespace LQBatchRename
