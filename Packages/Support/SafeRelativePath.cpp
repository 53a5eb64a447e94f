/*
 * Decides from the text alone, piece by piece between slashes, whether a path stays below its
 * root; the file system is not consulted.
 */
#include "Packages/Support/SafeRelativePath.h"

namespace BatchRenameCore {

bool isSafeRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view piece = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // A trailing slash leaves an empty last piece, so "a/" fails like "a//b"; "..b" passes.
        if (piece.empty() || piece == "." || piece == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

} // namespace BatchRenameCore
