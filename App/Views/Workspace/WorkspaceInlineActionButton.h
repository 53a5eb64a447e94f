#pragma once

#include "DesignSystem/Core/DesignTheme.h"

#include <QAbstractButton>
#include <QString>

#include <optional>
#include <string>

namespace LQBatchRename {

// A compact text button with an optional leading icon (a picture 16 px, or a design symbol 11 px
// semibold), 13-px title, 6 px padding left and right, at least 28 px high. Its text is the theme's
// ink, inkMuted and 0.45 opacity when disabled; it fills #ECEDEF with 4-px corners while hovered and
// enabled; the pointing hand shows while it is enabled. The accessible name is the title.
class WorkspaceInlineActionButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Icon {
        std::optional<std::string> systemImage;
        std::optional<std::string> assetName;
    };

    WorkspaceInlineActionButton(const QString& title, Icon icon, const DesignTheme& theme, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setTheme(const DesignTheme& theme);
    bool isHovered() const { return m_isHovered; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont titleFont() const;
    int iconExtent() const;

    Icon m_icon;
    DesignTheme m_theme;
    bool m_isHovered = false;
};

} // namespace LQBatchRename
