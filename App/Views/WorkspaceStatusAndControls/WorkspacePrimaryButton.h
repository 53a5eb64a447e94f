#pragma once

#include "DesignSystem/Core/DesignTheme.h"

#include <QAbstractButton>

#include <functional>

namespace LQBatchRename {

// The filled accent button of a screen's main action: the caption at 14 px bold, either stretched
// to the width of its container (16 either side of the caption, at least 32 high) or a compact
// 110 × 40 button. Hover and disabled fills as workspacePrimaryButtonAppearance; the pointing hand
// while enabled. A click calls the action. The caller sets the object name and accessible name.
class WorkspacePrimaryButton : public QAbstractButton {
    Q_OBJECT
public:
    WorkspacePrimaryButton(const QString& title, const DesignTheme& theme, bool fillsWidth,
                           std::function<void()> action, QWidget* parent = nullptr);

    void setTheme(const DesignTheme& theme);
    void setAction(std::function<void()> action);
    const DesignTheme& theme() const { return m_theme; }
    bool fillsWidth() const { return m_fillsWidth; }
    bool isHovered() const { return m_hovered; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    DesignTheme m_theme;
    bool m_fillsWidth;
    std::function<void()> m_action;
    bool m_hovered = false;
};

} // namespace LQBatchRename
