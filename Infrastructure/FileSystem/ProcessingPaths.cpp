#include "Infrastructure/FileSystem/ProcessingPaths.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace LQBatchRename::Infrastructure::ProcessingPaths {

namespace {

// Calls `visit(segment)` for each "/"-separated segment of `path` that is not empty, in order.
template <class Visit>
void forEachSegment(std::string_view path, Visit&& visit) {
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) visit(path.substr(start, end - start));
        start = end + 1;
    }
}

// True when `path` is already in its standardized form: not empty, no empty, "." or ".."
// component, no trailing "/" (but for "/" itself).
bool isStandardized(std::string_view path) {
    if (path.empty()) return false;
    if (path == "/") return true;
    if (path.back() == '/') return false;
    bool standard = true;
    std::size_t segments = 0, length = path.front() == '/' ? 1 : 0;
    forEachSegment(path, [&](std::string_view part) {
        if (part == "." || part == "..") standard = false;
        length += part.size() + (segments++ > 0 ? 1 : 0);
    });
    return standard && length == path.size();
}

// The last segment of `path` that is not empty, and where it starts; an empty view when there is none.
std::pair<std::string_view, std::size_t> lastSegment(std::string_view path) {
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return {{}, 0};
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    return {path.substr(start, end - start), start};
}

} // namespace

// Each form is made in one allocation of about its own size (none for a short one): these run for
// every row of a long list, and the strings they return often stay with a row.

std::string standardized(std::string_view path) {
    if (isStandardized(path)) return std::string(path);
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> parts;
    forEachSegment(path, [&](std::string_view part) {
        if (part == ".") {
            // nothing
        } else if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
        } else {
            parts.push_back(part);
        }
    });
    std::string out;
    out.reserve(path.size() + 1);
    if (absolute) out += '/';
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    if (out.empty()) out = absolute ? "/" : ".";
    return out;
}

// The components of a path are its segments that are not empty, without "." before the last (they
// change nothing about the entry named): the parent joins all of them but the last.
std::string parent(std::string_view path) {
    const bool absolute = !path.empty() && path.front() == '/';
    const std::string_view before = path.substr(0, lastSegment(path).second);
    std::size_t size = absolute ? 1 : 0;
    bool any = false;
    forEachSegment(before, [&](std::string_view part) {
        if (part == ".") return;
        size += part.size() + (any ? 1 : 0);
        any = true;
    });
    if (!any) return absolute ? "/" : ".";
    std::string out;
    out.reserve(size);
    if (absolute) out += '/';
    any = false;
    forEachSegment(before, [&](std::string_view part) {
        if (part == ".") return;
        if (any) out += '/';
        out += part;
        any = true;
    });
    return out;
}

std::string lastComponent(std::string_view path) {
    const std::string_view last = lastSegment(path).first;
    if (last == "." || last == "..") return {};
    return std::string(last);
}

std::string appending(std::string_view folder, std::string_view name) {
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    appendTo(out, folder, name);
    return out;
}

void appendTo(std::string& out, std::string_view folder, std::string_view name) {
    out += folder;
    if (!folder.empty() && folder.back() != '/') out += '/';
    out += name;
}

} // namespace LQBatchRename::Infrastructure::ProcessingPaths
