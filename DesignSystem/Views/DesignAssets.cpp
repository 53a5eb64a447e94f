#include "DesignSystem/Views/DesignAssets.h"

#include <QFile>
#include <QPainter>
#include <QPixmapCache>
#include <QRectF>
#include <QSvgRenderer>

#include <algorithm>
#include <array>

// The resource must be pulled in by name: it lives in a static library.
static void initialiseDesignSystemResources() {
    Q_INIT_RESOURCE(DesignSystemResources);
}

namespace LQBatchRename {

namespace {

// The system symbol names the views use, each with the file of our own picture under
// ":/design/symbols/". One row per name; a name missing here is drawn as the fallback symbol.
struct SymbolRow {
    std::string_view systemSymbol;
    std::string_view file;
};

constexpr std::array kSymbols{
    // The component state catalogue.
    SymbolRow{"circle", "circle.svg"},
    SymbolRow{"pencil.circle.fill", "pencil.circle.fill.svg"},
    SymbolRow{"cursorarrow", "cursorarrow.svg"},
    SymbolRow{"circle.dotted", "circle.dotted.svg"},
    SymbolRow{"hand.point.up.left.fill", "hand.point.up.left.fill.svg"},
    SymbolRow{"checkmark.circle.fill", "checkmark.circle.fill.svg"},
    SymbolRow{"nosign", "nosign.svg"},
    SymbolRow{"arrow.clockwise", "arrow.clockwise.svg"},
    SymbolRow{"tray", "tray.svg"},
    SymbolRow{"eye", "eye.svg"},
    SymbolRow{"progress.indicator", "progress.indicator.svg"},
    SymbolRow{"exclamationmark.circle", "exclamationmark.circle.svg"},
    SymbolRow{"xmark.circle.fill", "xmark.circle.fill.svg"},
    SymbolRow{"lock.trianglebadge.exclamationmark", "lock.trianglebadge.exclamationmark.svg"},
    // The host: the unavailable boundary, the settings button, diagnostics and the message banner.
    SymbolRow{"lock.shield", "lock.shield.svg"},
    SymbolRow{"gearshape", "gearshape.svg"},
    SymbolRow{"waveform.path.ecg", "waveform.path.ecg.svg"},
    SymbolRow{"exclamationmark.triangle.fill", "exclamationmark.triangle.fill.svg"},
    SymbolRow{"info.circle.fill", "info.circle.fill.svg"},
    SymbolRow{"xmark", "xmark.svg"},
    // The workbench's features.
    SymbolRow{"doc.text", "doc.text.svg"},
    SymbolRow{"folder", "folder.svg"},
    SymbolRow{"clock", "clock.svg"},
    SymbolRow{"doc.text.magnifyingglass", "doc.text.magnifyingglass.svg"},
    SymbolRow{"folder.badge.gearshape", "folder.badge.gearshape.svg"},
    SymbolRow{"folder.badge.plus", "folder.badge.plus.svg"},
    SymbolRow{"doc.badge.plus", "doc.badge.plus.svg"},
    // The update panel.
    SymbolRow{"arrow.triangle.2.circlepath", "arrow.triangle.2.circlepath.svg"},
    SymbolRow{"arrow.down.circle.fill", "arrow.down.circle.fill.svg"},
    SymbolRow{"arrow.up.forward.app", "arrow.up.forward.app.svg"},
    // The pending web surface.
    SymbolRow{"safari", "safari.svg"},
    SymbolRow{"checkmark.shield.fill", "checkmark.shield.fill.svg"},
    SymbolRow{"shield.slash.fill", "shield.slash.fill.svg"},
    // The account panel.
    SymbolRow{"person.crop.circle", "person.crop.circle.svg"},
    SymbolRow{"checkmark.seal.fill", "checkmark.seal.fill.svg"},
    SymbolRow{"wifi.slash", "wifi.slash.svg"},
    SymbolRow{"exclamationmark.triangle", "exclamationmark.triangle.svg"},
    SymbolRow{"person.crop.circle.badge.exclamationmark", "person.crop.circle.badge.exclamationmark.svg"},
    // The workbook import, the settings' ticks and the rule editor's help marks.
    SymbolRow{"tablecells", "tablecells.svg"},
    SymbolRow{"checkmark", "checkmark.svg"},
    SymbolRow{"questionmark.circle", "questionmark.circle.svg"},
    // What a name without a picture of its own is drawn as.
    SymbolRow{kDesignFallbackSymbol, "questionmark.square.dashed.svg"},
};

const SymbolRow* findSymbol(std::string_view systemSymbol) {
    const auto row = std::find_if(kSymbols.begin(), kSymbols.end(),
                                  [&](const SymbolRow& r) { return r.systemSymbol == systemSymbol; });
    return row == kSymbols.end() ? nullptr : &*row;
}

QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The largest rectangle of `content`'s proportions inside `box`, centred in it.
QRectF fitted(const QSizeF& content, const QRectF& box) {
    if (content.isEmpty()) return box;
    const QSizeF size = content.scaled(box.size(), Qt::KeepAspectRatio);
    return QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                  size.height());
}

QPixmap renderSVG(const QString& path, QSize size, qreal devicePixelRatio, const QColor* tint) {
    if (path.isEmpty() || size.isEmpty()) return {};
    // Lists draw the same few pictures in every row of every frame: parse and render each size,
    // scale and tint once.
    const QString key = QStringLiteral("lq-svg:%1:%2x%3@%4:%5")
                            .arg(path)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(devicePixelRatio)
                            .arg(tint ? tint->rgba() : 0u, 8, 16, QLatin1Char('0'));
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, fitted(renderer.defaultSize(), QRectF(QPointF(0, 0), QSizeF(size))));
    if (tint) {
        // The picture's coverage, filled with the colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), *tint);
    }
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

void registerDesignSystemResources() {
    static const bool registered = (initialiseDesignSystemResources(), true);
    (void)registered;
}

QString designAssetPath(std::string_view assetName) {
    registerDesignSystemResources();
    if (assetName.empty() || assetName.find('/') != std::string_view::npos) return {};
    const QString path = QStringLiteral(":/assets/") + fromView(assetName) + QStringLiteral(".svg");
    return QFile::exists(path) ? path : QString();
}

QPixmap designAssetPixmap(std::string_view assetName, QSize size, qreal devicePixelRatio) {
    return renderSVG(designAssetPath(assetName), size, devicePixelRatio, nullptr);
}

QIcon designApplicationIcon() {
    const QString path = designAssetPath("AppIcon");
    return path.isEmpty() ? QIcon() : QIcon(path);
}

bool hasDesignSymbol(std::string_view systemSymbol) {
    return systemSymbol != kDesignFallbackSymbol && findSymbol(systemSymbol) != nullptr;
}

QString designSymbolPath(std::string_view systemSymbol) {
    registerDesignSystemResources();
    const SymbolRow* row = findSymbol(systemSymbol);
    if (!row) row = findSymbol(kDesignFallbackSymbol);
    return QStringLiteral(":/design/symbols/") + fromView(row->file);
}

QPixmap designSymbolPixmap(std::string_view systemSymbol, QSize size, const QColor& color, qreal devicePixelRatio) {
    return renderSVG(designSymbolPath(systemSymbol), size, devicePixelRatio, &color);
}

void paintDesignSymbol(QPainter& painter, const QRectF& target, std::string_view systemSymbol, const QColor& color) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize size = target.size().toSize();
    const QPixmap pixmap = designSymbolPixmap(systemSymbol, size, color, ratio);
    if (!pixmap.isNull()) painter.drawPixmap(target.topLeft(), pixmap);
}

} // namespace LQBatchRename
