/*
 * Builds the feature sidebar and the return-home button, and paints rows, badge and column by hand
 * from theme colours. A click on a row runs the action the sidebar gave it, which asks the
 * commands object to switch; the workbench then reports the change and refreshSelection copies its
 * selected feature into the rows. The sidebar holds the workbench and the commands by reference,
 * so both must outlive it. Theme changes come in through the sidebar's setTheme and are handed on
 * to the rows, while the return-home button looks its accent up when it paints.
 */
#include "App/Views/Workspace/WorkspaceNavigationView.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceWorkbenchCommands.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceWorkbenchState.h"

#include "App/Views/Workspace/WorkspaceHomeView.h"
#include "App/Workspace/WorkspaceIconAssets.h"
#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace LQBatchRename {

namespace {
constexpr double kRowCornerRadius = 10;
constexpr int kRowPadding = 10;
constexpr int kRowIconTitleSpacing = 8;
constexpr int kRowTitlePixelSize = 14;
constexpr double kHoverFillOpacity = 0.6;
constexpr int kLogoSize = 43;

constexpr std::string_view kReturnHomeTitle = "返回首页";
constexpr std::string_view kReturnHomeInkHex = "#25262C";
constexpr int kBadgeSize = 24;
constexpr double kBadgeCornerRadius = 5;
constexpr QSize kChevronSize{12, 11};
constexpr int kReturnHomeSpacing = 6;

// The length is passed along because a string_view need not end in a zero byte, and the bytes are
// read as UTF-8, which the Chinese title needs.
QString workspaceNavigationViewQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A one-line label that draws a name too long for its width cut with "…", and then shows the
// whole name as its tooltip; text() stays the whole name.
class WorkspaceNavigationElidedNameLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Replaces QLabel's own drawing, so font, colour role and alignment have to be taken from the
    // label here. elidedText returns the name unchanged when it fits.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        const QRect area = contentsRect();
        painter.drawText(area, static_cast<int>(alignment()) | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const bool cut = fontMetrics().horizontalAdvance(text()) > contentsRect().width();
        // The tooltip is cleared as well as set, so a label that grows wide enough for its name
        // stops offering one.
        setToolTip(cut ? text() : QString());
    }
};
} // namespace

// MARK: - Row

WorkspaceNavigationButton::WorkspaceNavigationButton(WorkspaceFeature feature, bool isSelected, const DesignTheme& theme,
                                                     std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_feature(feature), m_selected(isSelected), m_theme(theme), m_action(std::move(action)) {
    // caseName gives the stable part of the object name, while rawValue gives the visible title;
    // iconAssetName also looks the icon up by rawValue.
    setObjectName(QStringLiteral("workspace-feature-navigation-") + workspaceNavigationViewQt(caseName(feature)));
    const QString title = workspaceNavigationViewQt(rawValue(feature));
    setText(title);
    setAccessibleName(title);
    setFont(designFont(kRowTitlePixelSize));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Checkable so that accessibility reports the selected row; the check follows the selection
    // only (a click never toggles it, see nextCheckState).
    setCheckable(true);
    // setChecked emits toggled but not clicked, so selecting a row from code does not run its
    // action.
    setChecked(isSelected);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action) m_action();
    });
}

// The base version flips the check of a checkable button on each click. If that ran, a refused
// switch could leave a row reported as checked while m_selected, and so its fill, said otherwise
// until the next refresh.
void WorkspaceNavigationButton::nextCheckState() {}

// Painting reads m_selected and accessibility reads the check, so both must change together.
void WorkspaceNavigationButton::setSelected(bool selected) {
    m_selected = selected;
    setChecked(selected);
    update();
}

void WorkspaceNavigationButton::setTheme(const DesignTheme& theme) {
    m_theme = theme;
    update();
}

void WorkspaceNavigationButton::setHovered(bool hovered) {
    if (hovered == m_hovered) return;
    m_hovered = hovered;
    update();
}

