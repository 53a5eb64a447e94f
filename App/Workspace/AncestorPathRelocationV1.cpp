#include "App/Workspace/AncestorPathRelocationV1.h"

#include "Infrastructure/FileAccess/FileAccessPaths.h"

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

// Calls `visit` with every folder that holds the standardized `path`, innermost first ("/a/b/c":
// "/a/b", "/a", "/").
template <class Visit>
void forEachAncestor(std::string_view path, Visit&& visit) {
    std::string_view rest = path;
    while (rest.size() > 1) {
        const std::size_t slash = rest.rfind('/');
        if (slash == std::string_view::npos) return;
        rest = slash == 0 ? std::string_view("/") : rest.substr(0, slash);
        if (visit(rest)) return;
    }
}

} // namespace

std::string relocating(std::string_view item, const std::vector<Pair>& pairs) { return Index(pairs).relocating(item); }

Index::Index(const std::vector<Pair>& pairs) {
    for (const auto& [from, to] : pairs) add(from, to);
}

void Index::add(std::string_view from, std::string_view to) {
    m_newPathsByOldPath[Paths::standardizedPath(from)].push_back(Paths::standardizedPath(to));
}

bool Index::hasRenamedAncestor(std::string_view item) const {
    if (m_newPathsByOldPath.empty()) return false;
    bool found = false;
    forEachAncestor(Paths::standardizedPath(item), [&](std::string_view folder) {
        found = m_newPathsByOldPath.find(folder) != m_newPathsByOldPath.end();
        return found;
    });
    return found;
}

std::string Index::relocating(std::string_view item) const {
    const bool directory = item.size() > 1 && item.back() == '/';
    const std::string original = Paths::standardizedPath(item);
    std::string path = original;
    // The renamed folders that hold the item form one chain of ancestors; apply them from the
    // innermost out, each to the path the inner ones produced (of pairs for one folder, in the
    // order given).
    if (!m_newPathsByOldPath.empty()) {
        forEachAncestor(original, [&](std::string_view folder) {
            const auto found = m_newPathsByOldPath.find(folder);
            if (found == m_newPathsByOldPath.end()) return false;
            const std::string from(folder);
            for (const std::string& to : found->second) move(path, from, to);
            return false;
        });
    }
    if (directory && path != "/") path += '/';
    return path;
}

} // namespace LQBatchRename::AncestorPathRelocationV1
