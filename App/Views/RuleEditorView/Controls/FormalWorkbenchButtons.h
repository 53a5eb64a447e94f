#pragma once

// The workbench's small controls: tab buttons, radio options, stepper, icon and path buttons and
// check boxes. None holds workspace state: titles, colours, selection and actions come from the
// caller, who refreshes them (under a QSignalBlocker where a signal could fire) whenever the model
// changes. The only state of a control is its hover flag, false until the pointer enters. Each is
// painted; its whole rectangle is its hit area; enabled controls show the pointing hand.

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <functional>
#include <string>
#include <utility>

namespace LQBatchRename {

class WorkbenchCursorHover;

// Shared by the controls: the hover flag, the action run on a click, the pointing-hand cursor.
class FormalWorkbenchButtonBase : public QAbstractButton {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    bool isHovered() const { return m_hovered; }
    void setAction(Action action) { m_action = std::move(action); }
    // The caption as given, drawn as plain text (an "&" is shown, never taken as a shortcut).
    const QString& title() const { return m_title; }

protected:
    explicit FormalWorkbenchButtonBase(Action action, QWidget* parent);
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Hovered and enabled: what the hover fills of most controls follow.
    bool hoveredAndEnabled() const { return m_hovered && isEnabled(); }
    // Keeps `title` for drawing and hands accessibility the same text.
    void setPlainTitle(const QString& title);

private:
    void setHovered(bool hovered);

    QString m_title;
    Action m_action;
    bool m_hovered = false;
    WorkbenchCursorHover* m_cursor = nullptr;
};

// A text tab of a tab row: 14 px title, bold in `accent` while selected with a 14 × 2 underline,
// a "#ECEDEF" fill under the pointer while not selected. Reports itself checked to accessibility
// while selected; a press of the primary button (as tab bars switch) or Space runs the action and
// leaves `selected` to the caller.
class FormalWorkbenchTabButton : public FormalWorkbenchButtonBase {
    Q_OBJECT
public:
    FormalWorkbenchTabButton(const QString& title, bool selected, const QColor& accent, const QColor& ink,
                             Action action, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSelected(bool selected);
    void setColors(const QColor& accent, const QColor& ink);
    bool isSelected() const { return isChecked(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void nextCheckState() override {}

private:
    QColor m_accent;
    QColor m_ink;
};

// One round radio choice with its caption (14 px, medium, `ink`), 32 high, as wide as its content.
class FormalWorkbenchRadioOption : public FormalWorkbenchButtonBase {
    Q_OBJECT
public:
    FormalWorkbenchRadioOption(const QString& title, bool selected, const QColor& accent, const QColor& ink,
                               Action action, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSelected(bool selected);
    void setColors(const QColor& accent, const QColor& ink);
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The check follows the selection only: a click never toggles it.
    void nextCheckState() override {}

private:
    bool m_selected = false;
    QColor m_accent;
    QColor m_ink;
};

// A tiny 16 × 15 arrow button of a number field's stepper ("chevron.up", "chevron.down").
class FormalWorkbenchStepperButton : public FormalWorkbenchButtonBase {
    Q_OBJECT
public:
    FormalWorkbenchStepperButton(std::string systemName, Action action, QWidget* parent = nullptr);
    const std::string& systemName() const { return m_systemName; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_systemName;
};

// A 34 × 34 button showing one symbol (for example "folder", to reveal a path).
class FormalWorkbenchIconButton : public FormalWorkbenchButtonBase {
    Q_OBJECT
public:
    FormalWorkbenchIconButton(std::string systemName, Action action, QWidget* parent = nullptr);
    const std::string& systemName() const { return m_systemName; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_systemName;
};

// A flat, field-like button showing a chosen path on one line (cut with an ellipsis where
// `truncationMode` says: Qt::ElideLeft, ElideMiddle or ElideRight), or a grey placeholder.
class FormalWorkbenchPathButton : public FormalWorkbenchButtonBase {
    Q_OBJECT
public:
    FormalWorkbenchPathButton(const QString& title, bool isPlaceholder, Qt::TextElideMode truncationMode,
                              const QColor& titleInk, Action action, QWidget* parent = nullptr);

    void setTitle(const QString& title, bool isPlaceholder);
    void setTitleInk(const QColor& titleInk);
    void setTruncationMode(Qt::TextElideMode truncationMode);
    // The title as drawn at the current width (elided).
    QString shownTitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_isPlaceholder = false;
    Qt::TextElideMode m_truncationMode = Qt::ElideRight;
    QColor m_titleInk;
};

// The check box's colours: `accent` for the box while on (and the outline while on or hovered),
// `border` for the outline otherwise.
struct FormalWorkbenchCheckboxStyle {
    QColor accent;
    QColor border;
};

// A check box drawn in that style in front of its label (`title()`), at least 30 high, as wide as
// its content, at opacity 0.45 while disabled. Checkable: a click anywhere in the row flips the
// state once and emits clicked(bool); the caller writes its value from that signal and refreshes
// with setChecked() under a QSignalBlocker. `action`, when set, runs after the flip.
class FormalWorkbenchCheckBox : public FormalWorkbenchButtonBase {
    Q_OBJECT
public:
    FormalWorkbenchCheckBox(const QString& label, const FormalWorkbenchCheckboxStyle& style, QWidget* parent = nullptr);

    void setCheckboxStyle(const FormalWorkbenchCheckboxStyle& style);
    // The label font (the rule editor's rows pass 14 px).
    void setLabelPixelSize(double pixelSize);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FormalWorkbenchCheckboxStyle m_style;
    double m_labelPixelSize = 14;
};

// The colour a look names, given the caller's colours.
struct WorkbenchLookColor;
struct WorkbenchLookPalette {
    QColor accent;
    QColor ink;
    QColor titleInk;
    QColor border;
};
QColor workbenchLookQColor(const WorkbenchLookColor& color, const WorkbenchLookPalette& palette);

} // namespace LQBatchRename
