#pragma once

#include <string>
#include <string_view>

// Path forms the grant stores use to name an item. Paths are absolute, UTF-8 text; relative
// input is taken against the current working directory.
namespace LQBatchRename::Infrastructure::FileAccessPaths {

// Absolute and lexically clean: no "." or ".." components, no repeated or trailing "/".
// ".." at the root stays at the root. Touches nothing on disk except to read the working
// directory for relative input.
std::string standardizedPath(std::string_view path);

// The standardized path with every symbolic link resolved: the longest prefix that exists is
// replaced by its real path and the missing remainder is appended as written. Never fails: a
// path of which nothing can be resolved comes back standardized.
std::string resolvingSymlinksInPath(std::string_view path);

// The key under which the grant stores know an item: standardized, symbolic links resolved.
inline std::string grantKey(std::string_view path) { return resolvingSymlinksInPath(path); }

// True when `key` lies strictly under `directoryKey`: it begins with the directory key followed
// by "/" (the directory key alone when it already ends with "/"). Case-sensitive; equality is
// not containment.
bool liesUnder(std::string_view key, std::string_view directoryKey);

} // namespace LQBatchRename::Infrastructure::FileAccessPaths
