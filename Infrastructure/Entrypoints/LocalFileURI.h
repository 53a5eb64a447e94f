#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename {

// The path a "file:" URI names on this machine: "file://" (scheme in any case) with an empty or
// "localhost" host and an absolute path, percent-decoded. Refused (nullopt): another scheme or
// host, "file:/path" without a host part, a query or fragment, a malformed escape, a control
// character or NUL, a path that is not UTF-8. The path is returned as decoded, not standardized.
std::optional<std::string> localFilePathFromURI(std::string_view uri);

} // namespace LQBatchRename
