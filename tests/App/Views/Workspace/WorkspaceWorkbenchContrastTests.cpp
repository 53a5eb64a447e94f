// The colours the workbench draws text on in each of the four appearances, as the views take them
// from their light values: every pair reaches the contrast its role needs (text 4.5:1, control marks 3:1).

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchControlLook.h"
#include "App/Views/RuleEditorView/Controls/WorkbenchTextFieldRules.h"
#include "App/Views/RuleEditorView/Controls/WorkspaceDateTimePickerPanel.h"
#include "App/Views/RuleEditorView/RuleEditorPalette.h"
#include "App/Views/Workspace/WorkspaceConfirmationDialog.h"
#include "DesignSystem/Core/DesignAppearanceColor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using DesignTokens::ColorMode;

// A light colour as the views draw it in `mode` (designQColor of a written colour).
DesignColor drawn(std::string_view lightHex, ColorMode mode) {
    // Inks as well as backgrounds are converted with the fill use, so both sides of a written pair
    // go through the same conversion.
    return designAppearanceColor(designHex(lightHex), mode, DesignColorUse::fill);
}

std::string hexOf(DesignColor colour) {
    // Eight bytes hold the hash sign, six digits and the terminator, which is enough while each
    // channel stays within 0 to 255. Alpha is not printed.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", colour.red, colour.green, colour.blue);
    return text;
}

// One row of the table. The colours are functions of the mode rather than values, so a single row
// can be evaluated again for every appearance; the role serves only to name the row in a failure
// message.
struct ContrastPair {
    const char* role;
    std::function<DesignColor(ColorMode)> foreground;
    std::function<DesignColor(ColorMode)> background;
    double minimum;
};

TEST(WorkbenchContrastTable, EveryTextPairReachesItsContrastInEveryAppearance) {
    // Turns a pointer to a palette member into a function that reads that member from the palette
    // of the given mode. These colours are taken as the palette gives them and do not pass through
    // drawn().
    const auto editor = [](DesignColor RuleEditorPalette::* field) {
        return [field](ColorMode mode) { return RuleEditorPalette::forMode(mode).*field; };
    };
    // The inner function copies the view, not the characters, so the text behind it has to outlive
    // the table of pairs.
    const auto written = [](std::string_view hex) { return [hex](ColorMode mode) { return drawn(hex, mode); }; };
    // The second argument is true here and in formalWorkbenchPathTitle below, so the placeholder
    // ink is measured on the fill of the same state.
    const auto pathFill = [](bool hovered) {
        return [hovered](ColorMode mode) { return drawn(formalWorkbenchPathFill(hovered, true).hex, mode); };
    };
    const auto confirm = [](bool hovered) {
        return [hovered](ColorMode mode) {
            return drawn(workspaceConfirmationButtonBackgroundHex(WorkspaceConfirmationButtonKind::confirm, hovered), mode);
        };
    };
    // The foreground takes no hover state, so the same ink is measured on both the resting and the
    // hovered fill.
    const auto confirmInk = written(workspaceConfirmationButtonForegroundHex(WorkspaceConfirmationButtonKind::confirm));
    const std::string_view pathPlaceholder = formalWorkbenchPathTitle(true).hex;
    // Text rows ask for the text minimum; the chevron, radio ring and check box outlines ask for
    // the large-text minimum, which is the lower one. A new row needs the minimum that fits its
    // role.
    const std::vector<ContrastPair> pairs{
        {"field placeholder on the text field", written(kWorkbenchFieldPlaceholderHex), editor(&RuleEditorPalette::fieldFill),
         designTextContrastMinimum},
        {"field placeholder on the panel", written(kWorkbenchFieldPlaceholderHex), written("#FFFFFF"), designTextContrastMinimum},
        {"dropdown placeholder on the dropdown field", editor(&RuleEditorPalette::placeholderInk),
         editor(&RuleEditorPalette::dropdownFieldFill), designTextContrastMinimum},
        {"path placeholder at rest", written(pathPlaceholder), pathFill(false), designTextContrastMinimum},
        {"path placeholder under the pointer", written(pathPlaceholder), pathFill(true), designTextContrastMinimum},
        {"dropdown chevron on the dropdown field", written(kWorkbenchDropdownChevronHex), written("#F6F6F8"),
         designLargeTextContrastMinimum},
        {"dropdown chevron under the pointer", written(kWorkbenchDropdownChevronHex), written("#F2F3F5"),
         designLargeTextContrastMinimum},
        {"radio ring on its white circle", written(formalWorkbenchRadioLook(false, false, true).ring.hex), written("#FFFFFF"),
         designLargeTextContrastMinimum},
        {"check box outline on its white box", written(kWorkbenchControlOutlineHex), written("#FFFFFF"),
         designLargeTextContrastMinimum},
        {"check box outline on the editor's field fill", written(kWorkbenchControlOutlineHex),
         editor(&RuleEditorPalette::fieldFill), designLargeTextContrastMinimum},
        {"date picker day outside the month", written(kWorkspaceDatePickerOtherMonthInkHex), written("#FFFFFF"),
         designTextContrastMinimum},
        {"确定 at rest", confirmInk, confirm(false), designTextContrastMinimum},
        {"确定 under the pointer", confirmInk, confirm(true), designTextContrastMinimum},
    };
    // Thirteen rows in four appearances give 52 comparisons. EXPECT_GE lets the loop go on after a
    // failure, so one run lists all failing pairs.
    for (const ColorMode mode : {ColorMode::light, ColorMode::dark, ColorMode::lightHighContrast, ColorMode::highContrast}) {
        for (const ContrastPair& pair : pairs) {
            const DesignColor foreground = pair.foreground(mode);
            const DesignColor background = pair.background(mode);
            // The allowance accepts a ratio that reaches the minimum once rounded to two decimals:
            // against 4.5, a ratio of 4.496 passes as 4.501, while 4.49 gives 4.495 and fails.
            EXPECT_GE(designContrastRatio(foreground, background) + 0.005, pair.minimum)
                << BatchRenameCore::rawValue(mode) << ": " << pair.role << " " << hexOf(foreground) << " on "
                << hexOf(background);
        }
    }
}

} // namespace
} // namespace LQBatchRename
