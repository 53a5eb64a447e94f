/*
 * Draws and drives what stands in place of an empty task list: a clickable card, or a still
 * picture with a hint for the creation features. The container observes the workbench and, after
 * each change it listens for, reads the state back, shows one of the two children or hides itself,
 * and passes the look to the card. A click on the card opens the chooser, and the chosen paths go
 * to the import part. Geometry, texts and colours come from the face rules, so this code only
 * rounds, places and paints them.
 */
#include "App/Views/Workspace/WorkspaceTaskListEmptyState.h"

#include "App/Views/Workspace/WorkspaceItemPanels.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceWorkbenchState.h"
#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"

#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace LQBatchRename {

namespace {
constexpr double kCardCornerRadius = 14;
constexpr int kCardIconSize = 64;
constexpr int kCardSpacing = 14;

// The size is passed along because a string_view need not end in a null character.
QString workspaceTaskListEmptyStateQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Position and size are rounded separately: an x of 106.67 with a width of 186.67 becomes 107 and
// 187.
QRect toRect(const WorkspaceRect& rect) {
    return QRect(static_cast<int>(std::lround(rect.x)), static_cast<int>(std::lround(rect.y)),
                 static_cast<int>(std::lround(rect.width)), static_cast<int>(std::lround(rect.height)));
}
} // namespace

// MARK: - Card

WorkspaceEmptyCard::WorkspaceEmptyCard(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("file-collection-empty"));
    setAccessibleDescription(workspaceTaskListEmptyStateQt(kWorkspaceEmptyCardHint));
    setFont(designFont(15, QFont::Medium));
    // The card takes the focus by the Tab key but not by a mouse click.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    // Gives the card its title, accessible name and cursor from the default feature, so it is
    // complete before anyone calls setLook.
    setLook(m_feature, false, false);
}

void WorkspaceEmptyCard::setLook(WorkspaceFeature feature, bool isBusy, bool isDropTargeted) {
    m_feature = feature;
    m_busy = isBusy;
    m_dropTargeted = isDropTargeted;
    const QString title = workspaceTaskListEmptyStateQt(workspaceEmptyCardTitle(feature, isDropTargeted));
    setText(title);
    setAccessibleName(title);
    // A disabled button emits no clicked signal, so a busy card cannot open the panel; the
    // pointing hand goes away with it.
    setEnabled(!isBusy);
    if (isBusy) {
        unsetCursor();
    } else {
        setCursor(Qt::PointingHandCursor);
    }
    update();
}

QColor WorkspaceEmptyCard::backgroundColor() const {
    return designQColor(workspaceEmptyCardFill(designRuntimeTheme(this), m_busy, m_dropTargeted, m_hovered));
}

// The hover flag is kept here because backgroundColor reads it on the next paint; the repaint has
// to be requested along with the change.
void WorkspaceEmptyCard::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void WorkspaceEmptyCard::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void WorkspaceEmptyCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& theme = designRuntimeTheme(this).colors;
    // A pen is centred on its path, so one pixel of inset keeps the outer half of the 2-wide drop
    // border inside the widget.
    const QRectF bounds = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(bounds, kCardCornerRadius, kCardCornerRadius);
    painter.fillPath(shape, backgroundColor());

    QPen border;
    border.setCapStyle(Qt::FlatCap);
    border.setJoinStyle(Qt::MiterJoin);
    border.setMiterLimit(10);
    if (m_dropTargeted) {
        border.setColor(designQColor(theme.accent));
        border.setWidthF(2);
        // At width 2 this gives dashes of 7 and gaps of 5; a change of the pen width must change
        // the divisors too.
        border.setDashPattern({7.0 / 2, 5.0 / 2}); // dash lengths are in units of the pen width
    } else {
        border.setColor(designQColor(workspaceEmptyCardBorder(designRuntimeTheme(this))));
        border.setWidthF(1);
    }
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    // Picture and title stacked in the middle, 14 apart; the title wraps centred.
    const QFontMetrics metrics(font());
    // Leaves 16 on each side, matching the x of the text rectangle below. The floor of 0 keeps a
    // very narrow card from producing a negative width.
    const int textWidth = std::max(0, width() - 32);
    // The height of 10000 is only room to wrap in; the result gives the real height. Font, width
    // and flags must match the drawText call below, or the measured block and the drawn lines
    // disagree.
    const QRect textBounds =
        metrics.boundingRect(QRect(0, 0, textWidth, 10000), Qt::AlignHCenter | Qt::TextWordWrap, text());
    const int blockHeight = kCardIconSize + kCardSpacing + textBounds.height();
    // For a card 200 high and a title 20 high the block is 64 + 14 + 20 = 98, so it starts at 51.
    const int top = (height() - blockHeight) / 2;
    const QRect iconRect((width() - kCardIconSize) / 2, top, kCardIconSize, kCardIconSize);
    const QPixmap icon = designAssetPixmap(workspaceEmptyStateAssetName(m_feature), iconRect.size(), devicePixelRatioF());
    // A missing picture leaves its space blank and the title stays where it was.
    if (!icon.isNull()) painter.drawPixmap(iconRect, icon);
    painter.setPen(designQColor(m_dropTargeted ? theme.accent : theme.inkMuted));
    painter.setFont(font());
    painter.drawText(QRect(16, top + kCardIconSize + kCardSpacing, textWidth, textBounds.height()),
                     Qt::AlignHCenter | Qt::TextWordWrap, text());
}

