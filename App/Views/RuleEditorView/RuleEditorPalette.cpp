/*
 * Supplies the editor's ten colours for the light appearance and derives those of another mode by
 * converting each one as ink or as fill.
 */
#include "App/Views/RuleEditorView/RuleEditorPalette.h"

#include "App/Views/RuleEditorView/Controls/WorkbenchTextFieldRules.h"
#include "DesignSystem/Core/DesignAppearanceColor.h"

namespace LQBatchRename {

RuleEditorPalette RuleEditorPalette::standard() {
    // Filled by position: the order must match the struct's fields, and as they share one type, a
    // swap would still compile.
    return {designHex("#25262C"), designHex("#F6F6F7"), designHex("#F6F6F8"), designHex("#5F5F64"),
            designHex("#F2F3F8"), designHex("#E7E7E9"), designHex("#626266"), designHex("#E6E7E8"),
            designHex(kWorkbenchFieldPlaceholderHex), designHex("#606266")};
}

RuleEditorPalette RuleEditorPalette::forMode(DesignTokens::ColorMode mode) {
    RuleEditorPalette palette = standard();
    const auto ink = [mode](DesignColor& colour) { colour = designAppearanceColor(colour, mode, DesignColorUse::ink); };
    const auto fill = [mode](DesignColor& colour) { colour = designAppearanceColor(colour, mode, DesignColorUse::fill); };
    // Each field needs its line here, since one left out would keep its light value. Outlines and
    // hairlines are converted as ink, like text.
    ink(palette.titleInk);
    fill(palette.fieldFill);
    fill(palette.dropdownFieldFill);
    ink(palette.dropdownTextInk);
    fill(palette.headerFill);
    ink(palette.resetBorder);
    ink(palette.resetInk);
    ink(palette.hairline);
    ink(palette.placeholderInk);
    ink(palette.controlInk);
    return palette;
}

} // namespace LQBatchRename
