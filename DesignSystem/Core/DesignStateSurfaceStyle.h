#pragma once

#include "DesignSystem/Core/DesignColor.h"
#include "DesignSystem/Core/DesignComponentState.h"
#include "DesignSystem/Core/DesignRuntimeTheme.h"
#include "DesignSystem/Core/DesignStateCatalog.h"

#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {

// What the state card draws for one state, decided without Qt: the view only paints this.
struct DesignStateSurfaceStyle {
    // The card: padding 16, spacing 12 between icon and texts, 4 between text lines.
    static constexpr double padding = 16;
    static constexpr double iconSpacing = 12;
    static constexpr double lineSpacing = 4;
    static constexpr double cornerRadius = 9;
    static constexpr double iconSide = 20;
    static constexpr double labelPixelSize = 14;
    static constexpr double detailPixelSize = 14;
    // Between the text lines and the button row, and between the two buttons.
    static constexpr double buttonRowTopPadding = 4;
    static constexpr double buttonSpacing = 8;

    struct ProgressBar {
        // Clamped to 0…1; not-a-number counts as 0.
        double value = 0;
        // The clamped value × 100 towards zero, followed by "%": 0.456 reads "45%".
        std::string accessibilityValue;
        friend bool operator==(const ProgressBar&, const ProgressBar&) = default;
    };

    enum class Button { retry, undo };

    DesignStatePresentation presentation;
    // Loading shows a spinner in `accent`, never the catalogue symbol.
    bool showsSpinner = false;
    DesignColor toneColor;
    DesignColor background;
    DesignColor borderColor;
    // 2 for focus, else 1.
    double borderWidth = 1;
    // 0.62 for disabled, else 1.
    double opacity = 1;
    DesignColor labelColor;
    // Present and not empty.
    std::optional<std::string> detail;
    DesignColor detailColor;
    // Only for the progress state with a progress value.
    std::optional<ProgressBar> progressBar;
    DesignColor progressTint;
    // Retry (prominent) first, then undo; empty when neither action is present.
    std::vector<Button> buttons;

    static DesignStateSurfaceStyle make(const DesignRuntimeTheme& theme, DesignComponentState state,
                                        const std::optional<std::string>& detail, std::optional<double> progress,
                                        bool hasRetryAction, bool hasUndoAction);
};

// The tone's colour: neutral inkMuted, accent accent, warning warning, danger danger, success support.
DesignColor designToneColor(const DesignTheme& colors, DesignStateTone tone);
// The card's border: line for neutral, else the tone colour at opacity 0.72.
DesignColor designStateBorderColor(const DesignTheme& colors, DesignStateTone tone);

// The look of the card's small buttons.
struct DesignCompactActionButtonLook {
    static constexpr double labelPixelSize = 14;
    static constexpr double horizontalPadding = 12;
    static constexpr double minimumHeight = 28;
    static constexpr double cornerRadius = 4;
    static constexpr double borderWidth = 1;

    DesignColor foreground;
    DesignColor background;
    DesignColor border;
    // 0.78 while pressed, else 1.
    double opacity = 1;
    // Seconds the pressed change animates over (ease-out); 0 with motion reduced.
    double pressAnimationDuration = 0;

    static DesignCompactActionButtonLook make(const DesignRuntimeTheme& theme, bool prominent, bool pressed);
};

} // namespace LQBatchRename