// Selection wins over hover, so pointing at the selected row does not fade its fill. The hover
// factor multiplies the theme colour's own alpha instead of replacing it: an opaque colour ends at
// 0.6, one at 0.5 ends at 0.3.
QColor WorkspaceNavigationButton::backgroundColor() const {
    if (m_selected) return designQColor(m_theme.canvasDeep);
    if (m_hovered) {
        QColor fill = designQColor(m_theme.canvasDeep);
        fill.setAlphaF(static_cast<float>(fill.alphaF() * kHoverFillOpacity));
        return fill;
    }
    return Qt::transparent;
}

std::string_view WorkspaceNavigationButton::iconAssetName() const {
    const auto item = WorkspaceIconAssets::sidebarItem(rawValue(m_feature));
    if (!item) return {};
    return (m_selected || m_hovered) ? item->activeAsset : item->normalAsset;
}

QSize WorkspaceNavigationButton::sizeHint() const {
    // A title 56 px wide gives 10 + 20 + 8 + 56 + 10 = 104. The icon's room is counted even when
    // the feature has no icon, which matches paintEvent, where the title's left edge does not
    // depend on it.
    const int titleWidth = QFontMetrics(font()).horizontalAdvance(text());
    return {kRowPadding + kIconSize + kRowIconTitleSpacing + titleWidth + kRowPadding,
            std::max(kMinimumHeight, QFontMetrics(font()).height())};
}

// Using the full hint as the minimum keeps a layout from squeezing the row below its title's
// width.
QSize WorkspaceNavigationButton::minimumSizeHint() const { return sizeHint(); }

void WorkspaceNavigationButton::focusInEvent(QFocusEvent* event) {
    // Set before the base handler, which requests the repaint that shows the ring. The reason for
    // the focus change decides whether there is one, so a row can hold focus without being
    // outlined.
    m_focusRing = workspaceShowsFocusRing(event->reason());
    QAbstractButton::focusInEvent(event);
}

void WorkspaceNavigationButton::focusOutEvent(QFocusEvent* event) {
    m_focusRing = false;
    QAbstractButton::focusOutEvent(event);
}

