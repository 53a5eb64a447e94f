#pragma once

#include "App/Views/Workspace/WorkspaceCharacterWrap.h"

class QFont;

namespace LQBatchRename {

// The list's measuring font over a Qt font: keyed by family, pixel size and the fonts' generation,
// its line height the font's line spacing rounded up to a whole pixel, character widths from the
// font's metrics. Every view that wraps names builds its measuring font here, so painting,
// measuring and the wrap cache agree.
WorkspaceMeasuringFont workspaceMeasuringFont(const QFont& font);

// The application's fonts changed: widths measured before must not be reused.
void noteWorkspaceFontsChanged();

} // namespace LQBatchRename
