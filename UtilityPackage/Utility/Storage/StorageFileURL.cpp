#include "UtilityPackage/Utility/Storage/StorageFileURL.h"

#include "Packages/Support/FileURL.h"

namespace Utility::StorageFileURL {

namespace {

using BatchRenameCore::FileURL::fromPath;
using BatchRenameCore::FileURL::toPath;

std::string withFolderSlash(std::string url) {
    if (url.empty() || url.back() != '/') url.push_back('/');
    return url;
}

// The escaped form of one component: the path rule of `fromPath` without its scheme.
std::string escapedComponent(std::string_view component) {
    constexpr std::string_view kScheme = "file://";
    return fromPath(component).substr(kScheme.size());
}

} // namespace

bool isFileURL(std::string_view url) { return toPath(url).has_value(); }

std::optional<std::string> path(std::string_view url) { return toPath(url); }

std::string directoryURL(std::string_view path) { return withFolderSlash(fromPath(path)); }

std::string appendingDirectory(std::string_view folderURL, std::string_view component) {
    return withFolderSlash(withFolderSlash(std::string(folderURL)) + escapedComponent(component));
}

std::string appendingFile(std::string_view folderURL, std::string_view component) {
    return withFolderSlash(std::string(folderURL)) + escapedComponent(component);
}

} // namespace Utility::StorageFileURL
