#include "FileManagerIntegration/MenuHelper/LQBatchRenameFinderSync.h"

#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderHandoff.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Infrastructure/FileAccess/FileAccessPaths.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <exception>

namespace LQBatchRenameFinderSync {

using BatchRenameCore::LogLevel;
using BatchRenameCore::Logger;
using BatchRenameCore::UUID;
using LQBatchRename::LQBatchRenameFinderMenuCommand;
namespace Contracts = LQBatchRename;

namespace {
// Well below the 128 KiB Linux allows one argument, escapes included.
constexpr std::size_t kMaximumURLPathBytes = 64u * 1024u;
} // namespace

bool isFolderURL(std::string_view url) { return !url.empty() && url.back() == '/'; }

std::string logSubsystem(const LQBatchRename::Infrastructure::BundleInformation& bundle) {
    return bundle.identifier().empty() ? std::string(LQBatchRenameFinderSync::fallbackLogSubsystem) : bundle.identifier();
}

LQBatchRenameFinderSync::LQBatchRenameFinderSync(LQBatchRenameFinderSyncEnvironment environment)
    : m_environment(environment) {
    m_environment.controller.setMonitoredFolders({"/"});
}

std::optional<FinderMenu> LQBatchRenameFinderSync::menu(FinderMenuKind kind) {
    if (kind != FinderMenuKind::contextualMenuForItems) return std::nullopt;
    const std::string group = Contracts::LQBatchRenameFinderMenuVisibility::appGroupIdentifier(m_environment.bundle);
    const bool hidden = m_environment.defaults
                            ? Contracts::LQBatchRenameFinderMenuVisibility::isHidden(group, *m_environment.defaults)
                            : Contracts::LQBatchRenameFinderMenuVisibility::isHidden(group, m_environment.calls);
    if (hidden) return std::nullopt;

    std::vector<std::string> urls = m_environment.controller.selectedItemURLs();
    bool hasFolder = false;
    bool hasFile = false;
    for (const std::string& url : urls) (isFolderURL(url) ? hasFolder : hasFile) = true;
    if (urls.empty()) return std::nullopt;
    const auto commands = Contracts::LQBatchRenameFinderMenuProjection::commands(static_cast<long>(urls.size()), hasFile,
                                                                                hasFolder, false);
    if (commands.empty()) return std::nullopt;

    m_selectionSnapshot = std::move(urls);
    return makeMenu(commands);
}

FinderMenu LQBatchRenameFinderSync::makeMenu(const std::vector<LQBatchRenameFinderMenuCommand>& commands) const {
    const std::string title = Contracts::LQBatchRenameFinderBranding::menuTitle(m_environment.bundle);
    bool snapshotHasFolder = false;
    for (const std::string& url : m_selectionSnapshot) snapshotHasFolder = snapshotHasFolder || isFolderURL(url);

    FinderMenuItem root{.title = title, .hasAction = false, .representedObject = std::nullopt, .icon = menuIcon(), .submenu = {}};
    for (const LQBatchRenameFinderMenuCommand command : commands) {
        root.submenu.push_back(FinderMenuItem{.title = std::string(Contracts::menuTitle(command, snapshotHasFolder)),
                                              .hasAction = true,
                                              .representedObject = std::string(BatchRenameCore::rawValue(command)),
                                              .icon = std::nullopt,
                                              .submenu = {}});
    }
    return FinderMenu{.title = title, .items = {std::move(root)}};
}

std::optional<std::string> LQBatchRenameFinderSync::menuIcon() const {
    const std::string& executable = m_environment.bundle.executablePath();
    const std::size_t slash = executable.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string path = executable.substr(0, slash + 1) + std::string(menuIconFileName);
    struct stat status {};
    if (m_environment.calls.statAt(AT_FDCWD, path.c_str(), &status, 0) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return path;
}

std::optional<LQBatchRenameFinderMenuCommand> LQBatchRenameFinderSync::identify(const FinderMenuItem& item) const {
    if (item.representedObject) {
        if (auto command = BatchRenameCore::fromRawValue<LQBatchRenameFinderMenuCommand>(*item.representedObject)) {
            return command;
        }
    }
    bool snapshotHasFolder = false;
    for (const std::string& url : m_selectionSnapshot) snapshotHasFolder = snapshotHasFolder || isFolderURL(url);
    for (const LQBatchRenameFinderMenuCommand command : BatchRenameCore::allCases<LQBatchRenameFinderMenuCommand>()) {
        if (Contracts::menuTitle(command, snapshotHasFolder) == item.title) return command;
    }
    return std::nullopt;
}

void LQBatchRenameFinderSync::performFinderCommand(const FinderMenuItem& item) {
    const Logger logger(logSubsystem(m_environment.bundle), "FinderMenu");
    logger.log(LogLevel::notice, "finder stage=menu-callback outcome=started");

    const auto command = identify(item);
    if (!command) {
        logger.log(LogLevel::error, "Finder command callback had no recognized command identifier");
        return;
    }
    if (!Contracts::isOperationCommand(*command)) {
        const auto url = Contracts::LQBatchRenameFinderCommandURL::make(m_environment.bundle, UUID::random(),
                                                                        LQBatchRenameFinderMenuCommand::hideMenu, {});
        if (url) m_environment.opener.open(*url);
        return;
    }

    const std::vector<std::string> urls =
        m_selectionSnapshot.empty() ? m_environment.controller.selectedItemURLs() : m_selectionSnapshot;
    if (urls.empty()) {
        if (m_refusedNonUTF8Count == 0) return;
        // Every selected name was left out: the application opens without items to say why.
        logger.logWith(LogLevel::error, [&] {
            return "finder stage=handoff-build command=" + std::string(BatchRenameCore::rawValue(*command)) +
                   " outcome=rejected error=name-not-utf8 count=" + std::to_string(m_refusedNonUTF8Count);
        });
        const auto url = Contracts::LQBatchRenameFinderCommandURL::make(m_environment.bundle, UUID::random(), *command, {});
        if (url) m_environment.opener.open(Contracts::LQBatchRenameFinderCommandURL::withRefusedNonUTF8Count(*url, m_refusedNonUTF8Count));
        return;
    }

    const std::string raw(BatchRenameCore::rawValue(*command));
    const std::string count = std::to_string(urls.size());
    logger.logWith(LogLevel::notice, [&] { return "Preparing " + raw + " for " + count + " Finder items"; });

    const UUID requestID = UUID::random();
    const std::string request = requestID.lowercaseString();
    logger.logWith(LogLevel::notice, [&] {
        return "finder stage=handoff-build request=" + request + " command=" + raw + " outcome=started count=" + count;
    });

    std::vector<std::string> rawPaths;
    std::vector<std::string> itemPaths;
    for (const std::string& url : urls) {
        // A selected item is already a path; a folder keeps its directory form.
        std::string path = url;
        rawPaths.push_back(path);
        if (!path.empty() && path.front() == '/') itemPaths.push_back(LQBatchRename::Infrastructure::FileAccessPaths::standardizedPath(path));
    }

    std::vector<std::string> urlPaths;
    bool tooManyItems = false;
    try {
        if (itemPaths.empty()) {
            throw Contracts::LQBatchRenameFinderHandoffError(Contracts::LQBatchRenameFinderHandoffError::Case::invalidPayload);
        }
        const Contracts::LQBatchRenameFinderHandoffV1 record{
            .requestID = requestID, .command = *command, .bookmarkData = {}, .itemPaths = itemPaths};
        Contracts::LQBatchRenameFinderHandoffStore::write(
            record, Contracts::LQBatchRenameFinderMenuVisibility::appGroupIdentifier(m_environment.bundle),
            m_environment.containers, m_environment.calls);
        logger.logWith(LogLevel::notice, [&] {
            return "finder stage=handoff-write request=" + request + " command=" + raw + " outcome=succeeded count=" + count;
        });
    } catch (const std::exception& error) {
        const auto* refusal = dynamic_cast<const Contracts::LQBatchRenameFinderHandoffError*>(&error);
        tooManyItems = refusal != nullptr && refusal->kind == Contracts::LQBatchRenameFinderHandoffError::Case::tooManyItems;
        logger.logWith(LogLevel::error, [&] {
            return "finder stage=handoff-write request=" + request + " command=" + raw + " outcome=failed error=" +
                   (tooManyItems ? "too-many-items count=" + count : std::string("handoff-write-failed"));
        });
        // Only a selection that fits one command-line argument may ride in the URL; a larger one
        // goes without its paths, and the application tells the user the hand-over was missing.
        std::size_t bytes = 0;
        for (const std::string& path : rawPaths) bytes += path.size() * 3 + 6;
        if (bytes <= kMaximumURLPathBytes) urlPaths = rawPaths;
    }

    const auto url = Contracts::LQBatchRenameFinderCommandURL::make(m_environment.bundle, requestID, *command, urlPaths);
    if (!url) return;
    // A selection too large to hand over goes without its paths: the application says to select
    // the folder that holds them.
    std::string marked = Contracts::LQBatchRenameFinderCommandURL::withRefusedNonUTF8Count(*url, m_refusedNonUTF8Count);
    if (tooManyItems) marked = Contracts::LQBatchRenameFinderCommandURL::withTooManyItems(std::move(marked));
    m_environment.opener.open(marked);
}

} // namespace LQBatchRenameFinderSync
