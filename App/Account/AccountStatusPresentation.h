#pragma once

#include "Infrastructure/Services/Auth/AuthContractsV1.h"

#include <optional>
#include <string_view>

namespace LQBatchRename {

// What the account panel shows, apart from its widgets. Titles are keys of the application's
// string table, shown as written when the table has no entry for them; colours are design tokens.
namespace AccountStatusPresentation {

inline constexpr std::string_view kIdentifier = "account-status";
inline constexpr std::string_view kTitle = "账号";
inline constexpr std::string_view kTitleSymbol = "person.crop.circle";
inline constexpr std::string_view kMessageSymbol = "exclamationmark.circle";
inline constexpr std::string_view kWorkingTitle = "验证中";
inline constexpr std::string_view kLoginTitle = "登录";
inline constexpr std::string_view kLogoutTitle = "退出登录";

// The state indicator of the title row: a small spinner with its title, or a title with an
// optional symbol drawn in a design colour (none: the secondary text colour).
struct StateLabel {
    bool showsProgress = false;
    std::string_view title;
    std::optional<std::string_view> symbol;
    std::optional<std::string_view> colorHex;

    friend bool operator==(const StateLabel&, const StateLabel&) = default;
};

// The spinner while the centre works or a verification is pending, otherwise by status.
StateLabel stateLabel(bool isWorking, AuthSessionStatusV1 status);

// The one button of the action row: log out of a verified session, log in otherwise.
enum class AccountAction { login, logout };
AccountAction action(AuthSessionStatusV1 status);

// The colour of the message line and the tint of the login button.
std::string_view messageColorHex();
std::string_view loginTintHex();

} // namespace AccountStatusPresentation

} // namespace LQBatchRename
