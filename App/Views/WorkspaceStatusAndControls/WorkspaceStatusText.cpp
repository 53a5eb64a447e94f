/*
 * Wraps, measures and paints centred text of one or more rows. Measuring and painting go through
 * the same layout helper and count one font height per row, so they agree on the breaks when given
 * the same text, font, width and line limit. Nothing is cached: each call lays the text out again.
 */
#include "App/Views/WorkspaceStatusAndControls/WorkspaceStatusText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <vector>

namespace LQBatchRename {

namespace {

struct LaidLine {
    QString text;
    double width = 0;
};

std::vector<LaidLine> layLines(const QString& text, const QFont& font, double width, int maximumLines) {
    std::vector<LaidLine> lines;
    // Empty text yields no rows, so its measured size is 0 by 0 and painting draws nothing.
    if (text.isEmpty()) return lines;
    width = std::max(width, 1.0);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        QString shown = text.mid(line.textStart(), line.textLength());
        while (!shown.isEmpty() && shown.back().isSpace()) shown.chop(1);
        lines.push_back({shown, line.naturalTextWidth()});
    }
    layout.endLayout();
    if (maximumLines > 0 && static_cast<int>(lines.size()) > maximumLines) {
        // The last line shown takes what is left and ends in an ellipsis.
        QString rest;
        for (std::size_t index = static_cast<std::size_t>(maximumLines) - 1; index < lines.size(); ++index)
            rest += lines[index].text;
        // The cut comes after the loop above because it discards rows that loop reads: with a
        // limit of 2 and four rows, the text is gathered from the second to the fourth.
        lines.resize(static_cast<std::size_t>(maximumLines));
        const QFontMetricsF metrics(font);
        lines.back().text = metrics.elidedText(rest.trimmed(), Qt::ElideRight, width);
        // The width from the layout belonged to the row before it was refilled, so the elided text
        // is measured anew.
        lines.back().width = metrics.horizontalAdvance(lines.back().text);
    }
    return lines;
}

} // namespace

QSizeF workspaceStatusTextSize(const QString& text, const QFont& font, double width, int maximumLines) {
    const std::vector<LaidLine> lines = layLines(text, font, width, maximumLines);
    double widest = 0;
    for (const auto& line : lines) widest = std::max(widest, line.width);
    const QFontMetricsF metrics(font);
    return {std::ceil(widest), metrics.height() * static_cast<double>(lines.size())};
}

void paintWorkspaceStatusText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
                              int maximumLines) {
    const std::vector<LaidLine> lines = layLines(text, font, box.width(), maximumLines);
    const QFontMetricsF metrics(font);
    painter.save();
    painter.setFont(font);
    double top = box.top();
    for (const auto& line : lines) {
        // A row wider than the box, as a single glyph can be in a very narrow one, is drawn past
        // its edges instead of being cut.
        painter.drawText(QRectF(box.left(), top, box.width(), metrics.height()),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, line.text);
        top += metrics.height();
    }
    painter.restore();
}

} // namespace LQBatchRename
