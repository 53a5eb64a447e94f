/*
 * Derives the banner's plain values from a message, its tone and the content width, without
 * touching a widget, so the overlay can build and place its card from them.
 */
#include "App/Views/Diagnostics/AppUserMessageBannerLook.h"

#include <algorithm>

namespace LQBatchRename {

AppUserMessageToneLook appUserMessageToneLook(AppUserMessageTone tone) {
    switch (tone) {
    case AppUserMessageTone::information: return {"info.circle.fill", "#637CFF"};
    case AppUserMessageTone::success: return {"checkmark.circle.fill", "#35C979"};
    case AppUserMessageTone::warning: return {"exclamationmark.triangle.fill", "#D98B32"};
    case AppUserMessageTone::error: return {"xmark.circle.fill", "#D74747"};
    }
    // A tone value that matches no case gets the information look.
    return {"info.circle.fill", "#637CFF"};
}

int appUserMessageBannerWidth(int contentWidth) {
    using namespace AppUserMessageBannerMetrics;
    // Content 300 wide gives 300 - 32 = 268; 500 gives 468, cut to 380; 20 gives -12, raised to 0.
    return std::clamp(contentWidth - 2 * outerInset, 0, maximumWidth);
}

std::string appUserMessageAccessibilityIdentifier(const AppUserMessage& message) {
    return "app-user-message-" + message.code;
}

std::string appUserMessageAccessibilityLabel(const AppUserMessage& message) {
    return message.title + "，" + message.message;
}

} // namespace LQBatchRename
