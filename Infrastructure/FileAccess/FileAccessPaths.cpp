/*
 * Brings paths to one comparable form and tests containment on that form. standardizedPath works
 * on the text alone, apart from reading the working directory; resolvingSymlinksInPath starts from
 * its result and then asks the disk. liesUnder compares plain text, so both of its arguments need
 * to be in the same form already.
 */
#include "Infrastructure/FileAccess/FileAccessPaths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <vector>

namespace LQBatchRename::Infrastructure::FileAccessPaths {

namespace {

std::string currentDirectory() {
    // getcwd allocates the buffer itself when given a null one, so it is released with free. If
    // the working directory cannot be read, "/" stands in and the path still comes out absolute.
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string("/");
}

std::string joinComponents(const std::vector<std::string_view>& components) {
    if (components.empty()) return "/";
    std::string out;
    for (std::string_view c : components) {
        out += '/';
        out += c;
    }
    return out;
}

// The real path of an existing path, or nothing.
bool realPath(const std::string& path, std::string& out) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return false;
    out = resolved.get();
    return true;
}

} // namespace

std::string standardizedPath(std::string_view path) {
    std::string absolute;
    if (path.empty() || path.front() != '/') {
        absolute = currentDirectory();
        absolute += '/';
    }
    absolute += path;

    // The components are views into `absolute`, which must stay alive and unchanged until they are
    // joined. With working directory /home/u, "a/../b" gives home, u, a; ".." drops a, and the
    // result is /home/u/b.
    std::vector<std::string_view> components;
    std::string_view rest(absolute);
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view piece = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            if (!components.empty()) components.pop_back();
            continue;
        }
        components.push_back(piece);
    }
    return joinComponents(components);
}

std::string resolvingSymlinksInPath(std::string_view path) {
    std::string standardized = standardizedPath(path);
    std::string resolved;
    if (realPath(standardized, resolved)) return resolved;

    // Walk back to the longest prefix that exists, resolve it and append the rest as written.
    std::size_t cut = standardized.size();
    // For /a/link/x/y, where only /a/link exists and leads to /r, cut goes from 11 to 9 and then
    // 7; "/r" plus "/x/y" gives /r/x/y. At cut 0 only the root is left and there is nothing more
    // to try.
    while (true) {
        cut = standardized.rfind('/', cut - 1);
        if (cut == std::string::npos || cut == 0) break;
        std::string prefix = standardized.substr(0, cut);
        if (realPath(prefix, resolved)) {
            std::string joined = resolved + standardized.substr(cut);
            // A prefix that resolves to "/" would leave a doubled slash, as in "//x", so the
            // joined path is cleaned again.
            return standardizedPath(joined);
        }
    }
    return standardized;
}

bool liesUnder(std::string_view key, std::string_view directoryKey) {
    if (directoryKey.empty()) return false;
    if (directoryKey.back() == '/') {
        return key.size() > directoryKey.size() && key.substr(0, directoryKey.size()) == directoryKey;
    }
    // The separator test keeps siblings apart: /a/bc begins with /a/b, but its character at index
    // 4 is 'c', so it does not lie under it.
    return key.size() > directoryKey.size() && key.substr(0, directoryKey.size()) == directoryKey &&
           key[directoryKey.size()] == '/';
}

} // namespace LQBatchRename::Infrastructure::FileAccessPaths
