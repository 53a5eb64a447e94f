#pragma once

#include "App/Updates/AppUpdateCenter.h"

#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename {

// What the update panel shows, apart from its widgets. The texts are keys of the application's
// string table, shown as written when the table has no entry for them.
namespace AppUpdatePresentation {

inline constexpr std::string_view kIdentifier = "app-update-center";
inline constexpr std::string_view kTitle = "软件更新";
inline constexpr std::string_view kTitleSymbol = "arrow.triangle.2.circlepath";
inline constexpr std::string_view kCheckButton = "检查更新";
inline constexpr std::string_view kClosureHelp =
    "仅验证了更新路由合同，尚未完成签名归档、notarization 与真实更新服务闭环";

// "App Store" for the store channel, "DMG" for the disk-image channel.
std::string_view channelText(UpdateDistributionChannel channel);

// The panel's short text for a failure ("更新配置无效").
std::string_view failureText(const UpdateFailure& failure);

// The state row. `progress` rows show an indeterminate indicator before the text and no symbol;
// the others a symbol before the text, both in the row's colour.
struct StateRow {
    std::string text;
    std::string_view symbol;                  // empty for the progress row
    std::optional<std::string_view> colorHex; // none: default or secondary
    bool secondary = false;
    bool progress = false;

    friend bool operator==(const StateRow&, const StateRow&) = default;
};

StateRow stateRow(const AppUpdateState& state);

} // namespace AppUpdatePresentation

} // namespace LQBatchRename
