#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace LQBatchRename::SettingsCardLayout {

// The card's fixed colours: they do not follow the design theme.
inline constexpr std::string_view kInk = "#2F3036";
inline constexpr std::string_view kMutedInk = "#5E5F66";
inline constexpr std::string_view kAccent = "#637CFF";
inline constexpr std::string_view kUncheckedBorder = "#A9ABB0";
inline constexpr std::string_view kCancelBorder = "#BEC0C5";
inline constexpr std::string_view kGrantRowBackground = "#F6F7FA";
// The line under the buttons that says why a save failed.
inline constexpr std::string_view kSaveFailure = "#D64545";

inline constexpr int kCornerRadius = 12;
inline constexpr int kMargin = 20;
inline constexpr int kCheckboxColumnTop = 48;
inline constexpr int kCheckboxColumnInset = 8;
inline constexpr int kCheckboxRowSpacing = 19;
inline constexpr int kGrantSectionTop = 24;
inline constexpr int kGrantSectionSpacing = 10;
inline constexpr int kGrantRowHeight = 34;
inline constexpr int kGrantRowSpacing = 8;
inline constexpr int kGrantListMaximumHeight = 84;
inline constexpr int kButtonRowHeight = 32;
inline constexpr int kButtonRowSpacing = 10;

struct CardSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const CardSize&, const CardSize&) = default;
};

// 420 × 456 with the folder-grant section, 320 × 324 without.
CardSize cardSize(bool showsDirectoryAuthorizationManagement);

// The grant list's height for `count` rows 34 high and 8 apart, at most 84 (it scrolls beyond).
int grantListHeight(std::size_t count);

// `path` with `home` at its start written as "~": the home folder itself becomes "~", a path
// inside it "~/…". Anything else, and every path when `home` is empty or the root, is returned
// unchanged. A trailing "/" of `home` is ignored; "/home/ann" does not abbreviate "/home/anna".
std::string abbreviatingWithTildeInPath(std::string_view path, std::string_view home);

// The process's home folder: $HOME when set and absolute, else the password database's entry of
// the real user; empty when neither is known.
std::string processHomeDirectory();

} // namespace LQBatchRename::SettingsCardLayout
