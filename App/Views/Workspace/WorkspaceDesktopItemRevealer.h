#pragma once

#include "App/Views/Workspace/WorkspaceFileTableModel.h"

#include <QDBusConnection>

#include <functional>
#include <optional>
#include <string>

namespace LQBatchRename {

// Shows a listed item in the desktop's file manager, selected in its folder, through the file
// manager's D-Bus interface (org.freedesktop.FileManager1.ShowItems on the session bus). The call
// is sent without waiting for an answer; nothing is sent for a path where no file or folder exists.
class WorkspaceDesktopItemRevealer final : public WorkspaceItemRevealing {
public:
    using Exists = std::function<bool(const std::string& path)>;

    // Without a connection the session bus is used, reached on the first reveal.
    explicit WorkspaceDesktopItemRevealer(std::optional<QDBusConnection> connection = std::nullopt,
                                          Exists exists = {});

    void reveal(const std::string& path) override;

    static constexpr const char* service = "org.freedesktop.FileManager1";
    static constexpr const char* objectPath = "/org/freedesktop/FileManager1";
    static constexpr const char* interface = "org.freedesktop.FileManager1";

private:
    std::optional<QDBusConnection> m_connection;
    Exists m_exists;
};

} // namespace LQBatchRename
