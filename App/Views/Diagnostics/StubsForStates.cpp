// Stand-ins for the design assets' functions until they are merged: symbols are blank.
#include "DesignSystem/Views/DesignAssets.h"

namespace LQBatchRename {

void registerDesignSystemResources() {}

QPixmap designSymbolPixmap(std::string_view, QSize size, const QColor&, qreal devicePixelRatio) {
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace LQBatchRename