// MARK: - Empty state

WorkspaceTaskListEmptyState::WorkspaceTaskListEmptyState(WorkspaceWorkbenchState& workbench,
                                                         WorkspaceImportPart& imports, WorkspaceItemChooser& chooser,
                                                         QWidget* parent)
    : QWidget(parent), m_workbench(workbench), m_imports(imports), m_chooser(chooser) {
    setObjectName(QStringLiteral("file-collection-empty-state"));
    m_card = new WorkspaceEmptyCard(this);
    connect(m_card, &QAbstractButton::clicked, this, [this] {
        if (m_workbench.isBusy()) return;
        // The chooser may call back after this widget is gone. The guarded pointer turns null
        // then, and the chosen paths are dropped instead of reaching a dead object.
        QPointer<WorkspaceTaskListEmptyState> self(this);
        // The feature is read at the time of the click, so the panel matches the current selection
        // and not the one at construction.
        m_chooser.choose(window(), workspaceEmptyCardChoice(m_workbench.selectedFeature()),
                         [self](std::vector<std::string> paths) {
                             if (self) self->m_imports.addURLsWithProgress(std::move(paths));
                         });
    });

    m_creation = new QWidget(this);
    m_creation->setObjectName(QStringLiteral("create-folders-empty-state"));
    m_creation->setAccessibleName(workspaceTaskListEmptyStateQt(kWorkspaceCreationEmptyLabel));
    m_creation->setAccessibleDescription(workspaceTaskListEmptyStateQt(kWorkspaceCreationEmptyHint));
    auto* column = new QVBoxLayout(m_creation);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* picture = new QLabel(m_creation);
    picture->setObjectName(QStringLiteral("create-empty-picture"));
    const QSize pictureSize(187, 157); // 560/3 × 472/3
    picture->setFixedSize(pictureSize);
    picture->setScaledContents(true);
    picture->setPixmap(designAssetPixmap("CreateEmptyInfo", pictureSize, devicePixelRatioF()));
    picture->setAccessibleName(QString());
    auto* hint = new QLabel(workspaceTaskListEmptyStateQt(kWorkspaceCreationEmptyText), m_creation);
    hint->setObjectName(QStringLiteral("create-empty-text"));
    hint->setFont(designFont(16));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette palette = hint->palette();
    palette.setColor(QPalette::WindowText, designQColor("#3A3A3A"));
    hint->setPalette(palette);
    column->addWidget(picture, 0, Qt::AlignHCenter);
    column->addSpacing(38);
    column->addWidget(hint);
    // The stretch takes the spare height at the bottom, so picture and text stay at the top. In a
    // frame rounded to 216 high, 157 for the picture and 38 for the gap leave 21 for the text.
    column->addStretch(1);

    using Property = WorkspacePublishedProperty;
    // The token is kept in a member so that the observation lives as long as this widget, whose
    // pointer the callback captures.
    m_observation = m_workbench.observe(
        {Property::selectedFeature, Property::rows, Property::isDropTargeted, Property::isBusy},
        [this](const WorkspacePropertyChange& change) {
            // refresh reads the workbench itself and not the change, so it has to wait for the
            // phase in which the new value is in place.
            if (change.phase == WorkspaceChangePhase::didChange) refresh();
        });
    // Observing reports later changes; this call sets up the state that already holds. It needs
    // both children to exist.
    refresh();
}

WorkspaceTaskListEmptyState::~WorkspaceTaskListEmptyState() = default;

void WorkspaceTaskListEmptyState::refresh() {
    const WorkspaceFeature feature = m_workbench.selectedFeature();
    const bool hasRows = !m_workbench.rows().empty();
    setVisible(!hasRows);
    const bool creation = workspaceShowsCreationEmptyState(feature, hasRows);
    m_creation->setVisible(creation);
    // At most one child is shown: the creation view needs an empty list and a creation feature,
    // the card an empty list and any other feature.
    m_card->setVisible(!creation && !hasRows);
    // While the creation view shows, the card keeps its old look; the refresh that brings the card
    // back updates it.
    if (!creation) m_card->setLook(feature, m_workbench.isBusy(), m_workbench.isDropTargeted());
}

void WorkspaceTaskListEmptyState::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

// Both children are placed, hidden or not, so switching between them needs no new layout.
void WorkspaceTaskListEmptyState::placeChildren() {
    m_card->setGeometry(toRect(workspaceEmptyCardRect(width(), height())));
    m_creation->setGeometry(toRect(workspaceCreationEmptyStateRect(width(), height())));
}

} // namespace LQBatchRename
