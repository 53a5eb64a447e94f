/*
 * Three editable fields for a value kept elsewhere and reached through a binding's getter and
 * setter. The text fields pass typed text to the setter, read it back and, where something else
 * was stored, take that over and move the caret to match. The number field clamps what it parsed
 * and returns to the bound value when editing ends. While a field is its window's focus widget,
 * refresh() leaves its text alone. A correction of text waits until a running input-method
 * composition is over. The platform's caret is given zero width and paintEvent draws a coloured
 * one.
 */
#include "App/Views/RuleEditorView/Controls/WorkbenchTextFields.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchControlLook.h"

#include "App/Workspace/WorkspaceWorkbenchHelpers.h"
#include "DesignSystem/Views/DesignQt.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextCursor>

namespace LQBatchRename {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// A field is being edited while it is its window's focus widget; a window that merely lost the
// activation keeps its focus widget, and so keeps the edit going.
bool isBeingEdited(const QWidget& widget) {
    const QWidget* window = widget.window();
    return window != nullptr && window->focusWidget() == &widget;
}

// Transparent background, text and placeholder colours of the palette.
void applyFieldPalette(QWidget& widget) {
    QPalette palette = widget.palette();
    // All three groups are set, or the colours would change when the window loses the activation
    // or the field is disabled.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, Qt::transparent);
        palette.setColor(group, QPalette::Window, Qt::transparent);
        palette.setColor(group, QPalette::Text, designQColor(kWorkbenchFieldTextHex));
        palette.setColor(group, QPalette::PlaceholderText, designQColor(kWorkbenchFieldPlaceholderHex));
    }
    widget.setPalette(palette);
    widget.setAutoFillBackground(false);
    widget.setAttribute(Qt::WA_MacShowFocusRect, false);
}

// The platform draws the caret in the text colour; the fields draw their own blue one instead.
class HiddenCaretStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_TextCursorWidth) return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

void useHiddenCaretStyle(QLineEdit& field) {
    // QProxyStyle takes ownership of its base style, so it gets a fresh instance; wrapping
    // field.style() itself would hand over a style that others share. setStyle takes no ownership,
    // which is why the field becomes the proxy's parent.
    auto* style = new HiddenCaretStyle(QStyleFactory::create(field.style()->name()));
    style->setParent(&field);
    field.setStyle(style);
}

// A line edit's cursorRect() surrounds the caret with 5 px on its left.
void paintLineCaret(QLineEdit& field, const QRect& around) {
    if (!field.hasFocus() || field.hasSelectedText() || field.isReadOnly()) return;
    QPainter painter(&field);
    painter.fillRect(QRect(around.left() + 5, around.top(), 1, std::max(1, around.height() - 1)),
                     designQColor(kWorkbenchFieldInsertionPointHex));
}

void setupLineEdit(QLineEdit& field, double pixelSize) {
    field.setFrame(false);
    applyFieldPalette(field);
    field.setFont(designFont(pixelSize));
    useHiddenCaretStyle(field);
}

} // namespace

// MARK: - Typing filter

QValidator::State WorkbenchUnsignedIntegerValidator::validate(QString& input, int&) const {
    // Never Intermediate: a refused keystroke is dropped at once, and text that passes does not
    // hold back QLineEdit's returnPressed, which needs acceptable input.
    return WorkspaceUnsignedIntegerFormatter::isPartialStringValid(input.toStdString()) ? Acceptable : Invalid;
}

// MARK: - Text area