void WorkspaceNavigationButton::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void WorkspaceNavigationButton::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void WorkspaceNavigationButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRowCornerRadius, kRowCornerRadius);
    painter.fillPath(shape, backgroundColor());
    if (m_focusRing) {
        painter.setPen(QPen(designQColor(m_theme.accent), 1.5));
        painter.drawPath(shape);
    }

    const QRect iconRect(kRowPadding, (height() - kIconSize) / 2, kIconSize, kIconSize);
    const std::string_view asset = iconAssetName();
    if (!asset.empty()) {
        // The device pixel ratio goes into the request so that the picture suits the screen's
        // density. A null pixmap is skipped, and the row then shows its title alone.
        const QPixmap icon = designAssetPixmap(asset, iconRect.size(), devicePixelRatioF());
        if (!icon.isNull()) painter.drawPixmap(iconRect, icon);
    }
    painter.setFont(font());
    painter.setPen(designQColor(m_theme.ink));
    // QRect::right() is left + width - 1, here 29, so the added 1 makes the title start at 10 + 20
    // + 8 = 38, the same sum sizeHint uses.
    const int textLeft = iconRect.right() + 1 + kRowIconTitleSpacing;
    // A row narrower than the title's left edge would give a negative width, hence the lower bound
    // of 0.
    painter.drawText(QRect(textLeft, 0, std::max(0, width() - textLeft), height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

// MARK: - Sidebar

WorkspaceNavigationView::WorkspaceNavigationView(WorkspaceWorkbenchState& workbench, WorkspaceWorkbenchCommands& commands,
                                                 const DesignTheme& theme, const QString& productName, QWidget* parent)
    : QWidget(parent), m_workbench(workbench), m_commands(commands), m_theme(theme) {
    setObjectName(QStringLiteral("workspace-feature-navigation"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(sidebarBrand(productName));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("workspace-feature-navigation-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* rows = new QWidget;
    auto* stack = new QVBoxLayout(rows);
    stack->setContentsMargins(14, 30, 8, 12);
    stack->setSpacing(10);
    const WorkspaceFeature selected = m_workbench.selectedFeature();
    for (const WorkspaceFeature feature : WorkspaceFeatureCases::navigationCases) {
        auto* row = new WorkspaceNavigationButton(feature, feature == selected, m_theme, [this, feature] {
            m_commands.setSelectedFeature(feature);
            // A refused switch leaves the previous feature selected: show what the workbench holds.
            refreshSelection();
        });
        // The row was built without a parent; from here the scrolled widget owns it. That widget
        // belongs to the sidebar, so the `this` captured by the action stays valid as long as the
        // row can be clicked.
        row->setParent(rows);
        stack->addWidget(row);
        // These pointers do not own the rows. They stay usable because the rows are built once
        // here and are not removed while the sidebar lives.
        m_rows.push_back(row);
    }
    // Takes up the spare height, so a few rows stay at the top of a tall sidebar instead of
    // spreading out.
    stack->addStretch(1);
    scroll->setWidget(rows);
    rows->setAutoFillBackground(false); // setWidget turns it on; the column's canvas shows through
    column->addWidget(scroll, 1);

    m_observation = m_workbench.observe({WorkspacePublishedProperty::selectedFeature},
                                        [this](const WorkspacePropertyChange& change) {
                                            // refreshSelection reads the workbench rather than the
                                            // change it is given, so it has to wait for the phase
                                            // in which the new value is in place.
                                            if (change.phase == WorkspaceChangePhase::didChange) refreshSelection();
                                        });
}

WorkspaceNavigationView::~WorkspaceNavigationView() = default;

// Runs once, from the constructor. It creates m_productName, which setTheme uses without a null
// check, so this must come before any theme change.
QWidget* WorkspaceNavigationView::sidebarBrand(const QString& productName) {
    m_brand = new QWidget(this);
    m_brand->setObjectName(QStringLiteral("workspace-feature-navigation-brand"));
    m_brand->setAccessibleName(productName);
    auto* column = new QVBoxLayout(m_brand);
    column->setContentsMargins(16, 16, 16, 0);
    column->setSpacing(10);
    auto* logo = new QLabel(m_brand);
    // The fixed size comes first because the picture below is requested at logo->size().
    logo->setFixedSize(kLogoSize, kLogoSize);
    logo->setScaledContents(true);
    logo->setPixmap(designAssetPixmap("ProductLogo", logo->size(), devicePixelRatioF()));
    logo->setAccessibleName(QString());
    column->addWidget(logo);
    m_productName = new WorkspaceNavigationElidedNameLabel(productName, m_brand);
    m_productName->setObjectName(QStringLiteral("workspace-feature-navigation-product-name"));
    m_productName->setFont(designFont(16, QFont::Bold));
    m_productName->setWordWrap(false);
    // Keeps QLabel from treating a name that looks like markup as rich text when it works out its
    // size; the painting above draws the characters as they stand in any case.
    m_productName->setTextFormat(Qt::PlainText);
    // One line whatever its length: the label never asks the fixed-width column for more room.
    m_productName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    QPalette palette = m_productName->palette();
    // WindowText is a label's default foreground role, the one the elided label's paintEvent asks
    // the palette for. setTheme must therefore write the same role.
    palette.setColor(QPalette::WindowText, designQColor(m_theme.ink));
    m_productName->setPalette(palette);
    column->addWidget(m_productName);
    return m_brand;
}

void WorkspaceNavigationView::setTheme(const DesignTheme& theme) {
    if (theme == m_theme) return;
    m_theme = theme;
    QPalette palette = m_productName->palette();
    palette.setColor(QPalette::WindowText, designQColor(m_theme.ink));
    m_productName->setPalette(palette);
    for (WorkspaceNavigationButton* row : m_rows) row->setTheme(theme);
    update();
}

// Returns null for a feature that is not among the navigation cases, so callers have to check.
WorkspaceNavigationButton* WorkspaceNavigationView::row(WorkspaceFeature feature) const {
    for (WorkspaceNavigationButton* row : m_rows) {
        if (row->feature() == feature) return row;
    }
    return nullptr;
}

void WorkspaceNavigationView::refreshSelection() {
    const WorkspaceFeature selected = m_workbench.selectedFeature();
    // Goes through all rows rather than just the old and new one, which also corrects a row that
    // had fallen out of step. A selected feature without a row leaves them all unselected.
    for (WorkspaceNavigationButton* row : m_rows) row->setSelected(row->feature() == selected);
}

void WorkspaceNavigationView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), designQColor(m_theme.canvas));
}

// MARK: - Return home

WorkspaceReturnHomeControl::WorkspaceReturnHomeControl(std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_action(std::move(action)) {
    setObjectName(QStringLiteral("workspace-return-home"));
    setText(workspaceNavigationViewQt(kReturnHomeTitle));
    setAccessibleName(workspaceNavigationViewQt(kReturnHomeTitle));
    setFont(designFont(12));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action) m_action();
    });
}

