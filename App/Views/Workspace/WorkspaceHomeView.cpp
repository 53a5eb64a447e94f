/*
 * Draws the home screen: a greeting and a tile per home feature, four cells to a row on a
 * fixed-size grid centred in the view. Each tile is a button larger than its visible card; hit
 * tests and hover use the card at its resting place, while painting shifts it with the hover
 * progress. Mouse events set the hover target, the animation moves the progress towards it and
 * each step asks for a repaint. A click runs the action the tile was built with, which passes its
 * feature to the workbench commands.
 */
#include "App/Views/Workspace/WorkspaceHomeView.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceWorkbenchCommands.h"

#include "App/Workspace/WorkspaceIconAssets.h"
#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <array>
#include <cmath>

namespace LQBatchRename {

namespace {
constexpr double kTileCornerRadius = 32;
constexpr int kArtworkTitleSpacing = 10;
constexpr int kArtworkRaise = 32;
constexpr int kTitlePixelSize = 16;
constexpr std::string_view kTileFillHex = "#D9D9D933"; // #D9D9D9 at 0.2
constexpr std::string_view kTileTitleHex = "#626266";
constexpr std::string_view kShadowHex = "#BCBCBC";
constexpr double kShadowOpacity = 0.25;
constexpr double kShadowRadius = 10;
constexpr double kShadowOffset = 4;
constexpr std::string_view kFallbackArtwork = "WorkspaceDragIconFileTime";
constexpr int kFallbackArtworkSize = 88;

// The tile's drawing reaches beyond its cell: the artwork is raised above the card and the hovered
// tile lifts and casts a shadow. The widget is the cell grown by these margins, which stay clear
// and take no clicks.
constexpr int kTileTopMargin = 30;
// Also the clear space below the card. At full hover the shadow reaches 4 + 10 = 14 to the right,
// so a larger kShadowOffset or kShadowRadius needs a larger margin, or the widget's edge cuts the
// shadow off.
constexpr int kTileSideMargin = 14;

// Artwork sizes in feature declaration order (widths, then heights); creating files has no tile.
constexpr std::array<int, 8> kArtworkWidths{106, 110, 106, 110, 106, 110, 110, 88};
constexpr std::array<int, 8> kArtworkHeights{112, 102, 112, 102, 112, 102, 106, 88};

// A string_view need not end in a null character, so the length is passed along.
QString workspaceHomeViewQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The parent owns the label. Its text colour is set in its own palette, so it does not follow the
// theme.
QLabel* makeLabel(const QString& text, double pixelSize, std::string_view hex, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(designFont(pixelSize));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, designQColor(hex));
    label->setPalette(palette);
    return label;
}
} // namespace

// The ring is for keyboard focus; focus from a click or from the window becoming active shows
// none.
bool workspaceShowsFocusRing(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

// MARK: - Tile

WorkspaceHomeFeatureButton::WorkspaceHomeFeatureButton(WorkspaceFeature feature, QSize tileSize,
                                                       std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_feature(feature), m_tileSize(tileSize), m_action(std::move(action)) {
    setObjectName(QStringLiteral("workspace-home-feature-") + workspaceHomeViewQt(caseName(feature)));
    const QString title = workspaceHomeViewQt(rawValue(feature));
    setText(title);
    setAccessibleName(title);
    setFont(designFont(kTitlePixelSize));
    // Tab focus only: a click presses the tile without moving the focus to it.
    setFocusPolicy(Qt::TabFocus);
    // Without tracking, move events arrive only while a button is held, and hover would miss the
    // pointer crossing from the clear margin onto the card.
    setMouseTracking(true);
    setFixedSize(sizeHint());
    m_animation = new QVariantAnimation(this);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_hoverProgress = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function would throw.
        if (m_action) m_action();
    });
}

// A 200 × 220 tile makes a widget of 228 × 264: 14 on each side, 30 above and 14 below.
QSize WorkspaceHomeFeatureButton::sizeHint() const {
    return m_tileSize + QSize(2 * kTileSideMargin, kTileTopMargin + kTileSideMargin);
}

// The enum value is the index into both tables, so it must be below 8, and reordering or adding
// features means changing both tables in step.
QSize WorkspaceHomeFeatureButton::artworkSize(WorkspaceFeature feature) {
    const auto index = static_cast<std::size_t>(feature);
    return {kArtworkWidths[index], kArtworkHeights[index]};
}

// Leaves out the hover lift on purpose of stability: if the hit area rose with the card, a pointer
// at its lower edge would fall outside it once the tile lifts.
QRect WorkspaceHomeFeatureButton::cardRect() const {
    return QRect(QPoint(kTileSideMargin, kTileTopMargin), m_tileSize);
}

bool WorkspaceHomeFeatureButton::hitButton(const QPoint& pos) const { return cardRect().contains(pos); }

