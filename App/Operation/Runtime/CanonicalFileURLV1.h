#pragma once

#include <string>
#include <string_view>

namespace LQBatchRename {

namespace Infrastructure {
class FileSystemCalling;
} // namespace Infrastructure

// The form under which this system compares two file locations: two paths name the same place
// when their canonical forms are equal (exact byte comparison, no case folding).
namespace CanonicalFileURLV1 {

// The absolute path without "." and ".." components or repeated and trailing "/", then with
// every symbolic link in its folders resolved (as far as the folders exist; a missing tail is
// kept as written). The last component is kept as it is, even when it is a symbolic link: a
// link is an item of its own, never the thing it points to, so a link named like the target
// never makes the target look like the source. Reads the file system through `calls`, changes
// nothing. A lookup that fails for another reason than a missing item (EIO, ELOOP, EACCES, ...)
// throws std::system_error with its errno: the path's real place cannot be told.
std::string resolve(std::string_view path, Infrastructure::FileSystemCalling& calls);

// The same, with a symbolic link in the last component resolved too: where a folder that the user
// named by a link really is (the destination of a move or copy).
std::string resolvingAllLinks(std::string_view path, Infrastructure::FileSystemCalling& calls);

} // namespace CanonicalFileURLV1

} // namespace LQBatchRename