// A title 48 px wide gives 24 + 6 + 48 = 78 by at least 25.
QSize WorkspaceReturnHomeControl::sizeHint() const {
    const QFontMetrics metrics(font());
    // One pixel below for the badge's shadow.
    return {kBadgeSize + kReturnHomeSpacing + metrics.horizontalAdvance(text()),
            std::max(kBadgeSize + 1, metrics.height())};
}

void WorkspaceReturnHomeControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // At the hinted height of 25 the badge runs from 0.5 to 23.5 across and from 0 to 23 down, so
    // the shadow, shifted by one, ends at 24 and stays inside the widget.
    const QRectF badge(0.5, (height() - 1 - kBadgeSize) / 2.0, kBadgeSize - 1, kBadgeSize - 1);
    QPainterPath shape;
    shape.addRoundedRect(badge, kBadgeCornerRadius, kBadgeCornerRadius);
    painter.fillPath(shape.translated(0, 1), QColor(0, 0, 0, 20)); // black at 0.08, one pixel down
    painter.fillPath(shape, designQColor("#FFFFFF"));
    // The theme is looked up at each paint, so this control needs no setTheme. Any kind of focus
    // gives the accent outline here, unlike in the rows, where the focus reason counts.
    painter.setPen(QPen(hasFocus() ? designQColor(designRuntimeTheme(this).colors.accent) : QColor(0, 0, 0, 10),
                        hasFocus() ? 1.5 : 0.5)); // black at 0.04
    painter.drawPath(shape);
    // The chevron is stroked in the title's ink, so it follows the appearance with it.
    const QPointF origin(badge.center().x() - kChevronSize.width() / 2.0,
                         badge.center().y() - kChevronSize.height() / 2.0);
    // The points are laid out in the 12 by 11 chevron box: x goes 8, 5.2, 8, so the tip points
    // left, and y runs from 1.2 to 9.8 around 5.5, half the box. At height 25 the badge's centre
    // is (12, 11.5), the box starts at (6, 6) and the tip lands at (11.2, 11.5).
    QPainterPath chevron(origin + QPointF(8, 1.2));
    chevron.lineTo(origin + QPointF(5.2, 5.5));
    chevron.lineTo(origin + QPointF(8, 9.8));
    const QColor ink = designQColor(kReturnHomeInkHex);
    painter.strokePath(chevron, QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));

    painter.setFont(font());
    painter.setPen(ink);
    // Starts at 24 + 6 = 30, the offset sizeHint counts before the title.
    painter.drawText(QRect(kBadgeSize + kReturnHomeSpacing, 0, width() - kBadgeSize - kReturnHomeSpacing, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

} // namespace LQBatchRename
