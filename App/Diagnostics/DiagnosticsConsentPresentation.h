#pragma once

#include "App/Diagnostics/AppDiagnosticsCenter.h"

#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename {

// What the diagnostics consent panel shows, apart from its widgets. The texts are keys of the
// application's string table, shown as written when the table has no entry for them.
namespace DiagnosticsConsentPresentation {

inline constexpr std::string_view kIdentifier = "diagnostics-consent";
inline constexpr std::string_view kHeading = "诊断与改进";
inline constexpr std::string_view kHeadingSymbol = "waveform.path.ecg";
inline constexpr std::string_view kExplanation =
    "默认关闭。开启后仅发送允许的稳定事件名、结果代码、构建号与堆栈指纹；不会发送文件路径、文件名、书签、账号凭据、订单或原始服务响应。";
inline constexpr std::string_view kConsentTitle = "诊断数据";
inline constexpr std::string_view kConsentDenied = "不发送";
inline constexpr std::string_view kConsentGranted = "允许发送匿名诊断";
inline constexpr std::string_view kExportLogs = "导出本地日志";
inline constexpr std::string_view kSendQueue = "立即发送队列";

// How the state line is coloured: the default text colour, the secondary one, or a design colour.
struct StateLine {
    std::string text;
    std::string_view symbol;
    std::optional<std::string_view> colorHex; // none: default or secondary
    bool secondary = false;

    friend bool operator==(const StateLine&, const StateLine&) = default;
};

// The state line for the centre's state; "%lld" in the queued and sent texts becomes the count.
StateLine stateLine(const AppDiagnosticsState& state);

// The radio option shown selected: granted only for granted, "不发送" for everything else.
Infrastructure::TelemetryConsent selectedConsent(Infrastructure::TelemetryConsent consent);

// "立即发送队列" can be pressed only while consent is granted.
bool canSendQueue(Infrastructure::TelemetryConsent consent);

} // namespace DiagnosticsConsentPresentation

} // namespace LQBatchRename
