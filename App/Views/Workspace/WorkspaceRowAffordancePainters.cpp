/*
 * Paints the small parts of a workspace list row with QPainter: grip dots, the file-name box,
 * wrapped labels, icon buttons and the status label. Positions of the dots and the status label
 * come from the geometry functions; colours, fonts and pictures come from the design system.
 * Status texts are wrapped by statusTextLines, then shaped and kept in a table shared by all rows,
 * which paintStatusLabel draws from. The painters that change pen, clip or opacity save and
 * restore the painter, so the caller's state survives.
 */
#include "App/Views/Workspace/WorkspaceRowAffordancePainters.h"

#include "App/Workspace/WorkspaceListLayout.h"
#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"

#include <QAction>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <QTransform>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

namespace LQBatchRename {

namespace WorkspaceRowAffordances {

namespace {

constexpr const char* kGripDotHex = "#B0B1B2";
constexpr double kHoverCornerRadius = 4;
constexpr double kRowIconSide = 24;
constexpr double kRowSymbolSide = 20;
constexpr double kDisabledIconOpacity = 0.52;

// Falls back to 1 when the painter has no device.
qreal deviceRatio(const QPainter& painter) {
    const QPaintDevice* device = painter.device();
    return device ? device->devicePixelRatioF() : 1.0;
}

// In a 32 px square a side of 24 leaves 4 px around it. A side larger than `in` spills over
// evenly, as nothing is clamped.
QRectF centredSquare(const QRectF& in, double side) {
    return {in.center().x() - side / 2, in.center().y() - side / 2, side, side};
}

QString fromStd(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Draws the asset fitted into `target`; false when the resources have no such picture.
bool paintAsset(QPainter& painter, const QRectF& target, const std::string& name) {
    // Rounded up, so a target 13.2 wide asks for 14 whole pixels and not 13.
    const QSize size(static_cast<int>(std::ceil(target.width())), static_cast<int>(std::ceil(target.height())));
    const QPixmap pixmap = designAssetPixmap(name, size, deviceRatio(painter));
    if (pixmap.isNull()) return false;
    // This hint stays set on the painter; both callers wrap the call in save and restore.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The source rectangle is in the pixmap's own pixels while the target is in logical units, so
    // a 28-pixel picture fills a 14-unit target on a screen with ratio 2.
    painter.drawPixmap(target, pixmap, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
    return true;
}

// The lines of the status texts as the column shows them, laid out and shaped once. A status text
// with a colour symbol ("⛔️未开始", "🎉重命名成功") has its symbol's picture decoded again each time the
// text is shaped (its advance is not kept), twice for each row of each paint; the kept lines are
// drawn as they are. A few texts at a few sizes: the table is emptied when it grows past its bound.
const std::vector<QStaticText>& keptStatusLines(const QRectF& textRect, const QString& text, const QFont& font) {
    // Never destroyed: the kept lines hold font engines, which must not be let go after the
    // application that made them.
    static auto& kept = *new std::unordered_map<std::string, std::vector<QStaticText>>();
    constexpr std::size_t kMostKept = 256;
    // Everything that affects the wrapping goes into the key: text, font and size. The separator
    // character keeps neighbouring parts from running together.
    std::string key = text.toStdString();
    key += '\x1f';
    key += font.key().toStdString();
    key += '\x1f';
    // Sizes are compared in 1/64 px steps, so a width of 72 becomes 4608 and tiny rounding
    // differences still find the same entry.
    key += std::to_string(std::lround(textRect.width() * 64)) + 'x' + std::to_string(std::lround(textRect.height() * 64));
    if (const auto found = kept.find(key); found != kept.end()) return found->second;
    // Clearing ends the life of the vectors returned earlier, so a caller may use its reference
    // until the next call but not keep it.
    if (kept.size() >= kMostKept) kept.clear();
    std::vector<QStaticText> lines;
    for (const QString& line : statusTextLines(textRect, text, font)) {
        QStaticText& shown = lines.emplace_back(line);
        // Without this, a text that looks like markup would be interpreted instead of shown as
        // written.
        shown.setTextFormat(Qt::PlainText);
        // Shaped ahead for this font and an unscaled painter. Drawing with another font would make
        // Qt lay the text out again, so paintStatusLabel sets the same one.
        shown.prepare(QTransform(), font);
    }
    return kept.emplace(std::move(key), std::move(lines)).first->second;
}

} // namespace

QFont listFont() { return designFont(WorkspaceTaskListLayout::bodyFontSize); }

QColor listInk() { return designQColor(WorkspaceTaskListLayout::bodyInkHex); }

QColor accent() { return designQColor("#7289FE"); }

void paintGripDots(QPainter& painter, const QRectF& grip, bool isEnabled) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // An outline would make the dots larger than their 2.5 px rectangles.
    painter.setPen(Qt::NoPen);
    QColor dot = designQColor(kGripDotHex);
    dot.setAlphaF(isEnabled ? WorkspaceGripDots::enabledOpacity : WorkspaceGripDots::disabledOpacity);
    painter.setBrush(dot);
    for (const WorkspaceRowRect& rect : WorkspaceGripDots::dotRects(toRowRect(grip))) painter.drawEllipse(toQRectF(rect));
    painter.restore();
}

void paintFilenameHoverChrome(QPainter& painter, const QRectF& box, bool isActive) {
    if (!isActive || box.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen border(accent());
    border.setWidthF(WorkspaceTaskListLayout::filenameHoverStrokeWidth);
    border.setCapStyle(Qt::FlatCap);
    border.setJoinStyle(Qt::MiterJoin);
    border.setMiterLimit(10);
    painter.setPen(border);
    painter.setBrush(designQColor("#FFFFFF"));
    // The border is centred on the box's edge, as the box itself is the shape being stroked.
    painter.drawRoundedRect(box, kHoverCornerRadius, kHoverCornerRadius);
    painter.restore();
}

// Draws the text wrapped and centred vertically, and returns whether some of it did not fit.
bool paintFastListLabel(QPainter& painter, const QRectF& rect, const QString& text, std::optional<int> lineLimit,
                        const QFont& font) {
    // With no room nothing is drawn, and any text at all counts as cut off.
    if (rect.width() <= 0 || rect.height() <= 0) return !text.isEmpty();
    const QFontMetricsF metrics(font);
    const double lineHeight = std::max(metrics.lineSpacing(), 1.0);
    // A height of 50 with lines of 18 holds 2 lines. At least one line is tried even in a lower
    // rectangle, and lineLimit can lower the count but not raise it.
    int maximumLines = std::max(1, static_cast<int>(std::floor(rect.height() / lineHeight)));
    if (lineLimit) maximumLines = std::min(maximumLines, std::max(*lineLimit, 1));

    QString source = text;
    // QTextLayout breaks lines at the line separator but not at '\n'. One character replaces one,
    // so positions in `source` match those in `text`.
    source.replace(QChar('\n'), QChar::LineSeparator);
    QTextLayout layout(source, font);
    QTextOption option;
    // File names often have no spaces, so a line may break between any two characters.
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    struct Line {
        int start;
        int length;
    };
    std::vector<Line> lines;
    bool truncated = false;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // One line more than fits is created just to learn that text is left over; it is not
        // stored.
        if (static_cast<int>(lines.size()) == maximumLines) {
            truncated = true;
            break;
        }
        // The width decides how many characters the line takes, so it must be set before the
        // length is read.
        line.setLineWidth(rect.width());
        lines.push_back({line.textStart(), line.textLength()});
    }
    layout.endLayout();

    painter.save();
    painter.setClipRect(rect);
    painter.setFont(font);
    painter.setPen(listInk());
    const double blockHeight = static_cast<double>(lines.size()) * lineHeight;
    // drawText takes the baseline, hence the ascent. Two lines of 18 in a height of 50 start 7
    // below the top.
    double baseline = rect.y() + (rect.height() - blockHeight) / 2 + metrics.ascent();
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const bool isLast = index + 1 == lines.size();
        // A cut last line takes all the remaining text, so that elidedText finds it too wide and
        // adds the ellipsis.
        QString piece = isLast && truncated ? source.mid(lines[index].start) : source.mid(lines[index].start, lines[index].length);
        piece.replace(QChar::LineSeparator, QChar(' '));
        if (isLast && truncated) {
            QString cut = metrics.elidedText(piece, Qt::ElideRight, rect.width());
            if (cut == piece) {
                // The rest fits only because a line break was flattened: end this line with the ellipsis.
                QString shown = source.mid(lines[index].start, lines[index].length);
                shown.replace(QChar::LineSeparator, QChar(' '));
                // Elided once more because the added ellipsis can itself push the line past the
                // width.
                cut = metrics.elidedText(shown.trimmed() + QChar(0x2026), Qt::ElideRight, rect.width());
            }
            piece = cut;
        } else {
            while (piece.endsWith(QChar(' '))) piece.chop(1);
        }
        painter.drawText(QPointF(rect.x(), baseline), piece);
        baseline += lineHeight;
    }
    painter.restore();
    return truncated;
}

QMenu* makeCopyMenu(QWidget* parent, const QString& text, std::function<void(const QString&)> copy) {
    auto* menu = new QMenu(parent);
    // The menu deletes itself on closing, so the caller must not use the pointer afterwards.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* action = menu->addAction(QString::fromUtf8(copyActionTitle));
    // The text is captured by value, since the menu outlives this call. The menu as context object
    // ends the connection with it.
    QObject::connect(action, &QAction::triggered, menu, [text, copy = std::move(copy)] {
        // An empty `copy` function means the system clipboard is used.
        if (copy) {
            copy(text);
        } else if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->setText(text);
        }
    });
    return menu;
}

// Both kinds get an asset name, so paintRowIconButton takes its picture branch for these looks and
// not the symbol one.
RowIconButtonLook rowButtonLook(WorkspaceRowButtonKind kind, bool disabled) {
    RowIconButtonLook look;
    look.disabled = disabled;
    switch (kind) {
    case WorkspaceRowButtonKind::reveal:
        look.assetName = "WorkspaceListOpenDirectory";
        look.hoverAssetName = "WorkspaceListOpenDirectoryHover";
        look.help = QString::fromUtf8(revealHelp);
        break;
    case WorkspaceRowButtonKind::remove:
        look.assetName = "WorkspaceListDelete";
        look.hoverAssetName = "WorkspaceListDeleteHover";
        look.help = QString::fromUtf8(removeHelp);
        break;
    }
    return look;
}

void paintRowIconButton(QPainter& painter, const QRectF& square, const RowIconButtonLook& look, bool isHovered) {
    const bool hovered = showsHover(look, isHovered);
    painter.save();
    if (look.assetName) {
        const QRectF target = centredSquare(square, kRowIconSide);
        // Multiplied with the painter's current opacity, so a fade set by the caller is kept: 0.5
        // becomes 0.26 for a disabled button.
        painter.setOpacity(painter.opacity() * (look.disabled ? kDisabledIconOpacity : 1.0));
        // When the hover picture is missing, paintAsset returns false and the normal picture is
        // drawn instead of nothing.
        const bool drewHover = hovered && look.hoverAssetName && paintAsset(painter, target, *look.hoverAssetName);
        if (!drewHover) paintAsset(painter, target, *look.assetName);
    } else if (look.systemImage) {
        // Disabled is tested before hover, so a disabled symbol keeps its grey under the pointer.
        const char* hex = look.disabled ? "#AEB0B5" : hovered ? "#25262C" : "#626266";
        paintDesignSymbol(painter, centredSquare(square, kRowSymbolSide), *look.systemImage, designQColor(hex));
    }
    painter.restore();
}

QStringList statusTextLines(const QRectF& textRect, const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font);
    const double lineHeight = metrics.height();
    // The half pixel forgives rounding in the column height: 35.6 with lines of 18 still gives 2
    // lines, where a plain division would give 1.
    const int room = std::max(1, static_cast<int>(std::floor((textRect.height() + 0.5) / lineHeight)));
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks between words where possible, and inside a word when it is wider than the column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(textRect.width());
        if (lines.size() + 1 == room) {
            // The last line that fits takes the rest, cut with "…" when it is too long.
            lines.push_back(metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, textRect.width()));
            break;
        }
        lines.push_back(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    // The result has at least one line, so callers need not handle an empty list.
    if (lines.isEmpty()) lines.push_back(QString());
    return lines;
}

