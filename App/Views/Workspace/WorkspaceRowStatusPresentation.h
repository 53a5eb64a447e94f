#pragma once

#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceRowStatus.h"

#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename {

// What the status column shows for a row: a short text, for some states an icon before it, and the
// longer description used as tooltip and accessibility text.
struct WorkspaceRowStatusPresentation {
    // `statusColumnLabel` of the status in the row's list.
    std::string text;
    // Our own picture drawn 14 × 14 before the text, untinted: "WorkspaceFileStatusNotice" (failed,
    // blocked), "WorkspaceFileStatusWarning" (warning), "WorkspaceFileStatusCancel" (cancelled).
    std::optional<std::string> iconAsset;
    // A design symbol drawn before the text in the text's colour where there is no picture: "eye"
    // (preview ready) and "progress.indicator" (executing), from the state catalogue.
    std::optional<std::string> systemSymbol;
    // The task-list label, with "，错误码：<code>" for failures of every list and skips of
    // time-attribute lists (the code trimmed; no suffix for a blank code).
    std::string detail;

    bool hasIcon() const { return iconAsset.has_value() || systemSymbol.has_value(); }
    friend bool operator==(const WorkspaceRowStatusPresentation&, const WorkspaceRowStatusPresentation&) = default;
};

namespace WorkspaceRowStatusLabel {
inline constexpr std::string_view noticeAsset = "WorkspaceFileStatusNotice";
inline constexpr std::string_view warningAsset = "WorkspaceFileStatusWarning";
inline constexpr std::string_view cancelAsset = "WorkspaceFileStatusCancel";
inline constexpr std::string_view codeSuffixPrefix = "，错误码：";
// The label's text colour and size; one line, cut at the tail.
inline constexpr std::string_view inkHex = "#5F5F64";
inline constexpr double fontPixelSize = 14;
inline constexpr double iconSpacing = 4;

WorkspaceRowStatusPresentation presentation(const WorkspaceRowStatus& status, WorkspaceListKind kind);
// The tooltip and accessibility text alone.
std::string detail(const WorkspaceRowStatus& status, WorkspaceListKind kind);
} // namespace WorkspaceRowStatusLabel

} // namespace LQBatchRename
