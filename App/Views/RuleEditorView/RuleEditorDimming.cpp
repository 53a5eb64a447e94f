/*
 * Dims a widget by laying a half-transparent child over it, filled with the palette's window
 * colour. The veil itself holds the opacity, and the two free functions find it again by its
 * object name, so no other record is kept. An event filter on the target keeps the veil at full
 * size and on top.
 */
#include "App/Views/RuleEditorView/RuleEditorDimming.h"

#include <QChildEvent>
#include <QEvent>
#include <QPainter>
#include <QPointer>

namespace LQBatchRename {

namespace {

constexpr const char* kRuleEditorDimVeilName = "rule-editor-dim-veil";

class RuleEditorDimVeil final : public QWidget {
public:
    RuleEditorDimVeil(QWidget* target, double opacity) : QWidget(target), m_target(target), m_opacity(opacity) {
        setObjectName(QString::fromLatin1(kRuleEditorDimVeilName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(target->rect());
        target->installEventFilter(this);
        raise();
        show();
    }

    double opacity() const { return m_opacity; }
    void setOpacity(double opacity) {
        if (opacity == m_opacity) return;
        m_opacity = opacity;
        update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_target) {
            switch (event->type()) {
            case QEvent::Resize: setGeometry(m_target->rect()); break;
            // A child added later would be drawn above the veil.
            case QEvent::ChildAdded:
                if (static_cast<QChildEvent*>(event)->child() != this) raise();
                break;
            default: break;
            }
        }
        // The base filter returns false, so the target still receives the events watched here.
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        // Taken from the Active group whatever the widget's state, so disabling the target does
        // not change the veil's colour.
        QColor veil = palette().color(QPalette::Active, QPalette::Window);
        // An opacity of 0.4 gives the veil an alpha of 0.6, leaving 40 percent of what lies
        // beneath.
        veil.setAlphaF(static_cast<float>(1.0 - m_opacity));
        QPainter painter(this);
        painter.fillRect(rect(), veil);
    }

private:
    QPointer<QWidget> m_target;
    double m_opacity;
};

// Only the veil carries its name among a widget's own children.
RuleEditorDimVeil* ruleEditorDimVeilOf(const QWidget* widget) {
    // The cast checks nothing, so no other direct child may use this name. Searching direct
    // children alone keeps a dimmed row's veil from being taken for that of the block around it.
    return static_cast<RuleEditorDimVeil*>(
        widget->findChild<QWidget*>(QString::fromLatin1(kRuleEditorDimVeilName), Qt::FindDirectChildrenOnly));
}

} // namespace

void setRuleEditorDimmed(QWidget* widget, bool dimmed, double opacity) {
    if (!widget) return;
    RuleEditorDimVeil* veil = ruleEditorDimVeilOf(widget);
    if (!dimmed) {
        if (veil) {
            widget->removeEventFilter(veil);
            // Deleted at once, not later, so the opacity reads 1 as soon as this returns.
            delete veil;
        }
        return;
    }
    if (veil) {
        // The veil is reused because a second one would multiply: two at 0.5 would leave 0.25.
        veil->setOpacity(opacity);
        veil->raise();
        return;
    }
    new RuleEditorDimVeil(widget, opacity);
}

double ruleEditorDimmedOpacity(const QWidget* widget) {
    if (!widget) return 1.0;
    const RuleEditorDimVeil* veil = ruleEditorDimVeilOf(widget);
    return veil ? veil->opacity() : 1.0;
}

} // namespace LQBatchRename