void paintStatusLabel(QPainter& painter, const QRectF& statusColumn, const WorkspaceRowStatusPresentation& status,
                      const QFont& font) {
    const WorkspaceStatusLabelLayout layout =
        WorkspaceStatusLabelGeometry::layout(toRowRect(statusColumn), status.hasIcon());
    painter.save();
    const QColor ink = designQColor(WorkspaceRowStatusLabel::inkHex);
    if (layout.icon) {
        const QRectF target = toQRectF(*layout.icon);
        if (status.iconAsset) {
            // A missing picture leaves the icon's place blank; the text does not move left, as the
            // layout is already fixed.
            paintAsset(painter, target, *status.iconAsset);
        } else if (status.systemSymbol) {
            paintDesignSymbol(painter, target, *status.systemSymbol, ink);
        }
    }
    const QRectF textRect = toQRectF(layout.text);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(ink);
    // Set after the icon is painted: the icon lies left of this rectangle and would be clipped
    // away.
    painter.setClipRect(textRect);
    const std::vector<QStaticText>& lines = keptStatusLines(textRect, fromStd(status.text), font);
    const double lineHeight = metrics.height();
    // Centres the block of lines. One line of 16 in a height of 38 starts 11 down; a block taller
    // than the rectangle starts at its top, so its beginning stays visible.
    double y = textRect.y() + std::max(0.0, (textRect.height() - lineHeight * static_cast<double>(lines.size())) / 2);
    for (const QStaticText& line : lines) {
        // Centred on its line as a single line of text drawn in that box would be.
        painter.drawStaticText(QPointF(textRect.x(), y + (lineHeight - line.size().height()) / 2), line);
        y += lineHeight;
    }
    painter.restore();
}

