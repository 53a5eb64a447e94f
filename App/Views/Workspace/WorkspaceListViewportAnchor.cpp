/*
 * Keeps a Qt scroll area's position within its document and paints its scroll bars without a
 * groove. Each helper is a QObject child of the area or bar it serves, so it is destroyed along
 * with it and can be found again by searching the direct children for its type. The clip helper
 * reacts to resizes and scroll signals by reading the document frame, asking
 * WorkspaceNativeScrollGeometry for the permitted origin and writing that back to the scroll bars.
 * The two scroller helpers intercept paint events and leave the other events to the bar.
 */
#include "App/Views/Workspace/WorkspaceListViewportAnchor.h"

#include "App/Views/Workspace/WorkspaceNativeScrollGeometry.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <cmath>

namespace LQBatchRename {

namespace {

// Filled in by hand because QScrollBar's own initStyleOption is protected. The sub-controls start
// empty, so a caller that draws through the style has to choose its parts.
QStyleOptionSlider sliderOption(const QScrollBar& bar) {
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.subControls = QStyle::SC_None;
    option.activeSubControls = QStyle::SC_None;
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    option.upsideDown = bar.invertedAppearance();
    // Styles read the direction from this state flag as well as from the orientation.
    if (bar.orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
    return option;
}

bool canScroll(const QScrollBar& bar) { return bar.maximum() > bar.minimum(); }

} // namespace

WorkspaceTopPinningClipView::WorkspaceTopPinningClipView(QAbstractScrollArea& scrollArea, bool preservesFlipped)
    : QObject(&scrollArea), m_scrollArea(scrollArea), m_preservesFlipped(preservesFlipped) {
    setObjectName(QStringLiteral("workspace-top-pinning-clip"));
    scrollArea.viewport()->installEventFilter(this);
    // The document widget is watched too, since it can change size while the viewport does not.
    if (auto* scroll = qobject_cast<QScrollArea*>(&scrollArea); scroll && scroll->widget()) {
        scroll->widget()->installEventFilter(this);
    }
    // A range change matters even when the value stays put, because the document may have become
    // shorter or taller.
    connect(scrollArea.verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { constrain(); });
    connect(scrollArea.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { constrain(); });
    connect(scrollArea.horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { constrain(); });
}

void WorkspaceTopPinningClipView::constrain() {
    // The resize and setValue calls below can emit signals and resize events that lead straight
    // back here; the flag turns those nested calls into no-ops.
    if (m_constraining) return;
    const auto document = WorkspaceListViewportAnchor::documentFrame(m_scrollArea);
    if (!document) return;
    m_constraining = true;
    const QSize clip = m_scrollArea.viewport()->size();
    QScrollBar* vertical = m_scrollArea.verticalScrollBar();
    QScrollBar* horizontal = m_scrollArea.horizontalScrollBar();
    const auto constrained = WorkspaceNativeScrollGeometry::constrainBounds(
        horizontal->value(), vertical->value(), document->width(), document->height(), clip.width(), clip.height(),
        m_preservesFlipped);
    // The document is resized before the scroll values are set, because QScrollArea derives its
    // ranges from the widget's size and setValue clamps to the range.
    if (constrained.stretchedDocumentHeight) {
        WorkspaceListViewportAnchor::setDocumentHeight(m_scrollArea, *constrained.stretchedDocumentHeight);
    }
    // A Qt viewport's origin is its top: an unflipped clip's bottom origin is the same top offset.
    const double top = m_preservesFlipped
                           ? constrained.originY
                           : WorkspaceNativeScrollGeometry::offsetFromTop(
                                 constrained.originY, clip.height(),
                                 constrained.stretchedDocumentHeight.value_or(document->height()), false);
    // Scroll bars hold whole numbers, so the origin is rounded to the nearest one before it is
    // compared and written.
    const int y = static_cast<int>(std::lround(top));
    const int x = static_cast<int>(std::lround(constrained.originX));
    if (vertical->value() != y) vertical->setValue(y);
    if (horizontal->value() != x) horizontal->setValue(x);
    m_constraining = false;
}

bool WorkspaceTopPinningClipView::eventFilter(QObject* watched, QEvent* event) {
    // The filter runs before the watched object handles its own resize, and the event is then
    // passed on.
    if (event->type() == QEvent::Resize) constrain();
    return QObject::eventFilter(watched, event);
}

WorkspaceTracklessScroller::WorkspaceTracklessScroller(QScrollBar& bar) : QObject(&bar), m_bar(bar) {
    setObjectName(QStringLiteral("workspace-trackless-scroller"));
    bar.installEventFilter(this);
    // Requests a repaint so the new look replaces what the bar has already drawn.
    bar.update();
}

// Returns null when none is installed on this bar.
WorkspaceTracklessScroller* WorkspaceTracklessScroller::of(const QScrollBar& bar) {
    return bar.findChild<WorkspaceTracklessScroller*>(QString(), Qt::FindDirectChildrenOnly);
}

bool WorkspaceTracklessScroller::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &m_bar || event->type() != QEvent::Paint) return QObject::eventFilter(watched, event);
    // Only the knob: no groove, no arrows, nothing while the list fits.
    if (!canScroll(m_bar)) return true;
    QStyleOptionSlider option = sliderOption(m_bar);
    // The style supplies the knob's place, so the painted shape lies where the bar takes mouse
    // presses on its slider.
    const QRect knob = m_bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &m_bar);
    if (knob.isEmpty()) return true;
    QPainter painter(&m_bar);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = designQColor(designRuntimeTheme(&m_bar).colors.inkMuted);
    colour.setAlphaF(m_bar.isSliderDown() ? 0.7 : 0.45);
    // An inset of 2 on each side turns a 12 by 60 knob into 8 by 56; the radius of 4 then rounds
    // the ends fully.
    const QRectF shape = QRectF(knob).adjusted(2, 2, -2, -2);
    const double radius = std::min(shape.width(), shape.height()) / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(shape, radius, radius);
    return true;
}

