/*
 * Turns a Qt font into the key, line height and width function used for wrapping; a counter in the
 * key makes it differ after the fonts change.
 */
#include "App/Views/Workspace/WorkspaceQtMeasuringFont.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <atomic>
#include <cmath>

namespace LQBatchRename {

namespace {

std::atomic<std::uint64_t> fontGeneration{0};

} // namespace

WorkspaceMeasuringFont workspaceMeasuringFont(const QFont& font) {
    const QFontMetricsF metrics(font);
    WorkspaceMeasuringFont measuring;
    // A font set in points reports a pixel size of -1, so its point size is used.
    measuring.key = {font.family().toStdString(), font.pixelSize() > 0 ? font.pixelSize() : font.pointSize(),
                     fontGeneration.load()};
    measuring.lineHeight = std::ceil(metrics.lineSpacing());
    // Holds its own copy of the metrics, so it may outlive `font`.
    measuring.characterWidth = [metrics](std::string_view character) {
        return metrics.horizontalAdvance(QString::fromUtf8(character.data(), static_cast<qsizetype>(character.size())));
    };
    return measuring;
}

void noteWorkspaceFontsChanged() { ++fontGeneration; }

} // namespace LQBatchRename
