#pragma once

#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuContracts.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename::Infrastructure {
class AppGroupContainerLocating;
class BundleInformation;
class FileSystemCalling;
class KeyValueStoring;
} // namespace LQBatchRename::Infrastructure

namespace LQBatchRenameFinderSync {

// The menus a file manager may ask for: only the one for selected items gets commands.
enum class FinderMenuKind { contextualMenuForItems, contextualMenuForContainer, contextualMenuForSidebar, toolbarItemMenu };

// One entry of a menu as the file manager shows it. A command item carries the command's raw value
// as its represented object and has an action; the root item carries the submenu.
struct FinderMenuItem {
    std::string title;
    bool hasAction = false;
    std::optional<std::string> representedObject;
    std::optional<std::string> icon; // an image file, 16 x 16 points when shown
    std::vector<FinderMenuItem> submenu;
    friend bool operator==(const FinderMenuItem&, const FinderMenuItem&) = default;
};

struct FinderMenu {
    std::string title;
    std::vector<FinderMenuItem> items;
    friend bool operator==(const FinderMenu&, const FinderMenu&) = default;
};

// Port: what the file manager tells the helper. Selected items are absolute UTF-8 paths; a folder
// is in directory form (ends with "/").
class FinderSyncControlling {
public:
    virtual ~FinderSyncControlling() = default;
    virtual void setMonitoredFolders(const std::vector<std::string>& folders) = 0;
    virtual std::vector<std::string> selectedItemURLs() = 0;
};

// Port: hands a command URL to the application (LQBatchRenameFinderHostApplicationLauncher).
class FinderCommandURLOpening {
public:
    virtual ~FinderCommandURLOpening() = default;
    virtual void open(const std::string& commandURL) = 0;
};

// What the principal object works with. `defaults` null opens the app group's suite each time the
// flag is read.
struct LQBatchRenameFinderSyncEnvironment {
    const LQBatchRename::Infrastructure::BundleInformation& bundle;
    FinderSyncControlling& controller;
    FinderCommandURLOpening& opener;
    LQBatchRename::Infrastructure::AppGroupContainerLocating& containers;
    LQBatchRename::Infrastructure::FileSystemCalling& calls;
    LQBatchRename::Infrastructure::KeyValueStoring* defaults = nullptr;
};

// The helper's principal object: builds the command menu for a selection and, when a command is
// chosen, writes the hand-over and opens the command URL with the application.
class LQBatchRenameFinderSync {
public:
    // The subsystem of the helper's log lines when its bundle has no identifier.
    static constexpr std::string_view fallbackLogSubsystem = "com.qm.lqbatchrename.findersync";
    // The image the menu's root item carries, looked up beside the helper's executable.
    static constexpr std::string_view menuIconFileName = "ProductLogo.png";

    explicit LQBatchRenameFinderSync(LQBatchRenameFinderSyncEnvironment environment);

    // Nothing for any kind but the items' menu, while the menu is hidden, for an empty selection or
    // when no command is offered.
    std::optional<FinderMenu> menu(FinderMenuKind kind);
    // The action of every command item.
    void performFinderCommand(const FinderMenuItem& item);
    // Selected items left out because their names are not UTF-8: the command URL carries their
    // number, and an operation command with nothing left to hand over still opens the application
    // so that it can say so.
    void setRefusedNonUTF8Count(std::size_t count) { m_refusedNonUTF8Count = count; }

    const std::vector<std::string>& selectionSnapshot() const { return m_selectionSnapshot; }

private:
    FinderMenu makeMenu(const std::vector<LQBatchRename::LQBatchRenameFinderMenuCommand>& commands) const;
    std::optional<std::string> menuIcon() const;
    std::optional<LQBatchRename::LQBatchRenameFinderMenuCommand> identify(const FinderMenuItem& item) const;

    LQBatchRenameFinderSyncEnvironment m_environment;
    std::vector<std::string> m_selectionSnapshot;
    std::size_t m_refusedNonUTF8Count = 0;
};

// Whether a selected item is a folder: its path is in directory form.
bool isFolderURL(std::string_view url);
// The log subsystem of the helper: its bundle's identifier, or the fallback when there is none.
std::string logSubsystem(const LQBatchRename::Infrastructure::BundleInformation& bundle);

} // namespace LQBatchRenameFinderSync
