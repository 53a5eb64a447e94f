#pragma once

#include "App/Workspace/WorkspaceFeature.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

class WorkspaceImportPart;
class WorkspaceWorkbenchCommands;
class WorkspaceWorkbenchState;

// The workbench as a drop reads and changes it: its feature and busy state, the drop highlight and
// the import part that takes what was dropped.
struct WorkspaceDropSite {
    const WorkspaceWorkbenchState& workbench;
    WorkspaceWorkbenchCommands& commands;
    WorkspaceImportPart& imports;
};

// What a drag from outside offers, as the views read it from the drag's MIME data.
struct WorkspaceDragOffer {
    // The entries of its URL list, in drag order (any scheme, as offered).
    std::vector<std::string> urls;
    // The drag also carries the list's private row type (kWorkspaceReorderRowMimeType).
    bool carriesReorderRow = false;
};

// What a drop target makes of an offer.
enum class WorkspaceDropVerdict : std::uint8_t {
    // Highlighted while it hovers; dropped, its local files are imported and the rest counted.
    accept,
    // Never highlighted; dropped, every offered item is counted into the filtered-import notice and
    // nothing is imported (no entry is a local file, or the drag carries the list's own row type).
    refuseCounted,
    // Never highlighted; dropped while the workbench is busy, nothing is imported and the status
    // line and a notice say why (the items are not unrecognised: they come too early).
    refuseBusy,
    // Never highlighted and never taken (folder creation, or nothing offered).
    refuseSilently,
};

// Drops of files from outside the application onto the workbench: the classifier, the targeted
// flag and the import of what was dropped. Stateless; everything runs on the main thread.
struct WorkspaceExternalFileDrop {
    // The absolute local path of a "file:" URL (host empty or "localhost", percent-escapes
    // decoded); none for any other scheme, a remote host, a relative or malformed path, or a path
    // holding a NUL byte.
    static std::optional<std::string> loadFileURL(std::string_view url);
    // True when the entry names the "file:" scheme (whether or not it then loads).
    static bool declaresFileURL(std::string_view url);

    static WorkspaceDropVerdict classify(const WorkspaceDragOffer& offer, WorkspaceFeature feature, bool isBusy);
    static WorkspaceDropVerdict classify(const WorkspaceDragOffer& offer, const WorkspaceWorkbenchState& workbench);

    // The drop highlight: false while folder creation is selected, else the workbench's flag.
    static bool isTargeted(const WorkspaceWorkbenchState& workbench);
    // Stores `value` (false while folder creation is selected); nothing when the flag already holds it.
    static void setTargeted(const WorkspaceDropSite& site, bool value);

    // The drop itself. Clears the highlight. Accepted offers: begins the external drop for the
    // entries that declare a file URL and imports them (the others count as skipped); true.
    // Counted refusals: reports every offered entry as filtered; false. Busy refusals: the import
    // part says the workbench is busy; false. Silent refusals: false, nothing else changes.
    static bool receive(const WorkspaceDragOffer& offer, const WorkspaceDropSite& site);

    // The import of entries that declared a file URL, after beginExternalDrop: loads them in order
    // with the loading fifth of the progress, hands the loaded paths to the import part and closes
    // with the status line and the filtered count of the skipped ones (`unsupportedCount` plus
    // those that did not load).
    static void importDroppedItems(const std::vector<std::string>& fileURLs, std::int64_t unsupportedCount,
                                   WorkspaceImportPart& imports);
};

} // namespace LQBatchRename
