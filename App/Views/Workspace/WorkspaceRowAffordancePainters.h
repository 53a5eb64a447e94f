#pragma once

#include <QStringList>

#include "App/Views/Workspace/WorkspaceRowAffordanceGeometry.h"
#include "App/Views/Workspace/WorkspaceRowStatusPresentation.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QMenu;
class QPainter;
class QWidget;

namespace LQBatchRename {

// The painted pieces of a task-list row: grip dots, the file-name hover box, plain labels, the
// square row buttons and the status label. Each draws into the rectangle it is given with the
// painter's state restored afterwards, so the row delegate calls them in any order.
namespace WorkspaceRowAffordances {

inline QRectF toQRectF(const WorkspaceRowRect& r) { return {r.x, r.y, r.width, r.height}; }
inline WorkspaceRowRect toRowRect(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// Task-list text: 14 px in #5F5F64.
QFont listFont();
QColor listInk();
// The accent of hover boxes, drop lines and badges (#7289FE).
QColor accent();

// --- Eight-dot grip -------------------------------------------------------------------------------
inline constexpr const char* gripToolTip = "拖动以调整顺序";
inline constexpr const char* gripAccessibleName = "移动";
inline constexpr const char* gripAccessibleDescription = "拖动列表项目可调整顺序";
// Dots #B0B1B2, faded to 0.45 when the grip is disabled.
void paintGripDots(QPainter& painter, const QRectF& grip, bool isEnabled);

// --- File-name hover box ---------------------------------------------------------------------------
// The white box with its 1.5-px accent border and 4-px corners when `isActive`; nothing otherwise
// (the box's place is reserved by the layout either way).
void paintFilenameHoverChrome(QPainter& painter, const QRectF& box, bool isActive);

// --- Plain list label (paths, dates) ----------------------------------------------------------------
// The text in the list font and ink, leading, centred vertically, wrapped at any character to at
// most `lineLimit` lines (no limit when absent) and cut with "…" at the tail of the last one that
// fits. Returns whether anything was cut. The tooltip and the accessibility value are the full text.
bool paintFastListLabel(QPainter& painter, const QRectF& rect, const QString& text, std::optional<int> lineLimit,
                        const QFont& font);
// The label's context menu: one action "复制" that puts the full text on the clipboard (through
// `copy`; the system clipboard when none is given). The menu belongs to `parent`; open it with popup().
inline constexpr const char* copyActionTitle = "复制";
QMenu* makeCopyMenu(QWidget* parent, const QString& text, std::function<void(const QString&)> copy = {});

// --- Square row buttons -----------------------------------------------------------------------------
struct RowIconButtonLook {
    std::optional<std::string> systemImage;
    std::optional<std::string> assetName;
    std::optional<std::string> hoverAssetName;
    QString help;
    bool disabled = false;
};
inline constexpr const char* revealHelp = "打开目录";
inline constexpr const char* removeHelp = "删除";
// "WorkspaceListOpenDirectory" / "WorkspaceListDelete" with their "…Hover" pictures.
RowIconButtonLook rowButtonLook(WorkspaceRowButtonKind kind, bool disabled);
// A disabled button never shows its hover state.
constexpr bool showsHover(const RowIconButtonLook& look, bool isHovered) { return isHovered && !look.disabled; }
// The icon centred in the 32 × 32 square: a picture 24 × 24 (the hover picture while hovered, at
// 0.52 opacity when disabled), or a symbol 20 px in #AEB0B5 disabled, #25262C hovered, #626266
// otherwise; nothing when the look names neither.
void paintRowIconButton(QPainter& painter, const QRectF& square, const RowIconButtonLook& look, bool isHovered);

// --- Status label -----------------------------------------------------------------------------------
// The lines the status text shows in `textRect`: broken between characters (a word of Latin
// letters stays whole while it fits a line) onto as many lines as the rect holds, the last one cut
// with "…" only when the text needs more.
QStringList statusTextLines(const QRectF& textRect, const QString& text, const QFont& font);
// The icon (14 × 14) and the text of the status column laid out by WorkspaceStatusLabelGeometry,
// on the lines statusTextLines gives, centred as a block beside the icon.
void paintStatusLabel(QPainter& painter, const QRectF& statusColumn, const WorkspaceRowStatusPresentation& status,
                      const QFont& font);
// Finds the faces of every status text a list can show and draws them once, offscreen, in `font`
// (once per process): the colour symbols of "⛔️未开始" and "🎉重命名成功" first appear on the rows as a
// batch starts and as it ends, and finding their faces then would hold that paint for milliseconds.
void loadStatusLabelFontsAhead(const QFont& font);

} // namespace WorkspaceRowAffordances

} // namespace LQBatchRename
