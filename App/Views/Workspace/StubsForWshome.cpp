// Stand-ins for the home screen and sidebar until their own sources land; removed at merge.

#include "App/Views/Workspace/WorkspaceHomeView.h"
#include "App/Views/Workspace/WorkspaceNavigationView.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace LQBatchRename {

// Builds a home screen with one tile in it. A click on the tile travels from
// QAbstractButton::clicked to the action stored in the button, and that action writes to the view
// model the screen was given, so the button itself knows nothing of the view model. The sidebar
// classes keep the feature, theme and action passed to them. The paint handlers are empty, so
// these widgets draw nothing of their own; the button classes still need one, because
// QAbstractButton leaves paintEvent pure virtual.
WorkspaceHomeFeatureButton::WorkspaceHomeFeatureButton(WorkspaceFeature feature, QSize tileSize,
                                                       std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_feature(feature), m_tileSize(tileSize), m_action(std::move(action)) {
    // The test matters because calling an empty std::function throws std::bad_function_call.
    // Passing `this` as the context ties the connection to the button's lifetime.
    connect(this, &QAbstractButton::clicked, this, [this] { if (m_action) m_action(); });
}
QSize WorkspaceHomeFeatureButton::artworkSize(WorkspaceFeature) { return {64, 64}; }
void WorkspaceHomeFeatureButton::setHovered(bool hovered) { m_hovered = hovered; }
QSize WorkspaceHomeFeatureButton::sizeHint() const { return m_tileSize; }
void WorkspaceHomeFeatureButton::paintEvent(QPaintEvent*) {}
void WorkspaceHomeFeatureButton::enterEvent(QEnterEvent*) {}
void WorkspaceHomeFeatureButton::leaveEvent(QEvent*) {}

WorkspaceHomeView::WorkspaceHomeView(MainWorkspaceViewModel& viewModel, const DesignTheme& theme, QSize tileSize,
                                     int gridSpacing, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_theme(theme), m_tileSize(tileSize), m_gridSpacing(gridSpacing) {
    m_grid = new QWidget(this);
    m_grid->setObjectName(QStringLiteral("workspace-home-grid"));
    auto* column = new QVBoxLayout(m_grid);
    // The action captures the view by `this`. That holds because the tile is a child of m_grid and
    // m_grid a child of the view, so the tile is destroyed with the view.
    auto* tile = new WorkspaceHomeFeatureButton(WorkspaceFeature::fileRename, tileSize, [this] {
        // The feature is chosen before the home screen is hidden, so anything that reacts to the
        // hiding finds the selection already made.
        m_viewModel.setSelectedFeature(WorkspaceFeature::fileRename);
        m_viewModel.setIsHomeVisible(false);
    }, m_grid);
    tile->setObjectName(QStringLiteral("workspace-home-feature-fileRename"));
    // m_tiles is only for lookup by tile(); the tile belongs to its Qt parent, m_grid, and must
    // not be deleted through this list.
    m_tiles.push_back(tile);
    column->addWidget(tile);
    (new QVBoxLayout(this))->addWidget(m_grid);
}
void WorkspaceHomeView::setTheme(const DesignTheme& theme) { m_theme = theme; update(); }
// Searches the tiles in the order they were added. The constructor adds only fileRename, so
// another feature answers nullptr and callers must check.
WorkspaceHomeFeatureButton* WorkspaceHomeView::tile(WorkspaceFeature feature) const {
    for (auto* tile : m_tiles) if (tile->feature() == feature) return tile;
    return nullptr;
}
void WorkspaceHomeView::paintEvent(QPaintEvent*) {}

WorkspaceNavigationButton::WorkspaceNavigationButton(WorkspaceFeature feature, bool isSelected,
                                                     const DesignTheme& theme, std::function<void()> action,
                                                     QWidget* parent)
    : QAbstractButton(parent), m_feature(feature), m_selected(isSelected), m_theme(theme), m_action(std::move(action)) {}
void WorkspaceNavigationButton::setSelected(bool selected) { m_selected = selected; }
void WorkspaceNavigationButton::setTheme(const DesignTheme& theme) { m_theme = theme; }
void WorkspaceNavigationButton::setHovered(bool hovered) { m_hovered = hovered; }
QColor WorkspaceNavigationButton::backgroundColor() const { return Qt::transparent; }
std::string_view WorkspaceNavigationButton::iconAssetName() const { return {}; }
QSize WorkspaceNavigationButton::sizeHint() const { return {180, kMinimumHeight}; }
// The same as the hint, so a layout that honours minimum hints does not squeeze a row below 180 by
// kMinimumHeight.
QSize WorkspaceNavigationButton::minimumSizeHint() const { return sizeHint(); }
void WorkspaceNavigationButton::paintEvent(QPaintEvent*) {}
void WorkspaceNavigationButton::enterEvent(QEnterEvent*) {}
void WorkspaceNavigationButton::leaveEvent(QEvent*) {}

WorkspaceNavigationView::WorkspaceNavigationView(MainWorkspaceViewModel& viewModel, const DesignTheme& theme,
                                                 const QString& productName, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_theme(theme) {
    setObjectName(QStringLiteral("workspace-feature-navigation"));
    // Parented to the view, which deletes it.
    m_productName = new QLabel(productName, this);
}
WorkspaceNavigationView::~WorkspaceNavigationView() = default;
void WorkspaceNavigationView::setTheme(const DesignTheme& theme) { m_theme = theme; update(); }
WorkspaceNavigationButton* WorkspaceNavigationView::row(WorkspaceFeature) const { return nullptr; }
void WorkspaceNavigationView::paintEvent(QPaintEvent*) {}

WorkspaceReturnHomeControl::WorkspaceReturnHomeControl(std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_action(std::move(action)) {}
QSize WorkspaceReturnHomeControl::sizeHint() const { return {96, 28}; }
void WorkspaceReturnHomeControl::paintEvent(QPaintEvent*) {}

} // namespace LQBatchRename

#include "moc_WorkspaceHomeView.cpp"
#include "moc_WorkspaceNavigationView.cpp"