FormalWorkbenchTextArea::FormalWorkbenchTextArea(WorkbenchTextBinding binding, const QString& placeholder,
                                                 QWidget* parent)
    : QPlainTextEdit(parent), m_binding(std::move(binding)), m_placeholder(placeholder) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackgroundVisible(false);
    applyFieldPalette(*this);
    viewport()->setAutoFillBackground(false);
    setFont(designFont(14));
    // Without a document margin the text starts at the viewport's corner, where paintEvent also
    // places the placeholder. The visible inset comes from the viewport margins instead.
    document()->setDocumentMargin(0);
    setViewportMargins(10, 8, 10, 8);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setCursorWidth(0);
    setFocusPolicy(Qt::StrongFocus);
    // Tab and Backtab move the focus on: a tab is no character of a name.
    setTabChangesFocus(true);
    // Filled before textChanged is connected, so the initial text is not written back to the
    // binding.
    if (m_binding.get) setPlainText(qt(m_binding.get()));
    connect(this, &QPlainTextEdit::textChanged, this, [this] { textDidChange(); });
}

// Swaps the binding without touching the shown text; the new value appears at the next refresh().
void FormalWorkbenchTextArea::setBinding(WorkbenchTextBinding binding) { m_binding = std::move(binding); }

void FormalWorkbenchTextArea::setPlaceholder(const QString& placeholder) {
    if (placeholder == m_placeholder) return;
    m_placeholder = placeholder;
    viewport()->update();
}

bool FormalWorkbenchTextArea::shouldShowPlaceholder() const {
    // During a composition the document may still be empty although the layout shows the composed
    // characters, so the placeholder has to give way to them.
    return !m_placeholder.isEmpty() && document()->isEmpty() && !m_composing;
}

QString FormalWorkbenchTextArea::committedText() const { return toPlainText(); }

void FormalWorkbenchTextArea::refresh() {
    // Text under edit wins over the model. focusOutEvent calls this again, so a change skipped
    // here is picked up later.
    if (isBeingEdited(*this) || !m_binding.get) return;
    const QString stored = qt(m_binding.get());
    if (stored == committedText()) return;
    // setPlainText counts as a text change. The flag makes textDidChange return at once and the
    // blocker keeps listeners outside from taking the model's own text for typing.
    m_applying = true;
    {
        const QSignalBlocker blocker(this);
        setPlainText(stored);
    }
    m_applying = false;
    viewport()->update();
}

void FormalWorkbenchTextArea::textDidChange() {
    if (m_applying) return;
    viewport()->update();
    const QString typed = committedText();
    // The document holds committed text only (a composition lives in the layout), so this is a
    // change of the committed text or nothing.
    if (!m_binding.get || !m_binding.set || qt(m_binding.get()) == typed) return;
    m_binding.set(typed.toStdString());
    // The setter may store something other than what was typed, so the getter decides whether the
    // field has to follow.
    if (qt(m_binding.get()) == typed) return;
    // Replacing the document now would disturb the running composition; inputMethodEvent makes up
    // for it once the composition has ended.
    if (m_composing) {
        m_correctionPending = true;
        return;
    }
    applyCorrection();
}

void FormalWorkbenchTextArea::applyCorrection() {
    m_correctionPending = false;
    const QString typed = committedText();
    const QString stored = qt(m_binding.get());
    if (stored == typed) return;
    // Taken before the replacement moves the cursor. With 6 typed units, the caret at 4 and 5
    // stored units, it ends at 3.
    const int caret = textCursor().position();
    m_applying = true;
    {
        // Replaced through a cursor so the edit stays on the undo stack.
        const QSignalBlocker blocker(this);
        QTextCursor all(document());
        all.select(QTextCursor::Document);
        all.insertText(stored);
        QTextCursor placed(document());
        placed.setPosition(workbenchCaretAfterCorrection(caret, static_cast<int>(typed.size()),
                                                         static_cast<int>(stored.size())));
        setTextCursor(placed);
    }
    m_applying = false;
    viewport()->update();
}

void FormalWorkbenchTextArea::inputMethodEvent(QInputMethodEvent* event) {
    // Set before the base class handles the event, because committing text there emits textChanged
    // and textDidChange reads this flag. A final commit is thus corrected directly, while a commit
    // that starts another composition waits.
    m_composing = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
    if (!m_composing && m_correctionPending) applyCorrection();
    viewport()->update();
}

