#pragma once

#include "App/Workspace/WorkspaceProgressPresentation.h"
#include "App/Workspace/WorkspaceSuccessToast.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename {

// The sizes of the success toast's badge. A single line whose message is one of the three short
// known messages is a compact badge of fixed size; every other toast is sized to its longest line.
struct WorkspaceRenameSuccessToastMetrics {
    static constexpr double textPixelSize = 18;
    static constexpr double lineSpacing = 4;
    static constexpr double symbolSpacing = 4;
    static constexpr double compactHeight = 46;
    static constexpr double horizontalPadding = 18;
    static constexpr double verticalPadding = 12;
    static constexpr double minimumWidth = 160;
    static constexpr double maximumWidth = 480;
    static constexpr double cornerRadius = 4;
    static constexpr double backgroundOpacity = 0.6;

    // The width of one line of text at textPixelSize.
    using Measure = std::function<double(std::string_view text)>;

    // 160 for "文件夹命名成功", 142 for "文件命名成功" or "修改成功", each alone on the only line;
    // otherwise none. The symbol plays no part.
    static std::optional<double> compactFrameWidth(const WorkspaceSuccessToast& toast);
    // The widest line (its message, plus the symbol and 4 when there is a symbol) plus 36, rounded
    // up to a whole point, within 160…480; 36 (so 160) without lines.
    static double adaptiveWidth(const WorkspaceSuccessToast& toast, const Measure& measure);
    // The compact width when there is one, else the adaptive width, no wider than
    // availableWidth − 32 and at least 1.
    static double badgeWidth(const WorkspaceSuccessToast& toast, double availableWidth, const Measure& measure);
    // Every line as symbol, one space, message (the space even without a symbol), joined by "\n".
    static std::string accessibilityLabel(const WorkspaceSuccessToast& toast);
};

// The progress overlay's card for one presentation.
struct WorkspaceProgressOverlayLayout {
    static constexpr std::string_view pleaseWaitNotice = "文件数量过多，请稍等一会";
    static constexpr std::string_view scanningValue = "正在扫描";
    static constexpr double ringSide = 43;
    static constexpr double ringLineWidth = 5.5;
    static constexpr double stackSpacing = 7;
    static constexpr double textPixelSize = 12;
    static constexpr double percentPixelSize = 10;
    static constexpr double textHorizontalPadding = 8;
    static constexpr double cornerRadius = 4;
    static constexpr double backgroundOpacity = 0.6;
    static constexpr double shadowOpacity = 0.14;
    static constexpr double shadowRadius = 6;
    static constexpr double shadowOffsetY = 3;
    // The card grows from this scale to 1 as it fades in (and shrinks back as it fades out).
    static constexpr double appearingScale = 0.96;

    double width = 88;
    double height = 88;
    // The notice above the ring, shown for the please-wait detail only.
    bool showsNotice = false;
    // The ring (false: the spinner while the total is unknown).
    bool showsRing = true;
    // The percentage in the ring ("50%"), empty with the spinner.
    std::string percentText;
    // The stage label, or the detail when it is another text.
    std::string caption;
    // What the card reads to accessibility: label, value.
    std::string accessibilityLabel;
    std::string accessibilityValue;

    static WorkspaceProgressOverlayLayout make(const WorkspaceProgressPresentation& presentation);
    // The card's scale for a fade at `opacity` (0…1): 0.96 when transparent, 1 when opaque.
    static double appearanceScale(double opacity);

    friend bool operator==(const WorkspaceProgressOverlayLayout&, const WorkspaceProgressOverlayLayout&) = default;
};

} // namespace LQBatchRename
