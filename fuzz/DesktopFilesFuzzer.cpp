// The desktop's per-user text files the program reads and edits: Thunar's uca.xml and
// mimeapps.list (both the user's, edited in place) and user-dirs.dirs (read for the desktop
// folder). Each reader gets the whole input as its file.
//
// Beyond "no crash": installing twice gives what installing once gave; removing after installing
// gives what removing alone gives and leaves nothing of ours; the mimeapps.list editor keeps every
// other line of the user's; a desktop folder read from user-dirs.dirs is absolute and is what the
// file read through the system gives.

#include "FileManagerIntegration/MenuHelper/FinderIntegrationInstaller.h"
#include "FuzzSupport.h"
#include "Infrastructure/FileAccess/XDGUserDirectories.h"
#include "Packages/Support/FileSystemCalling.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace LQBatchRenameFinderSync;
namespace XDG = LQBatchRename::Infrastructure::XDGUserDirectories;

namespace {

const LQFuzz::ScratchFolder& folder() {
    static const LQFuzz::ScratchFolder scratch;
    return scratch;
}

const std::string kOurPrefix = std::string(FinderIntegrationInstaller::integrationIdentifier) + "-";
constexpr std::string_view kOurActions = "<action>\n\t<icon></icon>\n\t<name>Rename</name>\n"
                                         "\t<unique-id>lqbatchrename-finder-rename</unique-id>\n"
                                         "\t<command>'/usr/bin/helper' %F</command>\n\t<patterns>*</patterns>\n"
                                         "</action>\n"
                                         "<action>\n\t<name>Rename folders</name>\n"
                                         "\t<unique-id>lqbatchrename-finder-rename-folders</unique-id>\n"
                                         "\t<directories/>\n</action>\n";
constexpr std::string_view kMimeType = "x-scheme-handler/lqbatchrename";
constexpr std::string_view kDesktopFile = "lqbatchrename.desktop";

void thunarActions(std::string_view document) {
    const auto installed = editThunarActions(document, kOurPrefix, kOurActions);
    const auto removed = editThunarActions(document, kOurPrefix, "");
    LQFuzz::require(installed.has_value() == removed.has_value(), "install and remove disagree on the file's form");
    if (!installed) return;
    LQFuzz::require(installed->find(kOurActions) != std::string::npos, "the installed actions are not in the file");
    LQFuzz::require(editThunarActions(*installed, kOurPrefix, kOurActions) == installed,
                    "installing twice differs from installing once");
    const auto removedAfterInstall = editThunarActions(*installed, kOurPrefix, "");
    LQFuzz::require(removedAfterInstall == removed, "removing after installing differs from removing alone");
    LQFuzz::require(editThunarActions(*removed, kOurPrefix, "") == removed, "removing twice differs from removing once");
}

std::map<std::string, int> lineCounts(std::string_view text) {
    std::map<std::string, int> counts;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Blank lines and the group header come and go with the group; every other line stays.
        if (line.find_first_not_of(" \t\r") != std::string_view::npos && line.find("[Default Applications]") == std::string_view::npos)
            ++counts[std::string(line)];
        start = end + 1;
    }
    return counts;
}

// Whether every counted line of `before` is in `after` at least as often.
bool keepsLines(std::string_view before, std::string_view after) {
    const auto kept = lineCounts(after);
    for (const auto& [line, count] : lineCounts(before)) {
        const auto found = kept.find(line);
        if (found == kept.end() || found->second < count) return false;
    }
    return true;
}

void mimeApps(std::string_view document) {
    const std::string added = editDefaultApplication(document, kMimeType, kDesktopFile, true);
    LQFuzz::require(editDefaultApplication(added, kMimeType, kDesktopFile, true) == added,
                    "making the default twice differs from once");
    LQFuzz::require(keepsLines(document, added), "making the default lost a line of the user's");
    const std::string removed = editDefaultApplication(document, kMimeType, kDesktopFile, false);
    LQFuzz::require(keepsLines(removed, document), "taking the default out added a line");
    if (added != document) {
        // The file had no default for the scheme: taking ours out again keeps all the user's lines.
        const std::string restored = editDefaultApplication(added, kMimeType, kDesktopFile, false);
        LQFuzz::require(keepsLines(document, restored), "taking our default out lost a line of the user's");
        LQFuzz::require(keepsLines(restored, document), "taking our default out left a line behind");
    }
}

void userDirectories(std::string_view text) {
    for (const std::string_view home : {"/home/user", "/", ""}) {
        const auto desktop = XDG::parseDirectory(text, "XDG_DESKTOP_DIR", home);
        if (!desktop) continue;
        LQFuzz::require(!desktop->empty() && desktop->front() == '/', "a desktop folder that is not absolute");
        LQFuzz::require(desktop->size() == 1 || desktop->back() != '/', "a desktop folder with a trailing slash");
    }
    // The same file read through the system, as start-up reads it.
    folder().clear();
    folder().write("user-dirs.dirs", text);
    const std::string configHome = folder().path().string();
    const auto environment = [&](std::string_view name) -> std::optional<std::string> {
        if (name == "XDG_CONFIG_HOME") return configHome;
        if (name == "HOME") return configHome + "/home";
        return std::nullopt;
    };
    const auto read = XDG::desktopDirectory(environment, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    if (text.size() <= XDG::maximumFileBytes)
        LQFuzz::require(read == XDG::parseDirectory(text, "XDG_DESKTOP_DIR", configHome + "/home"),
                        "the file read differs from its text parsed");
    else
        LQFuzz::require(!read.has_value(), "an oversized user-dirs.dirs was read");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = LQFuzz::bytesOf(data, size);
    // The program reads none of these files past its own limit (FinderIntegrationInstaller's and
    // XDGUserDirectories'): a larger input only measures time the program never spends.
    if (size <= FinderIntegrationInstaller::maximumUserFileBytes) {
        thunarActions(input);
        mimeApps(input);
    }
    // A little past its limit still shows that an oversized user-dirs.dirs is not read.
    if (size <= 2 * XDG::maximumFileBytes) userDirectories(input);
    return 0;
}
