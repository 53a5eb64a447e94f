#pragma once

#include <optional>
#include <string>
#include <string_view>

// The shell's storage locations are file URL texts ("file:///home/u/.local/share/x%20y/"); folders
// end with "/". Nothing here touches the disk.
namespace Utility::StorageFileURL {

// Whether `url` is a file URL of an absolute local path ("file:///..." or "file://localhost/...",
// well-formed escapes, no query or fragment).
bool isFileURL(std::string_view url);
// The percent-decoded local path of a file URL; nothing when `url` is not one. A folder's trailing
// "/" is kept.
std::optional<std::string> path(std::string_view url);
// The folder URL of the absolute `path` (a trailing "/" added when missing).
std::string directoryURL(std::string_view path);
// `folderURL` followed by `component` (percent-encoded, as given) as a folder ("/" at the end) or a file.
std::string appendingDirectory(std::string_view folderURL, std::string_view component);
std::string appendingFile(std::string_view folderURL, std::string_view component);

} // namespace Utility::StorageFileURL
