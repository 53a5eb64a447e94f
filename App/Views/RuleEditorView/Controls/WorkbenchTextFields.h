#pragma once

#include "App/Views/RuleEditorView/Controls/WorkbenchTextFieldRules.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QValidator>

#include <cstdint>
#include <functional>
#include <string>

namespace LQBatchRename {

// A two-way binding to a text value of the caller's model (UTF-8).
struct WorkbenchTextBinding {
    std::function<std::string()> get;
    std::function<void(const std::string&)> set;
};

// A two-way binding to an integer value of the caller's model.
struct WorkbenchIntegerBinding {
    std::function<std::int64_t()> get;
    std::function<void(std::int64_t)> set;
};

// The number field's typing filter: the empty text, or ASCII digits that fit a signed 64-bit
// integer (WorkspaceUnsignedIntegerFormatter::isPartialStringValid).
class WorkbenchUnsignedIntegerValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override;
};

// The three fields draw no frame, background or focus ring (whoever places one draws its fill
// and outline). They share their editing rules:
// - every committed change of the text reaches the binding at once; text an input method is still
//   composing is never written, and the field is never rewritten while a composition runs;
// - when the model keeps a different text than the one typed, the field shows the model's text and
//   the caret moves by the number of UTF-16 units the model dropped or added;
// - refresh() shows the model's value only while the field is not being edited (is not its
//   window's focus widget): the caller calls it whenever the model may have changed; a field shows
//   the model's value again by itself when the focus leaves it.

// A multi-line plain-text area (14 px, insets 10 × 8) with a placeholder drawn while it is empty
// and nothing is being composed. Tab and Backtab move the focus; they never type a tab.
class FormalWorkbenchTextArea : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit FormalWorkbenchTextArea(WorkbenchTextBinding binding, const QString& placeholder = {},
                                     QWidget* parent = nullptr);

    void setBinding(WorkbenchTextBinding binding);
    void setPlaceholder(const QString& placeholder);
    QString placeholder() const { return m_placeholder; }
    void refresh();

    bool shouldShowPlaceholder() const;
    bool isComposing() const { return m_composing; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void textDidChange();
    void applyCorrection();
    QString committedText() const;

    WorkbenchTextBinding m_binding;
    QString m_placeholder;
    bool m_composing = false;
    bool m_correctionPending = false;
    bool m_applying = false;
};

// A single-line text field with a placeholder, the caller's alignment and pixel size.
class FormalWorkbenchLineField : public QLineEdit {
    Q_OBJECT
public:
    FormalWorkbenchLineField(WorkbenchTextBinding binding, const QString& placeholder = {},
                             Qt::Alignment alignment = Qt::AlignLeading, double fontPixelSize = 14,
                             QWidget* parent = nullptr);

    void setBinding(WorkbenchTextBinding binding);
    void setPlaceholder(const QString& placeholder);
    void setFontPixelSize(double pixelSize);
    void refresh();

    bool isComposing() const { return m_composing; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void textDidChange();
    void applyCorrection(int caret);

    WorkbenchTextBinding m_binding;
    bool m_composing = false;
    bool m_correctionPending = false;
};

// A single-line, centred field (13 px) bound to an integer kept inside a closed range. Only digits
// can be typed; each parsable text writes its value, clamped (and shown clamped when it had to be);
// an empty or unparsable text writes nothing; when editing ends (focus leaves, Return or keypad
// Enter) the field shows the bound value in its plain form again. The up and down arrow keys step
// the bound value by one inside the range, as a stepper does.
class FormalWorkbenchNumberField : public QLineEdit {
    Q_OBJECT
public:
    FormalWorkbenchNumberField(WorkbenchIntegerBinding binding, WorkbenchIntegerRange range, QWidget* parent = nullptr);

    void setBinding(WorkbenchIntegerBinding binding);
    void setRange(WorkbenchIntegerRange range);
    WorkbenchIntegerRange range() const { return m_range; }
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void textDidChange();
    void endEditing();

    WorkbenchIntegerBinding m_binding;
    WorkbenchIntegerRange m_range;
};

} // namespace LQBatchRename
