#pragma once

#include <optional>
#include <string>
#include <string_view>

// File URLs of local paths, as the stored records write them. Nothing here touches the disk.
namespace BatchRenameCore::FileURL {

// "file://" + the path with every byte outside the unreserved and path characters percent-encoded
// (upper-case hex). `path` must be absolute.
std::string fromPath(std::string_view path);
// The percent-decoded path of "file:///..." or "file://localhost/..."; nothing for any other text
// (another scheme, a query or fragment, a bad escape, a NUL byte as written or encoded, a relative path).
std::optional<std::string> toPath(std::string_view url);

} // namespace BatchRenameCore::FileURL
