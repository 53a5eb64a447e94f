#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The one table of the user texts (Chinese) of the application's operation side, looked up by
// stable code: the diagnostic codes of AppOperationRuntimeErrorV1, the reasons a rename plan item
// is not eligible, and the status keys of the relaunch recovery check.

namespace LQBatchRename::AppOperationUserTexts {

// Status keys of the relaunch recovery check.
inline constexpr std::string_view relaunchRecoveryUnavailable = "relaunch-recovery-unavailable";
inline constexpr std::string_view relaunchRecoveryResumable = "relaunch-recovery-resumable";
inline constexpr std::string_view relaunchRecoveryConfirmationRequired = "relaunch-recovery-confirmation-required";
// Follows one of the two above when more than one batch was left unfinished.
inline constexpr std::string_view relaunchRecoveryBatchCount = "relaunch-recovery-batch-count";

// The text of `code`; absent for a code the table does not hold. A text that names a number of
// items holds the placeholder "{count}".
std::optional<std::string_view> text(std::string_view code) noexcept;

// `text` with its placeholder "{count}" replaced by `itemCount` in decimal.
std::string withItemCount(std::string_view text, std::size_t itemCount);

} // namespace LQBatchRename::AppOperationUserTexts
