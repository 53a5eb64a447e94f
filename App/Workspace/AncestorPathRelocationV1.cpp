#include "App/Workspace/AncestorPathRelocationV1.h"

#include "Infrastructure/FileAccess/FileAccessPaths.h"

#include <algorithm>

namespace LQBatchRename::AncestorPathRelocationV1 {

namespace Paths = Infrastructure::FileAccessPaths;

bool isAncestor(std::string_view ancestor, std::string_view item) {
    return Paths::liesUnder(Paths::standardizedPath(item), Paths::standardizedPath(ancestor));
}

namespace {

// `path` moved from under `from` to under `to`, when it lies inside `from`.
bool move(std::string& path, const std::string& from, const std::string& to) {
    if (!Paths::liesUnder(path, from)) return false;
    const std::size_t keep = from == "/" ? 0 : from.size();
    path = (to == "/" ? std::string() : to) + path.substr(keep);
    return true;
}

} // namespace

std::string relocating(std::string_view item, const std::vector<Pair>& pairs) {
    const bool directory = item.size() > 1 && item.back() == '/';
    const std::string original = Paths::standardizedPath(item);
    // The renamed folders that hold the item form one chain of ancestors; apply them from the
    // innermost out, each to the path the inner ones produced.
    std::vector<Pair> matching;
    for (const Pair& pair : pairs) {
        std::string from = Paths::standardizedPath(pair.first);
        if (Paths::liesUnder(original, from)) matching.emplace_back(std::move(from), Paths::standardizedPath(pair.second));
    }
    std::stable_sort(matching.begin(), matching.end(),
                     [](const Pair& a, const Pair& b) { return a.first.size() > b.first.size(); });
    std::string path = original;
    for (const auto& [from, to] : matching) move(path, from, to);
    if (directory && path != "/") path += '/';
    return path;
}

} // namespace LQBatchRename::AncestorPathRelocationV1
