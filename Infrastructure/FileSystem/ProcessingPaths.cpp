#include "Infrastructure/FileSystem/ProcessingPaths.h"

#include <vector>

namespace LQBatchRename::Infrastructure::ProcessingPaths {

std::string standardized(std::string_view path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == ".") {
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
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    if (out.empty()) out = absolute ? "/" : ".";
    return out;
}

namespace {

// The components of a path, in order: without empty components, and without "." components
// before the last (they change nothing about the entry named).
struct Components {
    bool absolute = false;
    std::vector<std::string_view> parts;
};

Components components(std::string_view path) {
    Components out;
    out.absolute = !path.empty() && path.front() == '/';
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty()) {
            if (!out.parts.empty() && out.parts.back() == ".") out.parts.pop_back();
            out.parts.push_back(part);
        }
        start = end + 1;
    }
    return out;
}

} // namespace

std::string parent(std::string_view path) {
    const Components split = components(path);
    if (split.parts.size() <= 1) return split.absolute ? "/" : ".";
    std::string out = split.absolute ? "/" : "";
    for (std::size_t i = 0; i + 1 < split.parts.size(); ++i) {
        if (i > 0) out += '/';
        out += split.parts[i];
    }
    return out;
}

std::string lastComponent(std::string_view path) {
    const Components split = components(path);
    if (split.parts.empty() || split.parts.back() == "." || split.parts.back() == "..") return {};
    return std::string(split.parts.back());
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
