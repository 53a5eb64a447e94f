/*
 * Finds the user's desktop folder from the environment, the user-dirs.dirs file and the file
 * system. desktopDirectory takes the home and configuration folders from the environment, reads
 * the file whole and passes its text to parseDirectory, which tries each line with parseLine.
 * Whatever fails on the way, be it an unreadable file or no line that counts, leads to the Desktop
 * folder under home, and only then to no value. Paths are kept without trailing slashes, so every
 * join adds its own "/".
 */
#include "Infrastructure/FileAccess/XDGUserDirectories.h"
#include "Packages/Support/ProcessEnvironment.h"

#include "Packages/Support/BoundedFileRead.h"
#include "Packages/Support/FileSystemCalling.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

namespace LQBatchRename::Infrastructure::XDGUserDirectories {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Stops at one character, so "/" and "///" both come out as "/" and never as an empty path.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::optional<std::string> absolute(const std::optional<std::string>& value) {
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return withoutTrailingSlashes(*value);
}

// The folder one line gives for `key`, or nothing when the line does not count.
std::optional<std::string> parseLine(std::string_view line, std::string_view key, std::string_view home) {
    std::size_t at = 0;
    while (at < line.size() && isBlank(line[at])) ++at;
    // This only tests a prefix. A longer name such as XDG_DESKTOP_DIR2 gets through here and is
    // dropped below, where "=" must follow.
    if (line.substr(at, key.size()) != key) return std::nullopt;
    at += key.size();
    while (at < line.size() && isBlank(line[at])) ++at;
    if (at >= line.size() || line[at] != '=') return std::nullopt;
    ++at;
    while (at < line.size() && isBlank(line[at])) ++at;
    if (at >= line.size() || line[at] != '"') return std::nullopt;
    ++at;

    bool relativeToHome = false;
    if (line.substr(at, 5) == "$HOME") {
        at += 5;
        // "$HOMEWORK" is not "$HOME" followed by a path.
        if (at >= line.size() || (line[at] != '/' && line[at] != '"')) return std::nullopt;
        relativeToHome = true;
    } else if (at >= line.size() || line[at] != '/') {
        return std::nullopt;
    }

    std::string value;
    bool closed = false;
    // After "$HOME" the scan starts at the "/" or at the closing quote, so the value holds only
    // what follows home and may be empty. An escaped quote does not end it, and text after the
    // closing quote is ignored.
    for (; at < line.size(); ++at) {
        const char c = line[at];
        if (c == '\\' && at + 1 < line.size()) {
            value.push_back(line[++at]);
        } else if (c == '"') {
            closed = true;
            break;
        } else {
            value.push_back(c);
        }
    }
    if (!closed || value.find('\0') != std::string::npos) return std::nullopt;

    if (relativeToHome) {
        if (home.empty() || home.front() != '/') return std::nullopt;
        std::string base = withoutTrailingSlashes(std::string(home));
        // Without this, home "/" and "$HOME/Desk" would join to "//Desk". A bare "$HOME" then
        // leaves nothing at all, which the next step turns back into "/".
        if (base == "/") base.clear();
        value = base + value;
        if (value.empty()) value = "/";
    }
    return withoutTrailingSlashes(std::move(value));
}

// The text of a small regular file, or nothing.
std::optional<std::string> readSmallFile(const std::string& path, FileSystemCalling& calls) {
    BoundedFileRead file = readSmallRegularFile(calls, AT_FDCWD, path, maximumFileBytes);
    if (!file.isComplete()) return std::nullopt;
    return std::move(file.bytes);
}

} // namespace

std::optional<std::string> parseDirectory(std::string_view text, std::string_view key, std::string_view home) {
    std::optional<std::string> found;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (auto value = parseLine(text.substr(start, end - start), key, home)) found = std::move(value);
        // When the last line has no newline, end is text.size(), so start moves past it and the
        // loop ends. Empty text is tried once as an empty line.
        start = end + 1;
    }
    return found;
}

std::optional<std::string> desktopDirectory(const Environment& environment, FileSystemCalling& calls) {
    const auto home = absolute(environment("HOME"));
    std::optional<std::string> configHome = absolute(environment("XDG_CONFIG_HOME"));
    if (!configHome && home) configHome = (*home == "/" ? std::string() : *home) + "/.config";
    if (configHome) {
        const std::string file = (*configHome == "/" ? std::string() : *configHome) + "/user-dirs.dirs";
        if (auto text = readSmallFile(file, calls)) {
            // A folder named by the file is returned without checking that it exists. With no
            // usable home an empty string is passed, which rejects "$HOME" lines but still lets
            // absolute ones count.
            if (auto desktop = parseDirectory(*text, "XDG_DESKTOP_DIR", home.value_or(std::string()))) return desktop;
        }
    }
    if (!home) return std::nullopt;
    const std::string fallback = (*home == "/" ? std::string() : *home) + "/Desktop";
    struct stat facts {};
    // Flags of 0 follow symbolic links, so a Desktop that links to a folder is accepted.
    if (calls.statAt(AT_FDCWD, fallback.c_str(), &facts, 0) == 0 && S_ISDIR(facts.st_mode)) return fallback;
    return std::nullopt;
}

std::optional<std::string> desktopDirectory(FileSystemCalling& calls) {
    return desktopDirectory(processEnvironment, calls);
}

} // namespace LQBatchRename::Infrastructure::XDGUserDirectories
