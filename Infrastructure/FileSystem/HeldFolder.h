#pragma once

#include "Packages/Support/FileSystemCalling.h"

#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

class FileIdentityReading;
struct StableFileIdentity;

// A folder held by an O_PATH descriptor for the length of one effect. The effect checks and
// changes what it reaches relative to that descriptor, so a folder on the path that is moved
// away, or swapped for a link, after the folder was opened leads the effect nowhere else.
namespace HeldFolder {

// Opens the absolute `path` in one call that follows no link where the calls can (openat2),
// otherwise from "/" one component at a time, each with
// O_PATH|O_DIRECTORY|O_NOFOLLOW|O_CLOEXEC. Either way a symbolic link anywhere on the path is never
// followed, the open fails instead (ENOTDIR, as for a component that is not a folder). The
// path is taken lexically ("." and ".." components and repeated "/" resolved first).
// Returns an invalid descriptor with errno set on failure (EINVAL for a relative path or one
// holding a NUL byte).
ScopedDescriptor open(FileSystemCalling& calls, std::string_view path);

// Whether the entry `name` of the open folder `folderFD` ("." for the folder itself) is the same
// resource as `expected`. An error of the identity reader passes through unchanged.
bool holds(const FileIdentityReading& identityReader, int folderFD, const std::string& name,
           const StableFileIdentity& expected);

// The folder that holds the item at an absolute path, and the item's name in it. The root holds
// itself under ".". Trailing "/" never count: the item's own name is never followed.
struct ItemLocation {
    std::string folder;
    std::string name;
};
ItemLocation locate(std::string_view itemPath);

} // namespace HeldFolder

} // namespace LQBatchRename::Infrastructure
