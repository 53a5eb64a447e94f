// Stand-ins for the design tokens' Qt conversions until their sources land.
#include "DesignSystem/Views/DesignQt.h"

#include <string>

namespace LQBatchRename {

QColor designQColor(std::string_view hexText) {
    return QColor(QString::fromUtf8(hexText.data(), static_cast<qsizetype>(hexText.size())));
}

QFont designFont(double pixelSize, QFont::Weight weight) {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("sans-serif")});
    font.setPixelSize(static_cast<int>(pixelSize));
    font.setWeight(weight);
    return font;
}

} // namespace LQBatchRename
