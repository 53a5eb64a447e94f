#pragma once

#include <string>
#include <string_view>

// Lexical path forms used by the file processing components. Paths are absolute UTF-8 text;
// nothing here touches the disk.
namespace LQBatchRename::Infrastructure::ProcessingPaths {

// Without "." and ".." components, repeated or trailing "/" ("/" stays "/"). ".." at the root
// stays at the root. A relative path stays relative.
std::string standardized(std::string_view path);
// The path without its last component ("/" for a top-level item and for "/").
std::string parent(std::string_view path);
// The last component ("" for "/").
std::string lastComponent(std::string_view path);
// `folder` + "/" + `name`, without doubling a "/".
std::string appending(std::string_view folder, std::string_view name);

} // namespace LQBatchRename::Infrastructure::ProcessingPaths
