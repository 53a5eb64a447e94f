/*
 * Turns a success toast into a badge width and an accessibility text, and a progress presentation
 * into the fields of an overlay card. The functions are static and keep nothing between calls;
 * text widths come from the caller's measuring function. For the badge, a fixed width for a known
 * message is tried first, the lines are measured only when there is none, and the available space
 * caps either result.
 */
#include "App/Views/WorkspaceStatusAndControls/WorkspaceStatusPresentation.h"

#include <algorithm>
#include <cmath>

namespace LQBatchRename {

namespace {
constexpr double kTextInset = 36;
constexpr double kAvailableInset = 32;
} // namespace

std::optional<double> WorkspaceRenameSuccessToastMetrics::compactFrameWidth(const WorkspaceSuccessToast& toast) {
    // An empty toast leaves here along with one of several lines, so front() below has a line to
    // read.
    if (toast.lines().size() != 1) return std::nullopt;
    const std::string& message = toast.lines().front().message;
    if (message == WorkspaceSuccessToast::folderRenameMessage) return 160.0;
    if (message == WorkspaceSuccessToast::renameMessage || message == WorkspaceSuccessToast::attributeMessage)
        return 142.0;
    return std::nullopt;
}

double WorkspaceRenameSuccessToastMetrics::adaptiveWidth(const WorkspaceSuccessToast& toast, const Measure& measure) {
    double widest = 0;
    // Measured as the rows are laid out: the symbol and the message each take whole points, so
    // the message has at least its own width on its line and never wraps its last character.
    for (const auto& line : toast.lines()) {
        double width = std::ceil(measure(line.message));
        if (!line.symbol.empty()) width += std::ceil(measure(line.symbol)) + symbolSpacing;
        widest = std::max(widest, width);
    }
    // A message of 100.2 with a symbol of 12.5 gives 101 + 13 + 4 = 118, then 154 with the inset,
    // which the lower limit raises to 160.
    return std::clamp(std::ceil(widest + kTextInset), minimumWidth, maximumWidth);
}

double WorkspaceRenameSuccessToastMetrics::badgeWidth(const WorkspaceSuccessToast& toast, double availableWidth,
                                                      const Measure& measure) {
    const std::optional<double> compact = compactFrameWidth(toast);
    const double preferred = compact ? *compact : adaptiveWidth(toast, measure);
    // The inner limit keeps the width positive in a very narrow space: with 20 available, −12
    // becomes 1. A compact badge shrinks too, from 142 to 118 when 150 is available.
    return std::min(preferred, std::max(availableWidth - kAvailableInset, 1.0));
}

std::string WorkspaceRenameSuccessToastMetrics::accessibilityLabel(const WorkspaceSuccessToast& toast) {
    std::string label;
    const auto& lines = toast.lines();
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (index > 0) label += '\n';
        label += lines[index].symbol + " " + lines[index].message;
    }
    return label;
}

WorkspaceProgressOverlayLayout WorkspaceProgressOverlayLayout::make(const WorkspaceProgressPresentation& presentation) {
    WorkspaceProgressOverlayLayout layout;
    const std::optional<std::string>& detail = presentation.detail();
    const bool pleaseWait = detail && *detail == pleaseWaitNotice;
    layout.width = detail ? 184 : 88;
    layout.height = pleaseWait ? 120 : 88;
    layout.showsNotice = pleaseWait;
    layout.showsRing = !presentation.isIndeterminate();
    const std::string stageLabel(presentation.label());
    // The please-wait detail turns on the notice instead, so the caption keeps the stage label.
    layout.caption = !detail || pleaseWait ? stageLabel : *detail;
    layout.accessibilityLabel = stageLabel;
    if (presentation.isIndeterminate()) {
        layout.accessibilityValue = detail ? *detail : std::string(scanningValue);
    } else {
        layout.percentText = std::to_string(presentation.percentage()) + "%";
        layout.accessibilityValue = layout.percentText;
    }
    return layout;
}

double WorkspaceProgressOverlayLayout::appearanceScale(double opacity) {
    // The negated test also turns NaN into 0, which a plain opacity < 0 would let through. An
    // opacity of 0.5 gives 0.96 + 0.04 × 0.5 = 0.98.
    if (!(opacity >= 0)) opacity = 0;
    return appearingScale + (1.0 - appearingScale) * std::min(opacity, 1.0);
}

} // namespace LQBatchRename