void FormalWorkbenchTextArea::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    QPlainTextEdit::mousePressEvent(event);
}

void FormalWorkbenchTextArea::focusOutEvent(QFocusEvent* event) {
    // The platform commits a composition first; a model change made meanwhile shows now.
    QPlainTextEdit::focusOutEvent(event);
    // Has no effect when just the window lost the activation: the field is then still its focus
    // widget and counts as being edited.
    refresh();
}

void FormalWorkbenchTextArea::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
    QPainter painter(viewport());
    if (shouldShowPlaceholder()) {
        painter.setFont(font());
        painter.setPen(designQColor(kWorkbenchFieldPlaceholderHex));
        painter.drawText(viewport()->rect(), Qt::AlignLeading | Qt::AlignTop | Qt::TextWordWrap, m_placeholder);
    }
    // hasFocus() is false in an inactive window, so the caret disappears there although the edit
    // itself goes on.
    if (hasFocus() && !textCursor().hasSelection() && !isReadOnly()) {
        const QRect caret = cursorRect();
        painter.fillRect(QRect(caret.left(), caret.top(), 1, std::max(1, caret.height())),
                         designQColor(kWorkbenchFieldInsertionPointHex));
    }
}

// MARK: - Line field

FormalWorkbenchLineField::FormalWorkbenchLineField(WorkbenchTextBinding binding, const QString& placeholder,
                                                   Qt::Alignment alignment, double fontPixelSize, QWidget* parent)
    : QLineEdit(parent), m_binding(std::move(binding)) {
    setupLineEdit(*this, fontPixelSize);
    setAlignment(alignment | Qt::AlignVCenter);
    setPlaceholder(placeholder);
    if (m_binding.get) setText(qt(m_binding.get()));
    // textEdited is not emitted by setText, so refresh() and applyCorrection need no guard flag as
    // the text area does.
    connect(this, &QLineEdit::textEdited, this, [this] { textDidChange(); });
}

void FormalWorkbenchLineField::setBinding(WorkbenchTextBinding binding) { m_binding = std::move(binding); }

void FormalWorkbenchLineField::setPlaceholder(const QString& placeholder) { setPlaceholderText(placeholder); }

void FormalWorkbenchLineField::setFontPixelSize(double pixelSize) { setFont(designFont(pixelSize)); }

void FormalWorkbenchLineField::refresh() {
    if (isBeingEdited(*this) || !m_binding.get) return;
    const QString stored = qt(m_binding.get());
    if (stored != text()) setText(stored);
}

void FormalWorkbenchLineField::textDidChange() {
    // textEdited carries committed text only: a composition is shown but is not part of text().
    const QString typed = text();
    // Both ends are needed: without a getter there would be no way to tell what the setter stored.
    if (!m_binding.set || !m_binding.get || qt(m_binding.get()) == typed) return;
    m_binding.set(typed.toStdString());
    if (qt(m_binding.get()) == typed) {
        m_correctionPending = false;
        return;
    }
    if (m_composing) {
        m_correctionPending = true;
        return;
    }
    // Outside an edit the position passed on is not used, since applyCorrection then places no
    // caret.
    applyCorrection(isBeingEdited(*this) ? cursorPosition() : static_cast<int>(typed.size()));
}

void FormalWorkbenchLineField::applyCorrection(int caret) {
    m_correctionPending = false;
    const QString typed = text();
    const QString stored = qt(m_binding.get());
    if (stored == typed) return;
    // setText puts the caret at the end and clears the undo history, so the caret has to be placed
    // again for a field being edited.
    setText(stored);
    if (isBeingEdited(*this))
        setCursorPosition(workbenchCaretAfterCorrection(caret, static_cast<int>(typed.size()),
                                                        static_cast<int>(stored.size())));
}

