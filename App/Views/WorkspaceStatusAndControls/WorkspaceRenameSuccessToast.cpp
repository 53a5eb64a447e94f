#include "App/Views/WorkspaceStatusAndControls/WorkspaceRenameSuccessToast.h"

#include "App/Views/WorkspaceStatusAndControls/WorkspaceStatusPresentation.h"
#include "App/Views/WorkspaceStatusAndControls/WorkspaceStatusText.h"
#include "DesignSystem/Views/DesignQt.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <utility>

namespace LQBatchRename {

namespace {

using Metrics = WorkspaceRenameSuccessToastMetrics;

const QFont& toastFont() {
    static const QFont font = designFont(Metrics::textPixelSize);
    return font;
}

const QFontMetricsF& toastMetrics() {
    static const QFontMetricsF metrics(toastFont());
    return metrics;
}

QString workspaceRenameSuccessToastQt(const std::string& text) { return QString::fromStdString(text); }

// The width a text takes laid out on one line as the rows lay it out: its natural width, and the
// overhang of a last glyph drawn past its advance ("f"), which the line breaking counts too.
double measure(std::string_view text) {
    const QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (shown.isEmpty()) return 0;
    QTextLayout layout(shown, toastFont());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    const double overhang = std::max(0.0, -toastMetrics().rightBearing(shown.back()));
    return std::max(line.naturalTextWidth(), toastMetrics().horizontalAdvance(shown)) + overhang + 1;
}

// A message wrapped within `width`, its lines balanced: where it needs more than one line, the
// narrowest width that keeps the same number of lines, so the last line is never a lone character
// or two left over from the line above.
QSizeF balancedWrap(const QString& message, double width) {
    const double lineHeight = toastMetrics().height();
    const auto lineCount = [&](const QSizeF& size) { return static_cast<int>(std::lround(size.height() / lineHeight)); };
    const QSizeF greedy = workspaceStatusTextSize(message, toastFont(), width);
    const int lines = lineCount(greedy);
    if (lines <= 1) return greedy;
    double fits = width;
    double tooNarrow = width / lines;
    for (int step = 0; step < 12 && fits - tooNarrow > 0.5; ++step) {
        const double middle = (fits + tooNarrow) / 2;
        (lineCount(workspaceStatusTextSize(message, toastFont(), middle)) <= lines ? fits : tooNarrow) = middle;
    }
    return workspaceStatusTextSize(message, toastFont(), fits);
}

// One row of the toast: where its symbol and message go inside the row, and its size.
struct RowLayout {
    QString symbol;
    QString message;
    double symbolWidth = 0;
    double messageWidth = 0;
    QSizeF size;
};

// The rows laid out for a badge `badgeWidth` wide: a compact toast keeps its message on one line
// at its ideal width; any other wraps each message within the badge's padded width.
std::vector<RowLayout> layRows(const WorkspaceSuccessToast& toast, bool compact, double badgeWidth) {
    std::vector<RowLayout> rows;
    const double available = badgeWidth - (compact ? 0 : 2 * Metrics::horizontalPadding);
    for (const auto& line : toast.lines()) {
        RowLayout row;
        row.symbol = workspaceRenameSuccessToastQt(line.symbol);
        row.message = workspaceRenameSuccessToastQt(line.message);
        const double lineHeight = toastMetrics().height();
        if (!row.symbol.isEmpty()) row.symbolWidth = std::ceil(toastMetrics().horizontalAdvance(row.symbol));
        const double symbolPart = row.symbol.isEmpty() ? 0 : row.symbolWidth + Metrics::symbolSpacing;
        double messageHeight = lineHeight;
        if (compact) {
            row.messageWidth = std::ceil(toastMetrics().horizontalAdvance(row.message));
        } else {
            const QSizeF wrapped = balancedWrap(row.message, std::max(available - symbolPart, 1.0));
            row.messageWidth = wrapped.width();
            messageHeight = std::max(wrapped.height(), lineHeight);
        }
        row.size = QSizeF(symbolPart + row.messageWidth, messageHeight);
        rows.push_back(std::move(row));
    }
    return rows;
}

double rowsHeight(const std::vector<RowLayout>& rows) {
    double height = 0;
    for (const auto& row : rows) height += row.size.height();
    if (rows.size() > 1) height += Metrics::lineSpacing * static_cast<double>(rows.size() - 1);
    return height;
}

// Finds the toast's fonts and draws its symbols and common words once, offscreen: the first toast
// comes as a batch ends, and finding its faces then (the 18 px text face, the one that draws Chinese,
// the colour symbols) would hold that turn for tens of milliseconds.
void loadToastFontsAhead() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const QString sample = QString::fromUtf8(WorkspaceSuccessToast::successSymbol.data(),
                                             static_cast<qsizetype>(WorkspaceSuccessToast::successSymbol.size())) +
                           QString::fromUtf8(WorkspaceSuccessToast::failureSymbol.data(),
                                             static_cast<qsizetype>(WorkspaceSuccessToast::failureSymbol.size())) +
                           QStringLiteral("⚠️ 0123456789 个文件夹命名重成功失败修改未执行变化（）");
    QImage image(QSize(32, 32) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.setFont(toastFont());
    painter.drawText(QPointF(0, toastMetrics().ascent()), sample);
}

} // namespace

WorkspaceRenameSuccessToast::WorkspaceRenameSuccessToast(WorkspaceSuccessToast toast, double availableWidth,
                                                         QWidget* parent)
    : QWidget(parent), m_toast(std::move(toast)), m_availableWidth(availableWidth) {
    setObjectName(QStringLiteral("workspace-rename-success-toast"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    relayout();
}

double WorkspaceRenameSuccessToast::adaptiveWidth(const WorkspaceSuccessToast& toast) {
    return Metrics::adaptiveWidth(toast, measure);
}

std::optional<double> WorkspaceRenameSuccessToast::compactFrameWidth() const {
    return Metrics::compactFrameWidth(m_toast);
}

double WorkspaceRenameSuccessToast::badgeWidth() const {
    return Metrics::badgeWidth(m_toast, m_availableWidth, measure);
}

void WorkspaceRenameSuccessToast::setToast(WorkspaceSuccessToast toast) {
    if (toast == m_toast) return;
    m_toast = std::move(toast);
    relayout();
}

void WorkspaceRenameSuccessToast::setAvailableWidth(double availableWidth) {
    if (availableWidth == m_availableWidth) return;
    m_availableWidth = availableWidth;
    relayout();
}

void WorkspaceRenameSuccessToast::followWidthOf(QWidget* area) {
    if (!area) return;
    area->installEventFilter(this);
    setAvailableWidth(area->width());
}

void WorkspaceRenameSuccessToast::refresh() {
    if (!m_source) return;
    if (auto toast = m_source()) setToast(std::move(*toast));
}

bool WorkspaceRenameSuccessToast::eventFilter(QObject* watched, QEvent* event) {
    // The area resizes before it places its overlays, so the new width is in force when it
    // centres this toast.
    if (event->type() == QEvent::Resize && watched != this) {
        if (auto* area = qobject_cast<QWidget*>(watched)) setAvailableWidth(area->width());
    }
    return QWidget::eventFilter(watched, event);
}

QSize WorkspaceRenameSuccessToast::sizeHint() const {
    const bool compact = compactFrameWidth().has_value();
    const double badge = badgeWidth();
    if (compact) {
        // A compact message keeps its ideal width even in a narrower badge; the widget spans it
        // so that nothing is clipped, the badge centred inside.
        double content = 0;
        for (const auto& row : layRows(m_toast, true, badge)) content = std::max(content, row.size.width());
        return {static_cast<int>(std::ceil(std::max(badge, content))), static_cast<int>(Metrics::compactHeight)};
    }
    const double height = rowsHeight(layRows(m_toast, false, badge)) + 2 * Metrics::verticalPadding;
    return {static_cast<int>(std::ceil(badge)), static_cast<int>(std::ceil(height))};
}

void WorkspaceRenameSuccessToast::relayout() {
    setAccessibleName(workspaceRenameSuccessToastQt(Metrics::accessibilityLabel(m_toast)));
    updateGeometry();
    resize(sizeHint());
    update();
}

void WorkspaceRenameSuccessToast::setFadeOpacity(double opacity) {
    const double clamped = std::isnan(opacity) ? 0.0 : std::clamp(opacity, 0.0, 1.0);
    if (clamped == m_fadeOpacity) return;
    m_fadeOpacity = clamped;
    update();
}

void WorkspaceRenameSuccessToast::paintEvent(QPaintEvent*) {
    if (m_fadeOpacity <= 0.0) return;
    const bool compact = compactFrameWidth().has_value();
    const double badge = badgeWidth();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_fadeOpacity);
    const QRectF badgeRect((width() - badge) / 2.0, 0, badge, height());
    QPainterPath shape;
    shape.addRoundedRect(badgeRect, Metrics::cornerRadius, Metrics::cornerRadius);
    painter.fillPath(shape, QColor::fromRgbF(0, 0, 0, static_cast<float>(Metrics::backgroundOpacity)));

    const std::vector<RowLayout> rows = layRows(m_toast, compact, badge);
    painter.setPen(Qt::white);
    painter.setFont(toastFont());
    const double lineHeight = toastMetrics().height();
    double top = (height() - rowsHeight(rows)) / 2.0;
    for (const auto& row : rows) {
        double left = (width() - row.size.width()) / 2.0;
        if (!row.symbol.isEmpty()) {
            painter.drawText(QRectF(left, top, row.symbolWidth, lineHeight),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, row.symbol);
            left += row.symbolWidth + Metrics::symbolSpacing;
        }
        const QRectF messageBox(left, top, row.messageWidth, row.size.height());
        if (compact) {
            painter.drawText(messageBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                             row.message);
        } else {
            paintWorkspaceStatusText(painter, messageBox, row.message, toastFont());
        }
        top += row.size.height() + Metrics::lineSpacing;
    }
}

std::function<QWidget*(QWidget* parent)> workspaceSuccessToastFactory(
    std::function<std::optional<WorkspaceSuccessToast>()> currentToast) {
    loadToastFontsAhead();
    return [currentToast = std::move(currentToast)](QWidget* parent) -> QWidget* {
        std::optional<WorkspaceSuccessToast> toast = currentToast ? currentToast() : std::nullopt;
        auto* widget = new WorkspaceRenameSuccessToast(
            toast ? std::move(*toast) : WorkspaceSuccessToast(std::vector<WorkspaceSuccessToast::Line>{}),
            parent ? parent->width() : 0, parent);
        widget->m_source = currentToast;
        widget->followWidthOf(parent);
        return widget;
    };
}

} // namespace LQBatchRename
