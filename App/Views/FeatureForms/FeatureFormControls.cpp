#include "App/Views/FeatureForms/FeatureFormControls.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchControlLook.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QWheelEvent>

#include <utility>

namespace LQBatchRename {

FeatureFormTextField::FeatureFormTextField(const QString& title, QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(title);
    setAccessibleName(title);
    setFont(designControlFont());
    // textEdited is the user's own change; setText from a refresh never raises it.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!m_composing && onEdited) onEdited(text);
    });
}

void FeatureFormTextField::showText(const QString& text) {
    if (m_composing) {
        // Replacing the text now would throw the composition away; shown once it ends.
        m_pendingText = text;
        return;
    }
    m_pendingText.reset();
    if (this->text() == text) return;
    const QSignalBlocker blocker(this);
    setText(text);
}

void FeatureFormTextField::inputMethodEvent(QInputMethodEvent* event) {
    // Set before the line edit handles the event: an edit it reports while a preedit is shown is
    // not the user's text yet; the commit that ends the composition is.
    m_composing = !event->preeditString().isEmpty();
    const QString before = text();
    QLineEdit::inputMethodEvent(event);
    // A composition that ended without changing the text (cancelled) shows what arrived meanwhile;
    // a committed edit has been reported and the model's answer shown already.
    if (!m_composing && m_pendingText) {
        const QString pending = *std::exchange(m_pendingText, std::nullopt);
        if (text() == before) showText(pending);
    }
}

FeatureFormPicker::FeatureFormPicker(const QString& title, const QStringList& options, QWidget* parent)
    : QComboBox(parent) {
    setAccessibleName(title);
    setFont(designControlFont());
    setFocusPolicy(Qt::StrongFocus);
    addItems(options);
    connect(this, &QComboBox::activated, this, [this](int row) {
        if (onChosen) onChosen(row);
    });
}

void FeatureFormPicker::showRow(int row) {
    if (currentIndex() == row) return;
    const QSignalBlocker blocker(this);
    setCurrentIndex(row);
}

void FeatureFormPicker::wheelEvent(QWheelEvent* event) { event->ignore(); }

FeatureFormStepper::FeatureFormStepper(const QString& prefix, WorkbenchIntegerRange range, std::int64_t stepSize,
                                       QWidget* parent)
    : QWidget(parent), m_prefix(prefix), m_range(range), m_stepSize(stepSize), m_label(new QLabel(this)),
      m_down(new QToolButton(this)), m_up(new QToolButton(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    setFont(designControlFont());
    m_down->setText(QStringLiteral("−"));
    m_up->setText(QStringLiteral("+"));
    // "数量：" names its buttons "减少数量" and "增加数量".
    QString subject = prefix;
    if (subject.endsWith(QStringLiteral("："))) subject.chop(1);
    m_down->setAccessibleName(QStringLiteral("减少") + subject);
    m_up->setAccessibleName(QStringLiteral("增加") + subject);
    m_down->setObjectName(QStringLiteral("decrement"));
    m_up->setObjectName(QStringLiteral("increment"));
    layout->addWidget(m_label);
    layout->addWidget(m_down);
    layout->addWidget(m_up);
    connect(m_down, &QToolButton::clicked, this, [this] { step(false); });
    connect(m_up, &QToolButton::clicked, this, [this] { step(true); });
    showValue(range.lowerBound);
}

void FeatureFormStepper::showValue(std::int64_t value) {
    m_value = value;
    const QString text = m_prefix + QString::number(value);
    if (m_label->text() != text) m_label->setText(text);
    setAccessibleName(text);
    m_down->setEnabled(stepped(false) != value);
    m_up->setEnabled(stepped(true) != value);
}

std::int64_t FeatureFormStepper::stepped(bool up) const {
    return formalWorkbenchSteppedValue(m_value, m_range, up ? WorkbenchStepDirection::up : WorkbenchStepDirection::down,
                                       m_stepSize);
}

void FeatureFormStepper::step(bool up) {
    const std::int64_t next = stepped(up);
    if (next == m_value) return;
    // Shown at once, so a second click before the model answers steps from the new value.
    showValue(next);
    if (onStepped) onStepped(next);
}

namespace {

enum class FeatureFormColorRole { secondary, prominent };

// Re-applies the theme's colours whenever the widget moves under another theme or its inherited
// palette changes.
class FeatureFormThemeFollower final : public QObject {
public:
    FeatureFormThemeFollower(QWidget* widget, FeatureFormColorRole role) : QObject(widget), m_widget(widget), m_role(role) {
        widget->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_widget && (event->type() == QEvent::ParentChange || event->type() == QEvent::PaletteChange ||
                                    event->type() == QEvent::Show)) {
            apply();
        }
        return false;
    }

private:
    void apply() {
        const DesignTheme& colors = designRuntimeTheme(m_widget).colors;
        QPalette palette = m_widget->palette();
        if (m_role == FeatureFormColorRole::secondary) {
            const QColor ink = designQColor(colors.inkMuted);
            palette.setColor(QPalette::WindowText, ink);
            palette.setColor(QPalette::Text, ink);
        } else {
            palette.setColor(QPalette::Button, designQColor(colors.accent));
            palette.setColor(QPalette::ButtonText, designQColor(colors.accentInk));
            palette.setColor(QPalette::Disabled, QPalette::ButtonText, designQColor(colors.inkMuted));
        }
        if (palette != m_widget->palette()) m_widget->setPalette(palette);
    }

    QWidget* m_widget;
    FeatureFormColorRole m_role;
};

} // namespace

void featureFormUseSecondaryStyle(QWidget* label) { new FeatureFormThemeFollower(label, FeatureFormColorRole::secondary); }

void featureFormUseProminentStyle(QWidget* button) { new FeatureFormThemeFollower(button, FeatureFormColorRole::prominent); }

} // namespace LQBatchRename
