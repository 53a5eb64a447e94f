#pragma once

#include "App/Workspace/WorkspaceFileManagerRevealing.h"

#include <QDBusConnection>

#include <functional>
#include <optional>
#include <string>

namespace LQBatchRename {

// The desktop's file manager over its D-Bus interface (org.freedesktop.FileManager1 on the session
// bus): ShowItems shows an item selected in its folder, ShowFolders shows a folder. The call is sent
// without waiting for the file manager; when no file manager is on the bus (neither running nor
// startable), or it refuses the call, the folder is opened through the desktop instead: the item's
// parent folder for an item, never the item itself. Nothing happens for a path where nothing exists.
// Whether a file manager is on the bus is asked with a short timeout: a bus that does not answer
// holds the caller for at most half a second and counts as having none.
class WorkspaceDesktopFileManager final : public WorkspaceFileManagerRevealing {
public:
    // Opens an existing folder through the desktop's URL handler; true when one took it.
    using DesktopFolderOpening = std::function<bool(const std::string& directoryPath)>;

    // Without a connection the session bus is used, reached on the first request; without an
    // opener folders open through QDesktopServices.
    explicit WorkspaceDesktopFileManager(std::optional<QDBusConnection> connection = std::nullopt,
                                         DesktopFolderOpening openOnDesktop = {});

    bool revealItem(const std::string& itemPath) override;
    bool openFolder(const std::string& directoryPath) override;

    static constexpr const char* service = "org.freedesktop.FileManager1";
    static constexpr const char* objectPath = "/org/freedesktop/FileManager1";
    static constexpr const char* interface = "org.freedesktop.FileManager1";

private:
    // Asks the file manager to run `method` on `path`, or opens `fallbackFolder` when it cannot.
    bool show(const char* method, const std::string& path, const std::string& fallbackFolder);

    std::optional<QDBusConnection> m_connection;
    DesktopFolderOpening m_openOnDesktop;
};

} // namespace LQBatchRename