void FormalWorkbenchLineField::inputMethodEvent(QInputMethodEvent* event) {
    // Must precede the base call, which can emit textEdited and so reach textDidChange.
    m_composing = !event->preeditString().isEmpty();
    QLineEdit::inputMethodEvent(event);
    // Catches a composition that ended without a further text change, which would otherwise leave
    // the pending correction undone.
    if (!m_composing && m_correctionPending) applyCorrection(cursorPosition());
}

void FormalWorkbenchLineField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    refresh();
}

void FormalWorkbenchLineField::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    paintLineCaret(*this, cursorRect());
}

// MARK: - Number field

FormalWorkbenchNumberField::FormalWorkbenchNumberField(WorkbenchIntegerBinding binding, WorkbenchIntegerRange range,
                                                       QWidget* parent)
    : QLineEdit(parent), m_binding(std::move(binding)), m_range(range) {
    setupLineEdit(*this, 13);
    setAlignment(Qt::AlignCenter);
    setValidator(new WorkbenchUnsignedIntegerValidator(this));
    setInputMethodHints(Qt::ImhDigitsOnly);
    if (m_binding.get) setText(qt(workbenchDecimalText(m_binding.get())));
    connect(this, &QLineEdit::textEdited, this, [this] { textDidChange(); });
}

void FormalWorkbenchNumberField::setBinding(WorkbenchIntegerBinding binding) { m_binding = std::move(binding); }

// Neither the shown text nor the bound value is clamped here; the new range counts from the next
// typed change or arrow step.
void FormalWorkbenchNumberField::setRange(WorkbenchIntegerRange range) { m_range = range; }

void FormalWorkbenchNumberField::refresh() {
    if (isBeingEdited(*this) || !m_binding.get) return;
    const QString shown = qt(workbenchDecimalText(m_binding.get()));
    if (shown != text()) setText(shown);
}

void FormalWorkbenchNumberField::textDidChange() {
    if (!m_binding.get || !m_binding.set) return;
    const auto change = workbenchNumberFieldTextChanged(text().toStdString(), m_binding.get(), m_range);
    // With 0 … 100 and a bound 5, typing "250" shows "100" and writes 100. "007" writes 7 but
    // stays as typed until endEditing shows "7".
    if (change.shownText) setText(qt(*change.shownText));
    if (change.boundValue) m_binding.set(*change.boundValue);
}

// Shows the bound value again and writes nothing: a field emptied while 12 is bound returns to
// "12". Unlike refresh() it works on a focused field too.
void FormalWorkbenchNumberField::endEditing() {
    if (!m_binding.get) return;
    const QString shown = qt(workbenchDecimalText(m_binding.get()));
    if (shown != text()) setText(shown);
}

void FormalWorkbenchNumberField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Leaving the window or opening a popup does not end the edit.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) endEditing();
}

void FormalWorkbenchNumberField::keyPressEvent(QKeyEvent* event) {
    // The arrow keys step the value as the stepper beside the field does.
    const bool arrow = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
    // macOS reports arrow keys with the keypad modifier, so that one is ignored. With Shift or
    // another modifier the key goes to QLineEdit.
    if (arrow && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Accepted even if no step follows, so that the key does not travel on to a parent widget.
        event->accept();
        if (!m_binding.get || !m_binding.set) return;
        // Steps from the bound value, not from the shown text, which may be empty or not yet
        // normalised.
        const std::int64_t value = m_binding.get();
        const std::int64_t stepped = formalWorkbenchSteppedValue(
            value, m_range, event->key() == Qt::Key_Up ? WorkbenchStepDirection::up : WorkbenchStepDirection::down);
        if (stepped != value) m_binding.set(stepped);
        // The field has the focus, so refresh() would skip it; this shows what the binding holds
        // after the step.
        endEditing();
        return;
    }
    // Return and keypad Enter end the edit, then go on to whoever places the field.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) endEditing();
    QLineEdit::keyPressEvent(event);
}

void FormalWorkbenchNumberField::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    paintLineCaret(*this, cursorRect());
}

} // namespace LQBatchRename
