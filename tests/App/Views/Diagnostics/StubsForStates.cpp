// Stand-ins for the design system's symbol pictures until their sources land: a disc in the
// colour, cut by a bar whose length depends on the symbol name, so different symbols differ.
#include "DesignSystem/Views/DesignAssets.h"

#include <QPainter>

#include <functional>
#include <string>

namespace LQBatchRename {

void registerDesignSystemResources() {}

QPixmap designSymbolPixmap(std::string_view systemSymbol, QSize size, const QColor& color, qreal devicePixelRatio) {
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(QPointF(0, 0), QSizeF(size)));
    const int bar = static_cast<int>(std::hash<std::string_view>{}(systemSymbol) % static_cast<std::size_t>(size.width()));
    painter.fillRect(QRect(0, size.height() / 2, bar + 1, 1), Qt::white);
    return pixmap;
}

} // namespace LQBatchRename