void WorkspaceHomeFeatureButton::setHovered(bool hovered) {
    // Each mouse move calls this; without the early return every move would restart the animation.
    if (hovered == m_hovered) return;
    m_hovered = hovered;
    if (hovered) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
    m_animation->stop();
    const qreal target = hovered ? 1.0 : 0.0;
    const int duration = designRuntimeTheme(this).reduceMotion ? 0 : kHoverAnimationMilliseconds;
    if (duration == 0) {
        m_hoverProgress = target;
        update();
        return;
    }
    // Starts from the progress reached so far, so a pointer that leaves at 0.4 makes the tile sink
    // from 0.4 without a jump.
    m_animation->setStartValue(m_hoverProgress);
    m_animation->setEndValue(target);
    m_animation->setDuration(duration);
    m_animation->start();
}

void WorkspaceHomeFeatureButton::focusInEvent(QFocusEvent* event) {
    m_focusRing = workspaceShowsFocusRing(event->reason());
    QAbstractButton::focusInEvent(event);
}

void WorkspaceHomeFeatureButton::focusOutEvent(QFocusEvent* event) {
    m_focusRing = false;
    QAbstractButton::focusOutEvent(event);
}

void WorkspaceHomeFeatureButton::enterEvent(QEnterEvent* event) {
    // The pointer usually enters through the clear margin, so entering the widget is not yet a
    // hover.
    setHovered(cardRect().contains(event->position().toPoint()));
    QAbstractButton::enterEvent(event);
}

void WorkspaceHomeFeatureButton::mouseMoveEvent(QMouseEvent* event) {
    setHovered(cardRect().contains(event->position().toPoint()));
    QAbstractButton::mouseMoveEvent(event);
}

void WorkspaceHomeFeatureButton::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void WorkspaceHomeFeatureButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF card = QRectF(cardRect()).translated(0, -liftOffset());

    // A soft shadow: widening rounded outlines whose opacity falls off over the radius.
    if (m_hoverProgress > 0) {
        QColor shadow = designQColor(kShadowHex);
        const QRectF shadowRect = card.translated(kShadowOffset * m_hoverProgress, kShadowOffset * m_hoverProgress);
        const int steps = static_cast<int>(kShadowRadius);
        for (int step = steps; step >= 1; --step) {
            const double grow = step * m_hoverProgress;
            const double falloff = 1.0 - static_cast<double>(step) / (steps + 1);
            // The falloffs of the 10 steps, 10/11 down to 1/11, add up to 5, so the factor 2 /
            // steps makes the opacities add up to kShadowOpacity at full hover. A point near the
            // card lies under all the outlines and one further out under fewer, which gives the
            // fade.
            shadow.setAlphaF(static_cast<float>(kShadowOpacity * m_hoverProgress * falloff * 2.0 / steps));
            QPainterPath path;
            // The radius grows with the outline, which keeps the corners parallel to the card's.
            path.addRoundedRect(shadowRect.adjusted(-grow, -grow, grow, grow), kTileCornerRadius + grow,
                                kTileCornerRadius + grow);
            painter.fillPath(path, shadow);
        }
    }

    QPainterPath shape;
    shape.addRoundedRect(card, kTileCornerRadius, kTileCornerRadius);
    painter.fillPath(shape, designQColor(kTileFillHex));

    // Artwork over the title, centred in the card, both raised by 32.
    const auto asset = WorkspaceIconAssets::homeTileAsset(m_feature);
    const QSize artSize = asset ? artworkSize(m_feature) : QSize(kFallbackArtworkSize, kFallbackArtworkSize);
    const QFontMetrics metrics(font());
    const int titleHeight = metrics.height();
    const double stackHeight = artSize.height() + kArtworkTitleSpacing + titleHeight;
    // With a card 160 high, artwork 112 high and a title 20 high, the stack is 142 and top is 9 -
    // 32 = 23 above the card's edge, which the top margin of 30 has room for.
    const double top = card.top() + (card.height() - stackHeight) / 2 - kArtworkRaise;
    const QRectF artRect(card.center().x() - artSize.width() / 2.0, top, artSize.width(), artSize.height());
    const QPixmap art =
        designAssetPixmap(asset ? *asset : kFallbackArtwork, artSize, devicePixelRatioF());
    // The source rectangle is in the pixmap's own pixels and the target in widget units, so a
    // pixmap made for a high-density screen still fills artRect. A null pixmap leaves just the
    // title.
    if (!art.isNull()) painter.drawPixmap(artRect, art, QRectF(QPointF(0, 0), art.size()));
    painter.setFont(font());
    painter.setPen(designQColor(kTileTitleHex));
    painter.drawText(QRectF(card.left(), top + artSize.height() + kArtworkTitleSpacing, card.width(), titleHeight),
                     Qt::AlignHCenter | Qt::AlignTop, text());
    if (m_focusRing) {
        painter.setPen(QPen(designQColor(designRuntimeTheme(this).colors.accent), 2));
        // The painter has no brush set, so this strokes the outline alone; shape is built from the
        // lifted card, so the ring moves with it.
        painter.drawPath(shape);
    }
}

