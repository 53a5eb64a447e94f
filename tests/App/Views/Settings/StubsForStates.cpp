// Stand-ins for the design system's symbol table (states owner) until it is merged: no symbol
// has a picture, nothing is drawn.
#include "DesignSystem/Views/DesignAssets.h"

namespace LQBatchRename {

void registerDesignSystemResources() {}
bool hasDesignSymbol(std::string_view) { return false; }
void paintDesignSymbol(QPainter&, const QRectF&, std::string_view, const QColor&) {}

} // namespace LQBatchRename
