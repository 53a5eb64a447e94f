#pragma once

#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/UUID.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename::Infrastructure {
class BundleInformation;
class FileSystemCalling;
class KeyValueStoring;
} // namespace LQBatchRename::Infrastructure

// The file-manager menu contracts, compiled into the application and into its file-manager
// helper: the commands, which of them a selection is offered, the command URL between the two
// programs, the menu flag of the app group, the menu's title and the integration's status.
namespace LQBatchRename {

// The raw value is the wire text of the command URL and the hand-over record (exact case).
// Declaration order is the order the helper walks to identify a chosen item by its title.
enum class LQBatchRenameFinderMenuCommand {
    fileRename,
    folderRename,
    fileAttributes,
    folderAttributes,
    fileExtraction,
    folderNameEdit,
    hideMenu,
    showMenu,
};
inline constexpr std::array kLQBatchRenameFinderMenuCommandRaw{
    std::pair{LQBatchRenameFinderMenuCommand::fileRename, std::string_view{"fileRename"}},
    std::pair{LQBatchRenameFinderMenuCommand::folderRename, std::string_view{"folderRename"}},
    std::pair{LQBatchRenameFinderMenuCommand::fileAttributes, std::string_view{"fileAttributes"}},
    std::pair{LQBatchRenameFinderMenuCommand::folderAttributes, std::string_view{"folderAttributes"}},
    std::pair{LQBatchRenameFinderMenuCommand::fileExtraction, std::string_view{"fileExtraction"}},
    std::pair{LQBatchRenameFinderMenuCommand::folderNameEdit, std::string_view{"folderNameEdit"}},
    std::pair{LQBatchRenameFinderMenuCommand::hideMenu, std::string_view{"hideMenu"}},
    std::pair{LQBatchRenameFinderMenuCommand::showMenu, std::string_view{"showMenu"}},
};

// The six commands that carry items (everything but hideMenu and showMenu).
bool isOperationCommand(LQBatchRenameFinderMenuCommand command);
// The menu title of a command; for fileAttributes the variant depends on whether the selection
// holds a folder.
std::string_view menuTitle(LQBatchRenameFinderMenuCommand command, bool selectionHasFolder);

// <scheme>://finder/command?request_id=<lower-case id>&command=<raw value>&path=<item>...
// URLs are texts here; paths are absolute UTF-8 paths (a folder may end in "/").
namespace LQBatchRenameFinderCommandURL {
// "LQBatchRenameFinderURLScheme" of the given bundle, trimmed; "lqbatchrename" by default.
std::string scheme(const Infrastructure::BundleInformation& mainBundle);
// The only writer. Every byte of a value but the unreserved characters and "/" is percent-encoded
// ("+" included), so every path reads back unchanged. Nothing when the parts do not form a URL: a
// configured scheme that is not a URL scheme, a path that is not UTF-8 or holds a NUL character.
std::optional<std::string> make(const Infrastructure::BundleInformation& mainBundle,
                                const BatchRenameCore::UUID& requestID, LQBatchRenameFinderMenuCommand command,
                                const std::vector<std::string>& paths);
bool isCommand(const Infrastructure::BundleInformation& mainBundle, std::string_view url);
// The readers: query names and values percent-decoded, "+" kept as "+", names compared exactly; the
// first "request_id" or "command" item decides; "path" items without "=" are skipped, empty values
// kept. A text that is not a URL (a character a URL cannot hold, a broken escape) has no items; a
// value that does not decode to UTF-8 without NUL counts as no value.
std::optional<BatchRenameCore::UUID> requestID(std::string_view url);
std::optional<LQBatchRenameFinderMenuCommand> command(std::string_view url);
std::vector<std::string> paths(std::string_view url);
// The number of selected items left out of the command because their names are not UTF-8 (no
// path, no hand-over can carry them), as the item "refused_non_utf8" appended to a URL `make`
// wrote; `url` unchanged for 0. The reader answers 0 when the item is missing or not a count.
std::string withRefusedNonUTF8Count(std::string url, std::size_t count);
std::size_t refusedNonUTF8Count(std::string_view url);
// Marks the URL of a request whose selection held more items than one hand-over takes (the helper
// wrote none); whether a URL carries that mark.
std::string withTooManyItems(std::string url);
bool hasTooManyItems(std::string_view url);
} // namespace LQBatchRenameFinderCommandURL

namespace LQBatchRenameFinderMenuProjection {
std::vector<LQBatchRenameFinderMenuCommand> commands(long selectionCount, bool hasFile, bool hasFolder, bool isHidden);
} // namespace LQBatchRenameFinderMenuProjection

namespace LQBatchRenameFinderMenuVisibility {
inline constexpr std::string_view hiddenKey = "finder-menu-hidden";
// "LQBatchRenameFinderSettingsAppGroup" of the bundle, trimmed; "com.qm.lqbatchrename.finder" by default.
std::string appGroupIdentifier(const Infrastructure::BundleInformation& bundle);
// The flag in `defaults`, or, given `calls`, in the app group's own suite
// ($XDG_CONFIG_HOME/<group>/defaults.json, read through `calls`). A suite that cannot be read (a
// group that is not one plain path component included), an absent flag and a value that is not a
// boolean read as hidden.
bool isEnabled(std::string_view appGroupIdentifier, Infrastructure::KeyValueStoring& defaults);
bool isEnabled(std::string_view appGroupIdentifier, Infrastructure::FileSystemCalling& calls);
bool isHidden(std::string_view appGroupIdentifier, Infrastructure::KeyValueStoring& defaults);
bool isHidden(std::string_view appGroupIdentifier, Infrastructure::FileSystemCalling& calls);
// The name of the change notification ("com.qm.lqbatchrename.finder.menu-visibility.v1").
std::string_view didChangeNotification();
} // namespace LQBatchRenameFinderMenuVisibility

namespace LQBatchRenameFinderBranding {
// "LQBatchRenameFinderMenuTitle" of the bundle, trimmed; BundleInformation::productDisplayName by default.
std::string menuTitle(const Infrastructure::BundleInformation& bundle);
// The system-settings pages where the integration is enabled: none on Linux.
std::vector<std::string> extensionsSettingsURLs();
} // namespace LQBatchRenameFinderBranding

namespace LQBatchRenameFinderExtensionStatus {
// True when a line of the listing (split at every line break, trimmed of spaces and tabs) begins with "+".
bool isEnabled(std::string_view pluginKitListing);
} // namespace LQBatchRenameFinderExtensionStatus

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::LQBatchRenameFinderMenuCommand> {
    static constexpr const auto& entries = LQBatchRename::kLQBatchRenameFinderMenuCommandRaw;
};
