#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

// The two reasons a chosen output folder cannot take a batch's output.
enum class WorkspaceDestinationIssue { cannotCreate, insufficientSpace };

// "当前路径无法创建，请更换保存路径" / "当前路径空间不足，请更换保存路径".
std::string_view message(WorkspaceDestinationIssue issue);
// The issue whose message is exactly `text`; nothing for any other text.
std::optional<WorkspaceDestinationIssue> workspaceDestinationIssue(std::string_view message);

// Recognises an unusable or full output folder before a write, or after one from its error or
// from the failure codes of a batch result. Nothing here throws.
namespace WorkspaceDestinationCapability {

// Pre-flight test of a folder: cannotCreate when the trimmed path is empty, names nothing, names
// something other than a folder (symbolic links are followed) or a folder this process may not
// write; with `requiredBytes` of 1 or more, insufficientSpace when the space its volume offers
// to this user is strictly less. An unreadable capacity counts as no space problem.
std::optional<WorkspaceDestinationIssue> issue(std::string_view path, std::int64_t requiredBytes);

// Bytes allocated on disk for a file, or for everything below a folder (hidden entries and
// everything under them skipped, symbolic links not followed, the folder itself not counted).
// 0 when nothing can be read.
std::int64_t allocatedBytes(const std::string& path);

// From the errno behind the error (a std::system_error of the generic or system category, or the
// one nested in another error): ENOSPC and EDQUOT give insufficientSpace; EACCES, EPERM, EROFS,
// ENOENT and EEXIST give cannotCreate; anything else none.
std::optional<WorkspaceDestinationIssue> issue(const std::exception& fileError);

// From a batch result's failure codes: insufficientSpace when any code is "insufficient-space" or
// "disk-full" (wherever it stands), else cannotCreate at the first of "destination-unusable",
// "target-parent-missing", "permission-denied", "read-only-volume" or a code ending in
// ".permission-denied"; else none. Codes are compared exactly.
std::optional<WorkspaceDestinationIssue> issue(const std::vector<std::string>& errorCodes);

// True exactly for "insufficient-space" and "disk-full".
bool isInsufficientSpaceErrorCode(const std::optional<std::string>& code);

// The errno behind an error, as issue(const std::exception&) finds it; nothing when none.
std::optional<int> errnoBehind(const std::exception& error);

} // namespace WorkspaceDestinationCapability
} // namespace LQBatchRename
