/*
 * Turns the diagnostics centre's state and consent into what the consent panel draws: a localized
 * text, a symbol name and a colour for the state line, the selected radio option, and whether the
 * queue can be sent. The functions work from their arguments and the string table and keep nothing
 * between calls.
 */
#include "App/Diagnostics/DiagnosticsConsentPresentation.h"

#include "Resources/Localization/AppLocalization.h"

namespace LQBatchRename::DiagnosticsConsentPresentation {

namespace {

// The looked-up text with its one "%lld" replaced by the number.
std::string withCount(std::string_view key, std::int64_t count) {
    std::string text = AppLocalization::text(key);
    constexpr std::string_view placeholder = "%lld";
    // Only the first placeholder is replaced, and a translation without one is shown as it stands,
    // without the number. A count of 3 turns "待发送 %lld 项" into "待发送 3 项".
    if (const auto at = text.find(placeholder); at != std::string::npos) {
        text.replace(at, placeholder.size(), std::to_string(count));
    }
    return text;
}

} // namespace

StateLine stateLine(const AppDiagnosticsState& state) {
    using Case = AppDiagnosticsState::Case;
    switch (state.kind) {
    case Case::queued: return {withCount("待发送 %lld 项", state.count), "tray.full", std::nullopt, false};
    case Case::sent: return {withCount("已发送 %lld 项", state.count), "checkmark.circle.fill", "#35C979", false};
    case Case::disabled: return {AppLocalization::text("未启用"), "nosign", std::nullopt, true};
    case Case::ready: return {AppLocalization::text("已启用"), "checkmark.shield.fill", "#35C979", false};
    case Case::deferred:
        return {AppLocalization::text("发送失败，已保留在有界内存队列"), "clock.badge.exclamationmark", "#D98B32", false};
    case Case::configurationError:
        return {AppLocalization::text("诊断配置无效"), "exclamationmark.triangle.fill", "#D74747", false};
    }
    // Reached only for a value outside the enumerators, which then reads like `disabled`.
    return {AppLocalization::text("未启用"), "nosign", std::nullopt, true};
}

Infrastructure::TelemetryConsent selectedConsent(Infrastructure::TelemetryConsent consent) {
    return consent == Infrastructure::TelemetryConsent::granted ? Infrastructure::TelemetryConsent::granted
                                                                : Infrastructure::TelemetryConsent::denied;
}

// Looks at the consent alone; whether the store kept that answer is a separate question for
// AppDiagnosticsCenter::isSharingAllowed.
bool canSendQueue(Infrastructure::TelemetryConsent consent) { return consent == Infrastructure::TelemetryConsent::granted; }

} // namespace LQBatchRename::DiagnosticsConsentPresentation
