/*
 * Turns the update centre's state and channel into the panel's fixed texts, symbols and colours,
 * keeping no state of its own. stateRow chooses the row by the state's case and takes a failed
 * row's text from failureText.
 */
#include "App/Updates/AppUpdatePresentation.h"

namespace LQBatchRename::AppUpdatePresentation {

// A channel value other than macAppStore reads "DMG", so a new channel needs its own branch here.
std::string_view channelText(UpdateDistributionChannel channel) {
    return channel == UpdateDistributionChannel::macAppStore ? "App Store" : "DMG";
}

std::string_view failureText(const UpdateFailure& failure) {
    switch (failure.kind) {
    case UpdateFailure::Case::offline: return "网络不可用";
    case UpdateFailure::Case::unavailable: return "更新服务不可用";
    case UpdateFailure::Case::invalidSignature: return "签名验证失败，已拒绝";
    case UpdateFailure::Case::rollbackRejected: return "版本回退已拒绝";
    case UpdateFailure::Case::untrustedOrigin: return "更新来源不受信任";
    case UpdateFailure::Case::invalidConfiguration: return "更新配置无效";
    case UpdateFailure::Case::adapterFailure: return "更新组件检查失败";
    }
    // Reached only by a kind outside the cases above, which then reads like adapterFailure.
    return "更新组件检查失败";
}

StateRow stateRow(const AppUpdateState& state) {
    using Case = AppUpdateState::Case;
    switch (state.kind()) {
    case Case::idle: return {"尚未检查", "clock", std::nullopt, true, false};
    case Case::checking: return {"正在检查更新…", "", std::nullopt, false, true};
    case Case::current: return {"当前已是最新版本", "checkmark.circle.fill", "#35C979", false, false};
    // version() is null for other payloads; only the available factory makes this case, and it
    // stores a version.
    case Case::available:
        // The build number is not shown.
        return {"发现版本 " + state.version()->displayVersion, "arrow.down.circle.fill", "#D98B32", false, false};
    case Case::externalRouteAvailable:
        return {"可前往 App Store 查看更新", "arrow.up.forward.app", "#637CFF", false, false};
    case Case::failed:
        return {std::string(failureText(*state.failure())), "exclamationmark.triangle.fill", "#D74747", false, false};
    }
    return {"尚未检查", "clock", std::nullopt, true, false};
}

} // namespace LQBatchRename::AppUpdatePresentation
