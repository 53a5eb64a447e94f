#pragma once

#include "App/Workspace/WorkspaceFeature.h"
#include "DesignSystem/Core/DesignTheme.h"

#include <QAbstractButton>
#include <QSize>
#include <QWidget>

#include <functional>
#include <vector>

class QVariantAnimation;

namespace LQBatchRename {

class WorkspaceWorkbenchCommands;

// Whether a focus change of this kind shows the focus ring on the workbench's tiles and rows: only
// when the keyboard moved the focus, never because the window opened or was clicked.
bool workspaceShowsFocusRing(Qt::FocusReason reason);

// One large tile of the home screen ("workspace-home-feature-<case name>"): the feature's picture
// over its title on a light rounded fill. While hovered it lifts by 5 px and shows a soft shadow,
// both easing in and out over 0.2 s. A click calls the action.
class WorkspaceHomeFeatureButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHoverLift = 5;
    static constexpr int kHoverAnimationMilliseconds = 200;

    WorkspaceHomeFeatureButton(WorkspaceFeature feature, QSize tileSize, std::function<void()> action,
                               QWidget* parent = nullptr);

    WorkspaceFeature feature() const { return m_feature; }
    bool isHovered() const { return m_hovered; }
    // How far the tile is lifted and how strong its shadow is, 0 (rest) to 1 (hovered); animated.
    qreal hoverProgress() const { return m_hoverProgress; }
    // The current upward offset of the tile's drawing in pixels (0 at rest, kHoverLift hovered).
    qreal liftOffset() const { return m_hoverProgress * kHoverLift; }
    // The picture's size in pixels for `feature` (the per-feature artwork table).
    static QSize artworkSize(WorkspaceFeature feature);
    // Sets the hover state as the pointer would (used by enter/leave events).
    void setHovered(bool hovered);
    // The tile's card inside the widget: the widget is the card grown by clear margins that hold
    // the raised artwork, the lift and the shadow, and take no clicks.
    QRect cardRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    WorkspaceFeature m_feature;
    QSize m_tileSize;
    std::function<void()> m_action;
    bool m_hovered = false;
    bool m_focusRing = false;
    qreal m_hoverProgress = 0;
    QVariantAnimation* m_animation = nullptr;
};

// The home screen ("workspace-home-grid"): the greeting ("workspace-home-greeting") in the first
// cell, then the seven feature tiles in the home-grid order, four cells per row, centred on the
// theme's surface colour. A tile asks the workbench to open its feature.
class WorkspaceHomeView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kDefaultTileSize{180, 160};
    static constexpr int kDefaultGridSpacing = 28;
    static constexpr int kRowSpacing = 46;
    static constexpr int kVerticalMargin = 56;

    WorkspaceHomeView(WorkspaceWorkbenchCommands& commands, const DesignTheme& theme,
                      QSize tileSize = kDefaultTileSize, int gridSpacing = kDefaultGridSpacing,
                      QWidget* parent = nullptr);

    // The theme handed down by the root; repaints the background.
    void setTheme(const DesignTheme& theme);
    const DesignTheme& theme() const { return m_theme; }

    QWidget* greeting() const { return m_greeting; }
    QWidget* grid() const { return m_grid; }
    // The tiles in grid order.
    const std::vector<WorkspaceHomeFeatureButton*>& tiles() const { return m_tiles; }
    WorkspaceHomeFeatureButton* tile(WorkspaceFeature feature) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WorkspaceHomeFeatureButton* homeFeatureButton(WorkspaceFeature feature);
    QWidget* homeGreeting();

    WorkspaceWorkbenchCommands& m_commands;
    DesignTheme m_theme;
    QSize m_tileSize;
    int m_gridSpacing;
    QWidget* m_grid = nullptr;
    QWidget* m_greeting = nullptr;
    std::vector<WorkspaceHomeFeatureButton*> m_tiles;
};

} // namespace LQBatchRename
