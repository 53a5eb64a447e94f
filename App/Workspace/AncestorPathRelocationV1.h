#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace LQBatchRename {

// Rewrites the path of an item that lies inside folders renamed during a batch, so that later
// steps and the list find it at its new place. Paths are absolute; a path that ends with "/"
// names a folder and keeps its trailing "/".
namespace AncestorPathRelocationV1 {

// One renamed folder: its full path before and after the rename.
using Pair = std::pair<std::string, std::string>;

// True when `item` lies strictly inside `ancestor` (both standardized: "." and ".." removed).
// A folder is not its own ancestor, and /a/bc is not inside /a/b.
bool isAncestor(std::string_view ancestor, std::string_view item);

// The item's standardized path with every renamed folder above it applied. Each pair names a
// folder by its full paths before and after its own rename, its parents named as they were before
// the batch (the list's own record of a batch). The pairs whose old path holds the item form one
// chain of ancestors; they are applied from the innermost out, each to the path the inner ones
// produced, so nested renames (a folder and its child both renamed in one batch) compose into the
// path that exists afterwards, and folders that swapped names do not chase each other. Of two
// pairs for the same folder the earlier wins. The item's own rename is not applied: a renamed
// folder passed as the item moves only with its renamed ancestors.
std::string relocating(std::string_view item, const std::vector<Pair>& pairs);

// The renamed folders of a batch, indexed by their path before the rename, for many items: an
// item looks up each of its own ancestors, so its cost grows with its depth and not with the
// number of renamed folders. `relocating(item)` gives what relocating(item, pairs) gives for the
// pairs added, in the order added.
class Index {
public:
    Index() = default;
    explicit Index(const std::vector<Pair>& pairs);

    void add(std::string_view from, std::string_view to);
    bool empty() const { return m_newPathsByOldPath.empty(); }
    // True when a renamed folder holds the item (strictly).
    bool hasRenamedAncestor(std::string_view item) const;
    std::string relocating(std::string_view item) const;

private:
    struct PathHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view path) const noexcept { return std::hash<std::string_view>{}(path); }
    };
    // Standardized old path to the standardized new paths given for it, in the order added.
    std::unordered_map<std::string, std::vector<std::string>, PathHash, std::equal_to<>> m_newPathsByOldPath;
};

} // namespace AncestorPathRelocationV1
} // namespace LQBatchRename