// Draws the status labels once into a throwaway image, so that the fonts their characters need are
// loaded before the first row is painted. Only the first call works; a later one returns at once,
// even with another font.
void loadStatusLabelFontsAhead(const QFont& font) {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    using Case = WorkspaceRowStatus::Case;
    QString sample;
    for (const auto kind : {WorkspaceListKind::rename, WorkspaceListKind::attributes, WorkspaceListKind::extract,
                            WorkspaceListKind::create}) {
        for (const auto status : {Case::failed, Case::skipped, Case::awaitingPreview, Case::previewReady, Case::warning,
                                  Case::blocked, Case::executing, Case::succeeded, Case::cancelled, Case::notStarted}) {
            // Ten statuses in four list kinds give 40 labels, joined into one string; repeated
            // labels do no harm.
            sample += fromStd(WorkspaceRowStatus{status, std::nullopt}.statusColumnLabel(kind));
        }
    }
    // Uses the application's pixel ratio so the text is prepared at the screen's scale: at ratio 2
    // the image has 64 × 64 pixels. Without an application object the ratio is 1.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QImage image(QSize(32, 32) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage has undefined contents, so it is cleared before the text is blended onto it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(designQColor(WorkspaceRowStatusLabel::inkHex));
    painter.setFont(font);
    // The string runs far past the image's edge, which does not matter because the picture is
    // discarded.
    painter.drawText(QPointF(0, QFontMetricsF(font).ascent()), sample);
}

} // namespace WorkspaceRowAffordances

} // namespace LQBatchRename