// MARK: - Screen

WorkspaceHomeView::WorkspaceHomeView(WorkspaceWorkbenchCommands& commands, const DesignTheme& theme, QSize tileSize,
                                     int gridSpacing, QWidget* parent)
    : QWidget(parent), m_commands(commands), m_theme(theme), m_tileSize(tileSize), m_gridSpacing(gridSpacing) {
    setObjectName(QStringLiteral("workspace-home-grid"));

    m_grid = new QWidget(this);
    m_grid->setObjectName(QStringLiteral("workspace-home-cells"));
    // The cells span 4 × tile + 3 × spacing by 2 × tile + the row gap; the container adds the tiles'
    // clear margins on every side so that it stays centred on the cells.
    const QPoint cellsOrigin(kTileSideMargin, kTileTopMargin);
    // The height counts the top margin twice, though a tile needs only 14 below its card, because
    // equal margins keep the cells in the middle.
    m_grid->setFixedSize(4 * tileSize.width() + 3 * gridSpacing + 2 * kTileSideMargin,
                         2 * tileSize.height() + kRowSpacing + 2 * kTileTopMargin);

    // Four cells per row; the greeting takes the first cell of the first row.
    m_greeting = homeGreeting();
    m_greeting->setParent(m_grid);
    m_greeting->setGeometry(QRect(cellsOrigin, tileSize));
    // Cell 0 is the greeting's. Cells 1 to 3 fill the first row and 4 to 7 the second; an eighth
    // tile would fall into a third row, outside the fixed size.
    int cell = 1;
    for (const WorkspaceFeature feature : WorkspaceFeatureCases::homeGridCases) {
        WorkspaceHomeFeatureButton* tile = homeFeatureButton(feature);
        tile->setParent(m_grid);
        const QPoint origin = cellsOrigin + QPoint((cell % 4) * (tileSize.width() + gridSpacing), (cell / 4) * (tileSize.height() + kRowSpacing));
        // Places the card, not the larger widget, on the cell: the widget starts 14 to the left of
        // the cell and 30 above it.
        tile->move(origin - tile->cardRect().topLeft());
        m_tiles.push_back(tile);
        ++cell;
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // This spacer and its twin below the grid expand equally, which centres the grid.
    // kVerticalMargin is their preferred height; in a low window they can shrink below it.
    column->addSpacerItem(new QSpacerItem(0, kVerticalMargin, QSizePolicy::Minimum, QSizePolicy::Expanding));
    column->addWidget(m_grid, 0, Qt::AlignHCenter);
    column->addSpacerItem(new QSpacerItem(0, kVerticalMargin, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void WorkspaceHomeView::setTheme(const DesignTheme& theme) {
    if (theme == m_theme) return;
    m_theme = theme;
    update();
}

// Null for a feature without a tile.
WorkspaceHomeFeatureButton* WorkspaceHomeView::tile(WorkspaceFeature feature) const {
    for (WorkspaceHomeFeatureButton* tile : m_tiles) {
        if (tile->feature() == feature) return tile;
    }
    return nullptr;
}

WorkspaceHomeFeatureButton* WorkspaceHomeView::homeFeatureButton(WorkspaceFeature feature) {
    // The button has no parent yet; the caller must give it one. Once it sits in m_grid it is
    // destroyed with the view, so the captured this stays valid for its clicks.
    return new WorkspaceHomeFeatureButton(feature, m_tileSize, [this, feature] { m_commands.openHomeFeature(feature); });
}

// Returned without a parent, so the caller takes ownership. The accessible name joins the texts of
// the three labels and has to change with them.
QWidget* WorkspaceHomeView::homeGreeting() {
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("workspace-home-greeting"));
    block->setAccessibleName(QStringLiteral("Hi~ 高效批量处理 轻松搞定文件名"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(12, 0, 0, 0);
    column->setSpacing(8);
    // This stretch and the one at the end centre the text vertically in the cell.
    column->addStretch(1);
    column->addWidget(makeLabel(QStringLiteral("Hi~"), 30, "#25262C", block));
    // A nested layout lets the two lines sit 2 apart while the greeting above keeps its distance
    // of 8.
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(makeLabel(QStringLiteral("高效批量处理"), 18, "#626266", block));
    lines->addWidget(makeLabel(QStringLiteral("轻松搞定文件名"), 18, "#626266", block));
    column->addLayout(lines);
    column->addStretch(1);
    return block;
}

void WorkspaceHomeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The tiles' clear margins and translucent fill let this colour show through.
    painter.fillRect(rect(), designQColor(m_theme.surface));
}

} // namespace LQBatchRename
