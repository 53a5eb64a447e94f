/*
 * Draws a short message as a capsule and works out its line breaks, size and place in the parent.
 * lines() does the wrapping for both measuring and painting: sizeForWidth() derives the capsule
 * from its result, and paintEvent() calls it again with the width the widget really has. These
 * methods must therefore use the same font and paddings, or the painted text would break
 * differently from the measured text.
 */
#include "UtilityPackage/UtilityViews/Shell/ToastView.h"

#include "UtilityPackage/UtilityViews/Shell/ShellPanelDrawing.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace Utility {
namespace {

const QChar ellipsis(0x2026);

// The first line of `text` that fits `width` when wrapped at word boundaries (anywhere when a
// word is longer than the line); its length in characters.
int firstLineLength(const QString& text, const QFont& font, qreal width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    int length = text.size();
    if (line.isValid()) {
        line.setLineWidth(width);
        // At least one character, so that lines() moves forward on each pass even when the width
        // is too small for a single glyph.
        length = std::max(1, line.textLength());
    }
    layout.endLayout();
    return std::min<int>(length, text.size());
}

// `text` shortened from its end until it and a trailing ellipsis fit `width`.
QString withEllipsis(QString text, const QFontMetricsF& metrics, qreal width) {
    while (!text.isEmpty() && metrics.horizontalAdvance(text + ellipsis) > width) text.chop(1);
    // When even one character does not fit beside it, the ellipsis is returned alone.
    return text + ellipsis;
}

} // namespace

ToastView::ToastView(QString message, QWidget* parent) : QWidget(parent), m_message(std::move(message)) {
    setObjectName(QStringLiteral("utility.toast"));
    // Leaves the corners outside the capsule transparent, as paintEvent() fills just the rounded
    // path.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(ShellPanelDrawing::srgb(0, 0, 0, 0.18));
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
    setAccessibleName(m_message);
}

// Places the view again for the new text, then asks for a repaint, since two messages can give the
// same geometry.
void ToastView::setMessage(QString message) {
    if (message == m_message) return;
    m_message = std::move(message);
    setAccessibleName(m_message);
    placeInParent();
    update();
}

QStringList ToastView::lines(int availableWidth) const {
    const QFont font = ShellPanelDrawing::font(kFontPixelSize, QFont::Medium);
    const QFontMetricsF metrics(font);
    // Kept positive for the wrapping: an offered width of 20 less 32 of padding would be -12 and
    // becomes 1.
    const qreal width = std::max(1, availableWidth - 2 * kHorizontalPadding);
    QStringList result;
    QString rest = m_message;
    rest.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (;;) {
        const int lineBreak = rest.indexOf(QLatin1Char('\n'));
        const QString paragraph = lineBreak < 0 ? rest : rest.left(lineBreak);
        // An empty paragraph takes no characters but still yields an empty row, which counts
        // towards kMaximumLines.
        const int length = paragraph.isEmpty() ? 0 : firstLineLength(paragraph, font, width);
        QString line = paragraph.left(length);
        const bool paragraphDone = length >= paragraph.size();
        // Drops what this row used. A finished paragraph also loses its line break: "ab\ncd"
        // leaves "cd". A wrapped one continues at the first character that did not fit.
        rest = paragraphDone ? (lineBreak < 0 ? QString() : rest.mid(lineBreak + 1)) : rest.mid(length);
        // A line break at the very end counts as more, so "a\nb\n" gives "a" and "b" with an
        // ellipsis.
        const bool more = !paragraphDone || lineBreak >= 0;
        if (result.size() + 1 == kMaximumLines && more) {
            // The last line that may be drawn, with text after it: cut it with an ellipsis.
            QString tail = line;
            while (tail.endsWith(QLatin1Char(' '))) tail.chop(1);
            result.push_back(withEllipsis(tail, metrics, width));
            return result;
        }
        while (line.endsWith(QLatin1Char(' ')) && !paragraphDone) line.chop(1);
        // A wrapped row has lost its trailing spaces here, so they affect neither the measured
        // width nor the centring.
        result.push_back(line);
        if (!more) return result;
    }
}

QSize ToastView::sizeForWidth(int availableWidth) const {
    const QFontMetricsF metrics(ShellPanelDrawing::font(kFontPixelSize, QFont::Medium));
    const QStringList drawn = lines(availableWidth);
    qreal textWidth = 0;
    for (const QString& line : drawn) textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    // Rounded up so that paintEvent() finds room for the same line breaks: text 100.3 wide gives
    // 101 + 32 = 133, and 101 remain for the text when it is wrapped again.
    const int width = std::min(availableWidth, int(std::ceil(textWidth)) + 2 * kHorizontalPadding);
    const int height = int(std::ceil(metrics.lineSpacing() * drawn.size())) + 2 * kVerticalPadding;
    // The two paddings are the least width, even when less was offered.
    return {std::max(width, 2 * kHorizontalPadding), height};
}

QRect ToastView::placement(const QSize& window, const QSize& toast) {
    // In a 400 × 300 window a 133 × 57 toast gets x = 267 / 2 = 133 and y = 300 - 40 - 57 = 203.
    return QRect(QPoint((window.width() - toast.width()) / 2, window.height() - kBottomInset - toast.height()), toast);
}

// Without a parent there is nothing to be placed in, so just the size is set.
void ToastView::placeInParent() {
    if (!parentWidget()) {
        resize(sizeHint());
        return;
    }
    setGeometry(placement(parentWidget()->size(), sizeForWidth(parentWidget()->width())));
}

QSize ToastView::sizeHint() const { return sizeForWidth(availableWidth()); }

int ToastView::availableWidth() const {
    // Without a window around it a toast takes what its text needs, up to a generous line.
    return parentWidget() ? parentWidget()->width() : 4096;
}

void ToastView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect());
    // Half the height as radius turns the short ends into half circles.
    const qreal radius = capsule.height() / 2;
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    painter.fillPath(path, ShellPanelDrawing::srgb(0, 0, 0, 0.78));

    const QFont font = ShellPanelDrawing::font(kFontPixelSize, QFont::Medium);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QStringList drawn = lines(width());
    qreal top = kVerticalPadding;
    for (const QString& line : drawn) {
        // Rows are one line spacing high, the same step that sizeForWidth() multiplies by the
        // number of lines.
        const QRectF row(kHorizontalPadding, top, width() - 2 * kHorizontalPadding, metrics.lineSpacing());
        painter.drawText(row, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, line);
        top += metrics.lineSpacing();
    }
}

} // namespace Utility
