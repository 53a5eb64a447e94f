#pragma once

#include <string>
#include <string_view>

// Lexical path forms: the one place that splits and joins path text. Paths are UTF-8 text;
// nothing here touches the disk.
//
// `parent` and `lastComponent` split a path into the folder that holds its last entry and that
// entry's name. They drop what never changes which entry is meant (repeated and trailing "/", and
// "." components before the last) but never resolve "..": whether "a/.." is the folder holding
// "a" depends on whether "a" is a link, which only the disk can tell. A path that ends in "." or
// ".." names no entry the kernel would rename, and one without components ("/", "") none at all:
// their entry name is "".
namespace LQBatchRename::Infrastructure::ProcessingPaths {

// Without "." and ".." components, repeated or trailing "/" ("/" stays "/"). ".." at the root
// stays at the root. A relative path stays relative ("" and "." give ".").
std::string standardized(std::string_view path);
// The folder that holds the last component: "/" for a top-level item and for "/", "." for a
// relative path of one component and for "". "/a/b/" gives "/a"; "/a/.." and "/a/." give "/a".
std::string parent(std::string_view path);
// The name of the last component: "" for "/", "" and a path ending in "." or "..". "/a/b/"
// gives "b".
std::string lastComponent(std::string_view path);
// `folder` + "/" + `name`, without doubling a "/"; `name` alone when `folder` is "".
std::string appending(std::string_view folder, std::string_view name);
// Appends appending(folder, name) to `out`.
void appendTo(std::string& out, std::string_view folder, std::string_view name);

} // namespace LQBatchRename::Infrastructure::ProcessingPaths
