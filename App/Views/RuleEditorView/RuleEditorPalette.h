#pragma once

#include "DesignSystem/Core/DesignColor.h"
#include "DesignSystem/Core/DesignTokens.h"

namespace LQBatchRename {

// The editor's own colours, chosen for the light appearance (the values below) and taken into each
// other appearance by designAppearanceColor.
struct RuleEditorPalette {
    DesignColor titleInk;          // "#25262C" titles, labels, tab ink
    DesignColor fieldFill;         // "#F6F6F7" text areas, number boxes
    DesignColor dropdownFieldFill; // "#F6F6F8" dropdown fields
    DesignColor dropdownTextInk;   // "#5F5F64" dropdown field text
    DesignColor headerFill;        // "#F2F3F8" header bar background
    DesignColor resetBorder;       // "#E7E7E9" reset button outline
    DesignColor resetInk;          // "#626266" reset button text
    DesignColor hairline;          // "#E6E7E8" one-point rules and dividers
    DesignColor placeholderInk;    // kWorkbenchFieldPlaceholderHex muted dropdown text
    DesignColor controlInk;        // "#606266" secondary text, radio ink

    // The light appearance's colours.
    static RuleEditorPalette standard();
    // The colours of `mode`.
    static RuleEditorPalette forMode(DesignTokens::ColorMode mode);

    friend bool operator==(const RuleEditorPalette&, const RuleEditorPalette&) = default;
};

// The editor's pointer and presentation flags, each false when the editor is first shown; they
// belong to the editor, never to the view model.
struct RuleEditorViewFlags {
    bool isResetHovered = false;
    bool isRuleImportHovered = false;
    bool isRuleFileSamplePresented = false;
    bool isRuleFileSampleHovered = false;
    bool isCreationImportHovered = false;
    bool isCreationFileSamplePresented = false;
    bool isCreationFileSampleHovered = false;
    bool isSeparatorHelpHovered = false;

    friend bool operator==(const RuleEditorViewFlags&, const RuleEditorViewFlags&) = default;
};

} // namespace LQBatchRename
