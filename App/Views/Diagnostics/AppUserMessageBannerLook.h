#pragma once

#include "App/Diagnostics/UserMessageCenter.h"

#include <string>
#include <string_view>

namespace LQBatchRename {

// How the message banner marks a tone: a symbol name and the "#RRGGBB" colour it is drawn in.
struct AppUserMessageToneLook {
    std::string_view symbol;
    std::string_view colorHex;

    friend bool operator==(const AppUserMessageToneLook&, const AppUserMessageToneLook&) = default;
};

AppUserMessageToneLook appUserMessageToneLook(AppUserMessageTone tone);

// The banner's fixed measures, in device-independent pixels.
namespace AppUserMessageBannerMetrics {
inline constexpr int outerInset = 16;     // from the top and trailing edges of the wrapped content
inline constexpr int maximumWidth = 380;  // the card never grows wider
inline constexpr int innerMargin = 12;    // around the row
inline constexpr int rowSpacing = 12;     // between icon, texts and close control
inline constexpr int lineSpacing = 4;     // between title and body
inline constexpr int titlePixelSize = 13; // semibold
inline constexpr int bodyPixelSize = 12;  // regular
inline constexpr int cornerRadius = 9;
inline constexpr int iconSize = 16;
inline constexpr double shadowOpacity = 0.12;
inline constexpr int shadowBlurRadius = 12;
inline constexpr int shadowOffsetY = 4;
} // namespace AppUserMessageBannerMetrics

// The card's width inside content `contentWidth` wide: what is offered less both insets, at most
// the maximum width, never negative.
int appUserMessageBannerWidth(int contentWidth);

// The card's accessibility identifier: "app-user-message-" followed by the message's code.
std::string appUserMessageAccessibilityIdentifier(const AppUserMessage& message);
// The card's accessibility label: the title, a full-width comma, the body.
std::string appUserMessageAccessibilityLabel(const AppUserMessage& message);

} // namespace LQBatchRename
