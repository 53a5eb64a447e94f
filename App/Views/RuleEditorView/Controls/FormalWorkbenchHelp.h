#pragma once

// The rule editor's help pieces: the question-mark icon that reports hovering, the dark help bubble
// the caller shows while it is hovered, and the link-like "文件名填写示例" button.

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace LQBatchRename {

class FormalWorkbenchHelpBubble;

// A grey 18 × 18 question mark (13 px, "#606266") carrying `message` as tooltip and accessibility
// description; objectName "workbench-help-icon", accessible name "根据分割符对调内容说明" whatever the
// message. The pointer entering calls `setHovered(true)`, leaving `setHovered(false)`; the icon
// never reads the caller's flag. The tooltip does not show while the companion bubble is visible
// with the same text (one explanation at a time).
class FormalWorkbenchHelpIcon : public QWidget {
    Q_OBJECT
public:
    FormalWorkbenchHelpIcon(const QString& message, std::function<void(bool)> setHovered, QWidget* parent = nullptr);

    void setMessage(const QString& message);
    const QString& message() const { return m_message; }
    void setCompanionBubble(FormalWorkbenchHelpBubble* bubble);
    // Whether a tooltip request would be answered now.
    bool showsTooltip() const;

    QSize sizeHint() const override { return {18, 18}; }

protected:
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_message;
    std::function<void(bool)> m_setHovered;
    QPointer<FormalWorkbenchHelpBubble> m_bubble;
};

// A dark rounded bubble ("#2F3035", corner 4, soft shadow) of white 12 px text with 2 px of extra
// line spacing, padded 10 × 8, at most 264 wide (text wraps at 244) and as high as its text. Clicks
// and the pointer pass through it. Shown with fadeIn() and hidden with fadeOut() (an opacity fade);
// showing it hides a tooltip of the same text.
class FormalWorkbenchHelpBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumWidth = 264;
    static constexpr int horizontalPadding = 10;
    static constexpr int verticalPadding = 8;
    // The room the shadow needs around the card, inside the widget.
    static constexpr int shadowMargin = 10;

    explicit FormalWorkbenchHelpBubble(const QString& message, QWidget* parent = nullptr);

    void setMessage(const QString& message);
    const QString& message() const { return m_message; }
    // The card (without the shadow's margin) for the current message.
    QSize cardSize() const;
    // The card's rectangle inside the widget.
    QRect cardRect() const;

    void fadeIn();
    void fadeOut();

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_message;
};

// The style of the link-like help button: `activeOrange` while `isHovered` (the caller's flag,
// handed in at each refresh) or while pressed, `accent` otherwise; opacity 0.82 while pressed.
struct RuleFileSampleHelpButtonStyle {
    QColor accent;
    bool isHovered = false;
    QColor activeOrange;
};
struct RuleFileSampleHelpLabelLook {
    QColor color;
    double opacity = 1.0;
    friend bool operator==(const RuleFileSampleHelpLabelLook&, const RuleFileSampleHelpLabelLook&) = default;
};
RuleFileSampleHelpLabelLook ruleFileSampleHelpLabelLook(const RuleFileSampleHelpButtonStyle& style, bool pressed);

// A text button drawn in that style (the label's whole rectangle is the hit area). Reports the
// pointer entering and leaving through `hoverChanged`, so the caller can keep the flag it hands back.
class RuleFileSampleHelpButton : public QAbstractButton {
    Q_OBJECT
public:
    RuleFileSampleHelpButton(const QString& text, const RuleFileSampleHelpButtonStyle& style, QWidget* parent = nullptr);

    void setButtonStyle(const RuleFileSampleHelpButtonStyle& style);
    void setLabelPixelSize(double pixelSize);
    RuleFileSampleHelpLabelLook currentLook() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void hoverChanged(bool hovered);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    RuleFileSampleHelpButtonStyle m_style;
    double m_labelPixelSize = 13;
};

} // namespace LQBatchRename
