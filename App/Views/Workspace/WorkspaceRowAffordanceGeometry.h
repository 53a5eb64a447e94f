#pragma once

#include "App/Workspace/WorkspaceFeature.h"

#include <array>
#include <optional>

namespace LQBatchRename {

// A rectangle in a row's coordinates (x to the right, y downwards, device-independent pixels).
struct WorkspaceRowRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double right() const { return x + width; }
    double bottom() const { return y + height; }
    // Half-open on the far edges, so two touching rectangles never both hold a point.
    bool contains(double px, double py) const { return px >= x && px < right() && py >= y && py < bottom(); }
    friend bool operator==(const WorkspaceRowRect&, const WorkspaceRowRect&) = default;
};

// The eight-dot reorder grip: two columns of four dots, 2.5 wide, 4.5 apart, the 7 × 16 block centred
// in the grip's rectangle (the `sort` column of a row).
namespace WorkspaceGripDots {
inline constexpr double dotDiameter = 2.5;
inline constexpr double dotPitch = 4.5;
inline constexpr double blockWidth = 7;
inline constexpr double blockHeight = 16;
// Full opacity while the grip may be dragged, faded otherwise.
inline constexpr double enabledOpacity = 1.0;
inline constexpr double disabledOpacity = 0.45;

// Row by row, left dot first.
std::array<WorkspaceRowRect, 8> dotRects(const WorkspaceRowRect& grip);
} // namespace WorkspaceGripDots

// The frame of a file-name cell with its hover box. The white box with the accent border sits at
// the same place whether it shows or not, so hovering changes colours and never the layout.
struct WorkspaceFilenameHoverLayout {
    // Where the box is drawn (its fill and 1.5-px border); the whole padded cell when there is no box.
    WorkspaceRowRect box;
    // Where the name (or its editor) goes: the box inset by 8 when the cell shows a box, at most
    // `maxTextHeight` high and centred vertically in the box.
    WorkspaceRowRect content;
    friend bool operator==(const WorkspaceFilenameHoverLayout&, const WorkspaceFilenameHoverLayout&) = default;
};

namespace WorkspaceFilenameHoverField {
// `cell` is the whole cell; with `showsChrome` it is padded by 2 on every side and by
// `trailingInset` more at the right, otherwise by 10 at the left only.
WorkspaceFilenameHoverLayout layout(const WorkspaceRowRect& cell, bool showsChrome, double trailingInset,
                                    double maxTextHeight);
// The same with the list kind's own choices (chrome, trailing inset) and the row height's text cap.
WorkspaceFilenameHoverLayout layout(const WorkspaceRowRect& cell, WorkspaceListKind kind, double rowHeight);
// The box shows when the cell has chrome and the pointer is over it.
constexpr bool isActive(bool showsChrome, bool isHovered) { return showsChrome && isHovered; }
} // namespace WorkspaceFilenameHoverField

// The two square buttons of a row's `operate` column.
enum class WorkspaceRowButtonKind { reveal, remove };

namespace WorkspaceRowButtons {
inline constexpr double side = 32;
// From the operate column's left edge: the reveal button at 14, the delete button at 50.
inline constexpr double revealLeading = 14;
inline constexpr double removeLeading = 50;

// The button's 32 × 32 square in `operateColumn`, centred vertically.
WorkspaceRowRect rect(WorkspaceRowButtonKind kind, const WorkspaceRowRect& operateColumn);
// The button whose whole square holds the point, if any.
std::optional<WorkspaceRowButtonKind> hit(const WorkspaceRowRect& operateColumn, double px, double py);
} // namespace WorkspaceRowButtons

// Where the status column draws its icon and text: the 14 × 14 icon 20 from the column's left and
// centred vertically; the text 20 from the left without an icon, 38 with one, up to 110.
struct WorkspaceStatusLabelLayout {
    std::optional<WorkspaceRowRect> icon;
    WorkspaceRowRect text;
    friend bool operator==(const WorkspaceStatusLabelLayout&, const WorkspaceStatusLabelLayout&) = default;
};

namespace WorkspaceStatusLabelGeometry {
inline constexpr double iconSide = 14;
WorkspaceStatusLabelLayout layout(const WorkspaceRowRect& statusColumn, bool hasIcon);
} // namespace WorkspaceStatusLabelGeometry

// The pressed state of a row under a press: on while a press that started on the row stays within
// 6 px of where it began, off when it drifts further or ends. A disabled tracker never reports a press.
class WorkspaceRowPressTracker {
public:
    static constexpr double maximumDistance = 6;

    explicit WorkspaceRowPressTracker(bool isEnabled = true) : m_isEnabled(isEnabled) {}

    // Each returns whether the pressed state changed.
    bool press(double x, double y);
    bool move(double x, double y);
    bool release();
    // Turning it off ends a press in progress.
    bool setEnabled(bool isEnabled);

    bool isPressed() const { return m_isPressed; }
    bool isEnabled() const { return m_isEnabled; }

private:
    bool m_isEnabled = true;
    bool m_isTracking = false;
    bool m_isPressed = false;
    double m_startX = 0;
    double m_startY = 0;
};

} // namespace LQBatchRename
