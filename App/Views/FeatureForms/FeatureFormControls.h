#pragma once

#include "App/Views/RuleEditorView/Controls/WorkbenchTextFieldRules.h"

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

class QInputMethodEvent;
class QLabel;
class QToolButton;
class QWheelEvent;

namespace LQBatchRename {

// The small controls the stand-alone forms share. Each reports only what the user did, through one
// callback, and is refreshed from its view model with show…() calls that never report back.

// A one-line text field that reports committed text only: typing, pasting and the end of an
// input-method composition report the whole new text once; a composition in progress reports
// nothing, and a refresh never replaces the text while one runs.
class FeatureFormTextField final : public QLineEdit {
public:
    // `title` is the placeholder and the accessible name.
    FeatureFormTextField(const QString& title, QWidget* parent = nullptr);

    std::function<void(const QString&)> onEdited;
    // Shows `text` unless it is shown already; while a composition runs, once it ends.
    void showText(const QString& text);
    bool isComposing() const { return m_composing; }

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    bool m_composing = false;
    std::optional<QString> m_pendingText;
};

// A single-choice picker whose choice changes only by a click or a key: the wheel passes over it
// to whatever lies below, so scrolling a form never changes a choice.
class FeatureFormPicker final : public QComboBox {
public:
    // `title` is the accessible name.
    FeatureFormPicker(const QString& title, const QStringList& options, QWidget* parent = nullptr);

    // Called with the row the user chose (only when it differs from the row shown).
    std::function<void(int)> onChosen;
    void showRow(int row);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// A stepper: "<prefix><value>" followed by a "−" and a "+" button, stepping by `stepSize` within
// `range` by the workbench's stepper rule. A button whose direction has nowhere to go is disabled;
// a step reports the new value.
class FeatureFormStepper final : public QWidget {
public:
    FeatureFormStepper(const QString& prefix, WorkbenchIntegerRange range, std::int64_t stepSize = 1,
                       QWidget* parent = nullptr);

    std::function<void(std::int64_t)> onStepped;
    void showValue(std::int64_t value);
    std::int64_t value() const { return m_value; }
    QLabel* label() const { return m_label; }
    QToolButton* decrementButton() const { return m_down; }
    QToolButton* incrementButton() const { return m_up; }

private:
    std::int64_t stepped(bool up) const;
    void step(bool up);

    QString m_prefix;
    WorkbenchIntegerRange m_range;
    std::int64_t m_stepSize;
    std::int64_t m_value = 0;
    QLabel* m_label;
    QToolButton* m_down;
    QToolButton* m_up;
};

// Gives `label` the theme's secondary text colour (and keeps it when the theme changes).
void featureFormUseSecondaryStyle(QWidget* label);
// Gives `button` the prominent look: the theme's accent fill with its accent ink.
void featureFormUseProminentStyle(QWidget* button);
// Qt's text for UTF-8 bytes.
inline QString featureFormText(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

} // namespace LQBatchRename
