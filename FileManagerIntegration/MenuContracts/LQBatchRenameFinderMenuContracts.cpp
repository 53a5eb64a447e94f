/*
 * Decides what the file-manager menu offers and how it reads. A selection, reduced to a count and
 * three flags, goes through the projection, which answers with an ordered list of commands; each
 * command then gets its text from the title table. The functions share no state. The title of the
 * menu itself comes from the bundle, and the status check scans a plugin listing line by line.
 */
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuContracts.h"

#include "Infrastructure/Bundle/BundleInformation.h"
#include "Packages/Support/TextTrimming.h"

namespace LQBatchRename {

bool isOperationCommand(LQBatchRenameFinderMenuCommand command) {
    return command != LQBatchRenameFinderMenuCommand::hideMenu && command != LQBatchRenameFinderMenuCommand::showMenu;
}

// Titles also serve as input: the helper's command line accepts a title in place of a raw value,
// so two commands must not share one. The views point at string literals and stay valid for the
// whole run.
std::string_view menuTitle(LQBatchRenameFinderMenuCommand command, bool selectionHasFolder) {
    switch (command) {
    case LQBatchRenameFinderMenuCommand::fileRename: return "文件批量重命名";
    case LQBatchRenameFinderMenuCommand::folderRename: return "文件夹批量重命名";
    case LQBatchRenameFinderMenuCommand::fileAttributes:
        return selectionHasFolder ? "批量修改文件时间属性" : "批量修改文件属性";
    case LQBatchRenameFinderMenuCommand::folderAttributes: return "批量修改文件夹时间属性";
    case LQBatchRenameFinderMenuCommand::fileExtraction: return "批量提取文件名";
    case LQBatchRenameFinderMenuCommand::folderNameEdit: return "批量修改文件夹名";
    case LQBatchRenameFinderMenuCommand::hideMenu: return "隐藏右键菜单";
    case LQBatchRenameFinderMenuCommand::showMenu: return "显示右键菜单";
    }
    // Reached only by a value outside the enumeration. With no default case, a compiler can warn
    // when a new command lacks a title.
    return {};
}

namespace LQBatchRenameFinderMenuProjection {

// The order of the pushes is the order of the result. One file gives fileRename, fileAttributes,
// fileExtraction, hideMenu; a folder in the selection gives all six operations, then hideMenu.
// showMenu is not among the results, since a hidden menu yields an empty list.
std::vector<LQBatchRenameFinderMenuCommand> commands(long selectionCount, bool hasFile, bool hasFolder, bool isHidden) {
    using Command = LQBatchRenameFinderMenuCommand;
    std::vector<Command> out;
    if (isHidden || selectionCount < 1) return out;
    const bool hasItem = hasFile || hasFolder;
    if (hasItem) out.push_back(Command::fileRename);
    if (hasFolder) out.push_back(Command::folderRename);
    if (hasItem) {
        out.push_back(Command::fileAttributes);
        if (hasFolder) out.push_back(Command::folderAttributes);
        out.push_back(Command::fileExtraction);
        if (hasFolder) out.push_back(Command::folderNameEdit);
    }
    // Outside the hasItem checks, so a selection known to hold neither file nor folder still gets
    // this one entry.
    out.push_back(Command::hideMenu);
    return out;
}

} // namespace LQBatchRenameFinderMenuProjection

namespace LQBatchRenameFinderBranding {

std::string menuTitle(const Infrastructure::BundleInformation& bundle) {
    return bundle.trimmedString("LQBatchRenameFinderMenuTitle", Infrastructure::BundleInformation::productDisplayName);
}

std::vector<std::string> extensionsSettingsURLs() { return {}; }

} // namespace LQBatchRenameFinderBranding

namespace LQBatchRenameFinderExtensionStatus {

bool isEnabled(std::string_view pluginKitListing) {
    std::string_view rest = pluginKitListing;
    while (!rest.empty()) {
        std::size_t end = 0;
        // Stays 0 when the last line has no break; end then equals the size of the rest, and the
        // removal below empties it.
        std::size_t breakLength = 0;
        while (end < rest.size() && (breakLength = Infrastructure::lineBreakLength(rest.substr(end))) == 0) ++end;
        const std::string_view line = Infrastructure::trimmedHorizontalWhiteSpace(rest.substr(0, end));
        if (!line.empty() && line.front() == '+') return true;
        // Removes at least one byte, which ends the loop: an empty line still has its break.
        rest.remove_prefix(end + breakLength);
    }
    return false;
}

} // namespace LQBatchRenameFinderExtensionStatus

} // namespace LQBatchRename
