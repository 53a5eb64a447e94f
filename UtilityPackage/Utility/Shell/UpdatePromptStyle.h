#pragma once

// The update prompt card's look, for the view that draws it: colours (sRGB components 0...1 and
// an opacity), sizes in device-independent pixels, font sizes in points. The system colours
// (window background, separator) and the hierarchical text styles are the platform's.
namespace Utility::UpdatePromptStyle {

struct Color {
    double red;
    double green;
    double blue;
    double opacity = 1;
};

inline constexpr Color kAccent{0.10, 0.48, 1.00};
inline constexpr Color kError{0.78, 0.16, 0.16};
inline constexpr Color kTitleFirstPart{0.00, 0.39, 0.96};
inline constexpr Color kTitleSecondPart{0.02, 0.17, 0.43};
inline constexpr Color kTitleInstalling{0, 0, 0, 0.86};
inline constexpr Color kApplicationName{0, 0, 0, 0.68};
inline constexpr Color kHeaderBandStops[3]{{0.88, 0.95, 1.00}, {0.94, 0.88, 1.00}, {1.00, 1.00, 0.94}};
inline constexpr Color kHeaderIcon{0.10, 0.48, 1.00, 0.20};
inline constexpr Color kCardShadow{0, 0, 0, 0.18};
inline constexpr double kProgressTrackSeparatorOpacity = 0.35;

// The card.
inline constexpr double kCardWidth = 490;
inline constexpr double kCardHeight = 345;
inline constexpr double kCardCornerRadius = 6;
inline constexpr double kCardShadowRadius = 18;
inline constexpr double kCardShadowOffsetY = 8;
// The header band and its symbol ("arrow.down.circle.fill", 58, 28 from the top, 58 from the trailing edge).
inline constexpr double kHeaderHeight = 116;
inline constexpr double kHeaderIconSize = 58;
inline constexpr double kHeaderIconTop = 28;
inline constexpr double kHeaderIconTrailing = 58;
// The identity row (logo 14 × 14, spacing 6, at most 170 wide) at 18, 9; the title at 48, 58.
inline constexpr double kIdentityRowLeading = 18;
inline constexpr double kIdentityRowTop = 9;
inline constexpr double kIdentityRowMaxWidth = 170;
inline constexpr double kLogoSize = 14;
inline constexpr double kTitleLeading = 48;
inline constexpr double kTitleTop = 58;
// The content: 30 each side; the version line 20 below the header, the notes (96 high) 12 below it;
// the action area 18 above the bottom; the progress bar 6 high.
inline constexpr double kContentHorizontalPadding = 30;
inline constexpr double kVersionLineTop = 20;
inline constexpr double kNotesTop = 12;
inline constexpr double kNotesHeight = 96;
inline constexpr double kActionAreaBottom = 18;
inline constexpr double kProgressBarHeight = 6;
inline constexpr int kProgressAnimationMilliseconds = 250;
// Buttons: 82 × 30, corner radius 4; label 13 medium.
inline constexpr double kButtonWidth = 82;
inline constexpr double kButtonHeight = 30;
inline constexpr double kButtonCornerRadius = 4;
inline constexpr double kPrimaryPressedOpacity = 0.84;
inline constexpr double kSecondaryPressedOpacity = 0.72;

// Font sizes.
inline constexpr double kTitleFontSize = 16;        // semibold
inline constexpr double kApplicationNameFontSize = 11;
inline constexpr double kVersionFontSize = 13;      // medium
inline constexpr double kFileSizeFontSize = 11;
inline constexpr double kNotesFontSize = 13;
inline constexpr double kStatusFontSize = 12;        // status text, failure message, checkbox
inline constexpr double kPercentFontSize = 11;
inline constexpr double kButtonFontSize = 13;        // medium

} // namespace Utility::UpdatePromptStyle
