#pragma once

#include "App/Workspace/WorkspaceFeature.h"
#include "FinderSync/FinderMenuContracts/LQBatchRenameFinderAuthorization.h"
#include "FinderSync/FinderMenuContracts/LQBatchRenameFinderHandoff.h"
#include "FinderSync/FinderMenuContracts/LQBatchRenameFinderMenuContracts.h"
#include "Packages/BatchRenameCore/OperationContracts/UUID.h"

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename::Infrastructure {
class BundleInformation;
}

namespace LQBatchRename {

// Port: the hand-over store's two readers (LQBatchRenameFinderHandoffStore). Errors pass through.
class FinderHandoffReading {
public:
    virtual ~FinderHandoffReading() = default;
    virtual LQBatchRenameFinderHandoffV1 readAndRemove(const BatchRenameCore::UUID& requestID,
                                                       std::string_view appGroupIdentifier) = 0;
    virtual std::optional<LQBatchRenameFinderHandoffV1> readLatestAndRemove(std::string_view appGroupIdentifier) = 0;
};

// Port: the user's stored grants for file-manager items (LQBatchRenameFinderAuthorizationStore)
// and the resolution of bookmarks. Never throws.
class FinderAuthorizationStoring {
public:
    virtual ~FinderAuthorizationStoring() = default;
    // The stored bookmarks that cover `paths`, each once.
    virtual std::vector<std::string> bookmarkData(const std::vector<std::string>& paths,
                                                  std::string_view appGroupIdentifier) = 0;
    // Stores grants for `paths`; the number of records afterwards, 0 when nothing was stored.
    virtual long save(const std::vector<std::string>& paths, std::string_view appGroupIdentifier) = 0;
    // Where the bookmarks point now, in order; a bookmark that cannot be resolved is left out.
    virtual std::vector<std::string> resolve(const std::vector<std::string>& bookmarks) = 0;
};

// The store functions themselves.
class FinderHandoffStoreReader final : public FinderHandoffReading {
public:
    explicit FinderHandoffStoreReader(LQBatchRenameFinderHandoffFileManager fileManager) : m_fileManager(fileManager) {}
    LQBatchRenameFinderHandoffV1 readAndRemove(const BatchRenameCore::UUID& requestID,
                                               std::string_view appGroupIdentifier) override;
    std::optional<LQBatchRenameFinderHandoffV1> readLatestAndRemove(std::string_view appGroupIdentifier) override;

private:
    LQBatchRenameFinderHandoffFileManager m_fileManager;
};

class FinderAuthorizationStore final : public FinderAuthorizationStoring {
public:
    // A null `environment.bookmarks` resolves with the Linux bookmarks.
    explicit FinderAuthorizationStore(LQBatchRenameFinderAuthorizationEnvironment environment)
        : m_environment(environment) {}
    std::vector<std::string> bookmarkData(const std::vector<std::string>& paths,
                                          std::string_view appGroupIdentifier) override;
    long save(const std::vector<std::string>& paths, std::string_view appGroupIdentifier) override;
    std::vector<std::string> resolve(const std::vector<std::string>& bookmarks) override;

private:
    LQBatchRenameFinderAuthorizationEnvironment m_environment;
};

// What the application does with one file-manager command.
struct FinderCommandDecision {
    enum class Action {
        ignore,       // not a command, already handled, or nothing to import
        openSettings, // bring up the main window and open the settings
        importItems,  // import `paths` into the workbench on `feature`
        confirmPaths, // the paths came in the URL alone: ask the user to confirm `paths` first
    };
    Action action = Action::ignore;
    std::optional<BatchRenameCore::UUID> requestID;
    std::optional<LQBatchRenameFinderMenuCommand> command;
    std::optional<WorkspaceFeature> feature;
    // Absolute paths in selection order; a folder ends in "/" where the sender said so.
    std::vector<std::string> paths;

    friend bool operator==(const FinderCommandDecision&, const FinderCommandDecision&) = default;
};

// The workbench feature each operation command opens.
inline constexpr std::array kFinderCommandFeatures{
    std::pair{LQBatchRenameFinderMenuCommand::fileRename, WorkspaceFeature::fileRename},
    std::pair{LQBatchRenameFinderMenuCommand::folderRename, WorkspaceFeature::folderRename},
    std::pair{LQBatchRenameFinderMenuCommand::fileAttributes, WorkspaceFeature::fileAttributes},
    std::pair{LQBatchRenameFinderMenuCommand::folderAttributes, WorkspaceFeature::folderAttributes},
    std::pair{LQBatchRenameFinderMenuCommand::fileExtraction, WorkspaceFeature::fileExtraction},
    std::pair{LQBatchRenameFinderMenuCommand::folderNameEdit, WorkspaceFeature::folderRename},
};

// The application's intake of file-manager commands: a command URL the application is asked to
// open, and at launch the newest hand-over left behind. It decides; the application delegate acts
// (opens the settings, imports, or shows the confirmation and reports the answer back). Each
// request identifier is handled once, whichever way it comes; the last `rememberedRequests`
// identifiers are kept. Called on the main executor only.
class FinderCommandIntake {
public:
    static constexpr std::size_t rememberedRequests = 4096;
    static constexpr std::string_view appGroupKey = "LQBatchRenameFinderSettingsAppGroup";

    // `appGroupIdentifier` nothing: no hand-over is read.
    FinderCommandIntake(const Infrastructure::BundleInformation& mainBundle,
                        std::optional<std::string> appGroupIdentifier, FinderHandoffReading& handoffs,
                        FinderAuthorizationStoring& authorization);

    // The app group named by the application's configuration (trimmed); no built-in default.
    static std::optional<std::string> appGroupIdentifier(const Infrastructure::BundleInformation& mainBundle);
    static std::optional<WorkspaceFeature> feature(LQBatchRenameFinderMenuCommand command);

    bool isCommand(std::string_view url) const;
    FinderCommandDecision handleURL(std::string_view url);
    // The newest hand-over, read once per intake; later calls ignore.
    FinderCommandDecision consumeLatestHandoff();
    // The user's answer to a confirmPaths decision: the paths granted (empty when cancelled).
    // Imports the confirmed selection when the grant covers it, and stores the grant.
    FinderCommandDecision confirmPaths(const FinderCommandDecision& pending, const std::vector<std::string>& grantedPaths);

private:
    // False when the identifier was handled already; remembers it otherwise.
    bool consume(const BatchRenameCore::UUID& requestID);
    FinderCommandDecision importRecord(const LQBatchRenameFinderHandoffV1& record);

    const Infrastructure::BundleInformation& m_mainBundle;
    std::optional<std::string> m_appGroupIdentifier;
    FinderHandoffReading& m_handoffs;
    FinderAuthorizationStoring& m_authorization;
    std::set<BatchRenameCore::UUID> m_consumed;
    std::deque<BatchRenameCore::UUID> m_consumedOrder;
    bool m_scannedAtLaunch = false;
};

} // namespace LQBatchRename