WorkspacePersistentScroller::WorkspacePersistentScroller(QScrollBar& bar) : QObject(&bar), m_bar(bar) {
    setObjectName(QStringLiteral("workspace-persistent-scroller"));
    bar.installEventFilter(this);
    bar.update();
}

WorkspacePersistentScroller* WorkspacePersistentScroller::of(const QScrollBar& bar) {
    return bar.findChild<WorkspacePersistentScroller*>(QString(), Qt::FindDirectChildrenOnly);
}

// Unlike the trackless scroller, this one still paints when there is nothing to scroll.
bool WorkspacePersistentScroller::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &m_bar || event->type() != QEvent::Paint) return QObject::eventFilter(watched, event);
    // The style's knob and arrows over the list's own background, without the groove.
    QStyleOptionSlider option = sliderOption(m_bar);
    option.subControls = QStyle::SC_ScrollBarSlider | QStyle::SC_ScrollBarAddLine | QStyle::SC_ScrollBarSubLine;
    // Marks the knob as pressed, so the style can draw it that way during a drag.
    if (m_bar.isSliderDown()) {
        option.activeSubControls = QStyle::SC_ScrollBarSlider;
        option.state |= QStyle::State_Sunken;
    }
    // With an empty range only the arrows are left.
    if (!canScroll(m_bar)) option.subControls &= ~QStyle::SC_ScrollBarSlider;
    QPainter painter(&m_bar);
    m_bar.style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, &m_bar);
    return true;
}

// Can be called repeatedly: it returns true only when it installs the helper, and false when one
// is already there.
bool WorkspaceListViewportAnchor::reconcileTopPinningClipView(QAbstractScrollArea& scrollArea) {
    if (topPinningClipView(scrollArea)) return false;
    // A Qt viewport always counts from its top; the offsets it shows are kept as they are.
    auto* clip = new WorkspaceTopPinningClipView(scrollArea, true);
    // Applied at once, as the helper otherwise waits for the next resize or scroll signal.
    clip->constrain();
    return true;
}

WorkspaceTopPinningClipView* WorkspaceListViewportAnchor::topPinningClipView(const QAbstractScrollArea& scrollArea) {
    return scrollArea.findChild<WorkspaceTopPinningClipView*>(QString(), Qt::FindDirectChildrenOnly);
}

// Gives the document's rectangle in viewport coordinates, so its top is negative once scrolled.
// Without a document widget or an item model there is no frame.
std::optional<QRectF> WorkspaceListViewportAnchor::documentFrame(const QAbstractScrollArea& scrollArea) {
    if (const auto* scroll = qobject_cast<const QScrollArea*>(&scrollArea)) {
        if (!scroll->widget()) return std::nullopt;
        return QRectF(scroll->widget()->geometry());
    }
    if (const auto* items = qobject_cast<const QAbstractItemView*>(&scrollArea); items && !items->model()) {
        return std::nullopt;
    }
    const QScrollBar* vertical = scrollArea.verticalScrollBar();
    const QScrollBar* horizontal = scrollArea.horizontalScrollBar();
    const QSize clip = scrollArea.viewport()->size();
    // Reads the scroll values as pixels: a maximum of 600, a viewport 400 high and a value of 150
    // give a top of -150 and a height of 1000.
    return QRectF(-horizontal->value(), -vertical->value(), horizontal->maximum() + clip.width(),
                  vertical->maximum() + clip.height());
}

void WorkspaceListViewportAnchor::setDocumentHeight(QAbstractScrollArea& scrollArea, double height) {
    auto* scroll = qobject_cast<QScrollArea*>(&scrollArea);
    // Only a QScrollArea whose widget keeps its own size can be stretched; a resizable widget is
    // sized by the area itself, and other scroll areas have no document widget to resize.
    if (!scroll || !scroll->widget() || scroll->widgetResizable()) return;
    QWidget* document = scroll->widget();
    const int target = static_cast<int>(std::lround(height));
    if (document->height() != target) document->resize(document->width(), target);
}

} // namespace LQBatchRename
