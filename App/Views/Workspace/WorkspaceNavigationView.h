#pragma once

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "App/Workspace/WorkspaceFeature.h"
#include "DesignSystem/Core/DesignTheme.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <string_view>
#include <vector>

class QLabel;

namespace LQBatchRename {

class WorkspaceWorkbenchCommands;
class WorkspaceWorkbenchState;

// One sidebar row ("workspace-feature-navigation-<case name>"): the feature's 20 px icon and its
// title on a rounded fill — canvasDeep while selected, canvasDeep at 0.6 opacity while hovered,
// clear otherwise; the icon is the active picture while selected or hovered. A click calls the
// action; the row never changes its own selection.
class WorkspaceNavigationButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kMinimumHeight = 40;
    static constexpr int kIconSize = 20;

    WorkspaceNavigationButton(WorkspaceFeature feature, bool isSelected, const DesignTheme& theme,
                              std::function<void()> action, QWidget* parent = nullptr);

    WorkspaceFeature feature() const { return m_feature; }
    bool isSelected() const { return m_selected; }
    bool isHovered() const { return m_hovered; }
    void setSelected(bool selected);
    void setTheme(const DesignTheme& theme);
    // Sets the hover state as the pointer would (used by enter/leave events).
    void setHovered(bool hovered);

    // The fill behind the row in its current state (transparent when clear).
    QColor backgroundColor() const;
    // The asset name of the icon drawn in the current state, empty when the feature has no entry.
    std::string_view iconAssetName() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void nextCheckState() override;

private:
    WorkspaceFeature m_feature;
    bool m_selected;
    DesignTheme m_theme;
    std::function<void()> m_action;
    bool m_hovered = false;
    bool m_focusRing = false;
};

// The feature sidebar ("workspace-feature-navigation"): the product's logo and name, then one row
// per navigation feature in a vertical scroll area. A row asks the workbench for its feature (a
// switch it may refuse while busy); the rows follow the workbench's `selectedFeature` only.
class WorkspaceNavigationView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 180;

    WorkspaceNavigationView(WorkspaceWorkbenchState& workbench, WorkspaceWorkbenchCommands& commands,
                            const DesignTheme& theme, const QString& productName, QWidget* parent = nullptr);
    ~WorkspaceNavigationView() override;

    // The theme handed down by the root; repaints the column and its rows.
    void setTheme(const DesignTheme& theme);
    const DesignTheme& theme() const { return m_theme; }

    QWidget* brand() const { return m_brand; }
    QLabel* productNameLabel() const { return m_productName; }
    // The rows in navigation order.
    const std::vector<WorkspaceNavigationButton*>& rows() const { return m_rows; }
    WorkspaceNavigationButton* row(WorkspaceFeature feature) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* sidebarBrand(const QString& productName);
    void refreshSelection();

    WorkspaceWorkbenchState& m_workbench;
    WorkspaceWorkbenchCommands& m_commands;
    DesignTheme m_theme;
    QWidget* m_brand = nullptr;
    QLabel* m_productName = nullptr;
    std::vector<WorkspaceNavigationButton*> m_rows;
    WorkspaceObservationToken m_observation;
};

// The small "返回首页" button ("workspace-return-home") of the top bar: a white chevron badge and
// the text. A click calls the action; the host's action checks whether the view model is busy.
class WorkspaceReturnHomeControl : public QAbstractButton {
    Q_OBJECT
public:
    explicit WorkspaceReturnHomeControl(std::function<void()> action, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> m_action;
};

} // namespace LQBatchRename
