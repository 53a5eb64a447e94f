#pragma once

#include "DesignSystem/Core/DesignTheme.h"

#include <QAbstractButton>

#include <functional>
#include <optional>
#include <string>

namespace LQBatchRename {

// A flat text button of the file collection's toolbar: an optional icon (an asset picture 20 × 20,
// which wins over a system symbol at 12 px in an 18-wide frame) 6 before the caption at 12 px,
// padded 10 either side, 32 high. Ink caption, muted and at opacity 0.52 while disabled; a grey
// rounded fill while hovered and enabled; the pointing hand while enabled. A click calls the action.
class WorkspaceToolbarTextButton : public QAbstractButton {
    Q_OBJECT
public:
    WorkspaceToolbarTextButton(const QString& title, std::optional<std::string> systemImage,
                               std::optional<std::string> assetName, const DesignTheme& theme,
                               std::function<void()> action, QWidget* parent = nullptr);

    void setTheme(const DesignTheme& theme);
    void setAction(std::function<void()> action);
    const DesignTheme& theme() const { return m_theme; }
    bool isHovered() const { return m_hovered; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::optional<std::string> m_systemImage;
    std::optional<std::string> m_assetName;
    DesignTheme m_theme;
    std::function<void()> m_action;
    bool m_hovered = false;
};

} // namespace LQBatchRename
