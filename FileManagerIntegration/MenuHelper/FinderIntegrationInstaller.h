#pragma once

#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuContracts.h"
#include "Packages/Support/LQError.h"

#include <functional>
#include <optional>
#include <sys/types.h>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename::Infrastructure {
class BundleInformation;
class FileSystemCalling;
class KeyValueStoring;
} // namespace LQBatchRename::Infrastructure

namespace LQBatchRenameFinderSync {

struct FinderIntegrationError : BatchRenameCore::LQError {
    enum class Case { homeUnavailable, readFailed, writeFailed, removeFailed, unrecognizedFile };
    Case kind = Case::writeFailed;
    std::string path;
    int errnoValue = 0;

    FinderIntegrationError(Case k, std::string p, int error) : kind(k), path(std::move(p)), errnoValue(error) {}
    const char* what() const noexcept override;
    friend bool operator==(const FinderIntegrationError&, const FinderIntegrationError&) = default;
};

// Which selections a menu entry of the file managers that cannot ask the helper is shown for.
enum class StaticMenuScope { anyItems, filesOnly, foldersOnly };

// One entry of the static menus (Dolphin, Nemo, Thunar). They cannot ask the helper per
// selection, so each is shown only for the selections where the projection offers it with this
// title: entries offered to any item, to files only, or to folders only.
struct StaticMenuEntry {
    LQBatchRename::LQBatchRenameFinderMenuCommand command;
    StaticMenuScope scope;
    std::string identifier; // unique among ours: "lqbatchrename-finder-<raw>[-folders]"
    std::string title;
    friend bool operator==(const StaticMenuEntry&, const StaticMenuEntry&) = default;
};
std::vector<StaticMenuEntry> staticMenuEntries();

// The per-user integration: the application's .desktop file (the URL-scheme handler, made the
// default for the scheme in mimeapps.list unless the user chose another) with its icon, the Nautilus
// extension (which asks the helper for each selection) and the static menus of Dolphin, Nemo and
// Thunar. While the menu flag says hidden none of it stays: sync() removes it all.
//
// Files go under $XDG_DATA_HOME (~/.local/share) and $XDG_CONFIG_HOME (~/.config); each is written
// atomically. Thunar's uca.xml belongs to the user: only the actions whose unique id is ours are
// added or removed, every other byte is kept; a uca.xml without an <actions> element is refused
// and left alone. Where the user has none, it starts from the system's (Thunar reads only the
// first one it finds), and removing takes it away again. Installing twice gives the same files;
// removing leaves nothing of ours. The folders it makes for its files are noted, and removing
// takes away those that are empty again, innermost first; a folder that was there before is never
// removed.
class FinderIntegrationInstaller {
public:
    using Environment = std::function<std::optional<std::string>(std::string_view name)>;
    static constexpr std::string_view integrationIdentifier = "lqbatchrename-finder";
    // The icon name of the .desktop file; the picture is the application icon under packaging/icons.
    static constexpr std::string_view applicationIconName = "lqbatchrename";
    static constexpr std::size_t maximumUserFileBytes = 4u * 1024u * 1024u;

    // `helperPath` is the helper's absolute executable path written into the menus; the
    // application's executable lies beside it. `defaults` null opens the app group's suite.
    FinderIntegrationInstaller(Environment environment, LQBatchRename::Infrastructure::FileSystemCalling& calls,
                               const LQBatchRename::Infrastructure::BundleInformation& bundle, std::string helperPath,
                               LQBatchRename::Infrastructure::KeyValueStoring* defaults);

    // Each step runs even when another fails; the first failure is thrown at the end and every one
    // is kept in failures(). A symbolic link the user owns at mimeapps.list or uca.xml is followed
    // and the file behind it replaced, the link kept.
    void install();
    void remove();
    // While the menu is shown, installs everything (naming this installer's helper, wherever an
    // earlier install put it); while it is hidden, removes everything, as remove() does.
    void sync();
    // The failures of the last install, remove or sync, in step order.
    const std::vector<FinderIntegrationError>& failures() const { return m_failures; }

    // Where the files go (for the test and the messages).
    std::string dataHome() const;
    std::string configHome() const;
    std::string nautilusExtensionPath() const;
    std::string applicationDesktopPath() const;
    // The application icon the .desktop file names, in the user's hicolor icon theme.
    std::string applicationIconPath() const;
    std::string thunarActionsPath() const;
    std::string mimeAppsPath() const;
    std::vector<std::string> dolphinServiceMenuPaths() const;
    std::vector<std::string> nemoActionPaths() const;

private:
    // The actions a new uca.xml of the user starts from: the first system uca.xml Thunar would
    // read, else an empty list.
    std::string systemThunarActions() const;
    // Present while the user's uca.xml is one the installer made.
    std::string thunarActionsMadeNotePath() const;
    // Where the folders the installer made are noted.
    std::string madeFoldersRecordPath() const;
    std::set<std::string> madeFolders() const;
    void recordMadeFolders(std::set<std::string> folders);
    void removeMadeFolders();
    // Writes one of the files of the integration (a user's file too), making its folder.
    void writeOurFile(const std::string& path, std::string_view bytes, mode_t mode);
    void installSteps();
    void removeSteps();
    void installStaticMenus();
    void removeStaticMenus();
    void editMimeApps(bool add);
    bool menuIsHidden() const;
    void syncSteps();
    void step(const std::function<void()>& action);
    void finish();

    Environment m_environment;
    LQBatchRename::Infrastructure::FileSystemCalling& m_calls;
    const LQBatchRename::Infrastructure::BundleInformation& m_bundle;
    std::string m_helperPath;
    LQBatchRename::Infrastructure::KeyValueStoring* m_defaults;
    std::vector<FinderIntegrationError> m_failures;
};

// The cause of a failure in words for the command line (the errno's text, or what was wrong).
std::string describe(const FinderIntegrationError& error);

// Thunar's uca.xml with our actions taken out (`actions` empty) or replaced by `actions`;
// everything else kept byte for byte. Nothing when the text has no <actions> element.
std::optional<std::string> editThunarActions(std::string_view document, std::string_view ourUniqueIDPrefix,
                                             std::string_view actions);

// The actions of a uca.xml by their (first) name and command, whatever their ids and layout.
std::set<std::pair<std::string, std::string>> thunarActionKeys(std::string_view document);

// mimeapps.list with `desktopFile` made the default handler of `mimeType` (`add`; a default the
// user chose for it is kept), or with that default taken out again (and its group header when the
// group is left with blank lines only). Every other line, comments included, is kept.
std::string editDefaultApplication(std::string_view document, std::string_view mimeType, std::string_view desktopFile,
                                   bool add);

// One argument for an Exec line of a .desktop file that KDE's launcher runs (Dolphin's service
// menus): quoted, escaped, a "%" kept as it is.
std::string desktopExecArgument(std::string_view argument);
// The program of an Exec line that any launcher may run (GLib's or KDE's): quoted and escaped; a
// path holding "%" is run through env, with each "%" outside the quotes, doubled.
std::string desktopExecProgram(std::string_view program);
// One argument for a command line that is split like a POSIX shell does (single quotes), with
// each "%" doubled so that the file managers that expand field codes in it give back one "%".
std::string shellArgument(std::string_view argument);
// The label of a Nemo action: the command's title, then the program's menu title ("%" doubled).
std::string nemoActionName(std::string_view menuTitle, std::string_view title);

} // namespace LQBatchRenameFinderSync
