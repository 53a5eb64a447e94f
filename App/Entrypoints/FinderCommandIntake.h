#pragma once

#include "App/Workspace/WorkspaceFeature.h"
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderAuthorization.h"
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderHandoff.h"
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuContracts.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticTypesV1.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename::Infrastructure {
class BundleInformation;
}

// What the application's intake of file-manager commands works with: the rules of each command
// and the ports over the hand-over store and the stored grants, with their real adapters.
namespace LQBatchRename {

// What a command needs of its items before they are imported.
enum class FinderCommandAccess {
    readable,            // every item readable
    parentFolderWritable, // every item readable, and the folder that holds it writable (renaming)
    itemWritable,        // every item readable and writable (changing its times)
};

// One command that imports items: where they go and what they must allow.
struct FinderCommandRule {
    LQBatchRenameFinderMenuCommand command;
    WorkspaceFeature feature;
    BatchRenameCore::RenameDiagnosticOperationV1 operation;
    bool foldersOnly; // only folders are kept, and the authorization panel offers only folders
    FinderCommandAccess access;
    std::string_view permissionExplanation; // why the alert says access is missing
};

inline constexpr std::string_view kFinderRenameExplanation = "重命名需要所选项目所在文件夹的写入权限。";
inline constexpr std::string_view kFinderAttributesExplanation = "修改时间属性需要所选项目的写入权限。";
inline constexpr std::string_view kFinderReadExplanation = "当前操作需要读取所选项目的权限。";

inline constexpr std::array kFinderCommandRules{
    FinderCommandRule{LQBatchRenameFinderMenuCommand::fileRename, WorkspaceFeature::fileRename,
                      BatchRenameCore::RenameDiagnosticOperationV1::fileRename, false,
                      FinderCommandAccess::parentFolderWritable, kFinderRenameExplanation},
    FinderCommandRule{LQBatchRenameFinderMenuCommand::folderRename, WorkspaceFeature::folderRename,
                      BatchRenameCore::RenameDiagnosticOperationV1::folderRename, true,
                      FinderCommandAccess::parentFolderWritable, kFinderRenameExplanation},
    FinderCommandRule{LQBatchRenameFinderMenuCommand::fileAttributes, WorkspaceFeature::fileAttributes,
                      BatchRenameCore::RenameDiagnosticOperationV1::attributes, false, FinderCommandAccess::itemWritable,
                      kFinderAttributesExplanation},
    FinderCommandRule{LQBatchRenameFinderMenuCommand::folderAttributes, WorkspaceFeature::folderAttributes,
                      BatchRenameCore::RenameDiagnosticOperationV1::attributes, true, FinderCommandAccess::itemWritable,
                      kFinderAttributesExplanation},
    FinderCommandRule{LQBatchRenameFinderMenuCommand::fileExtraction, WorkspaceFeature::fileExtraction,
                      BatchRenameCore::RenameDiagnosticOperationV1::extractFileNames, false, FinderCommandAccess::readable,
                      kFinderReadExplanation},
    FinderCommandRule{LQBatchRenameFinderMenuCommand::folderNameEdit, WorkspaceFeature::folderExtraction,
                      BatchRenameCore::RenameDiagnosticOperationV1::extractFolderNames, true,
                      FinderCommandAccess::readable, kFinderReadExplanation},
};

// The rule of an importing command; nothing for the menu-visibility commands.
const FinderCommandRule* finderCommandRule(LQBatchRenameFinderMenuCommand command);
// The diagnostic operation of a command; `unknown` for no command and the menu-visibility commands.
BatchRenameCore::RenameDiagnosticOperationV1 finderDiagnosticOperation(std::optional<LQBatchRenameFinderMenuCommand> command);

// The app group of the hand-overs and stored grants: the application's configured
// "LQBatchRenameFinderSettingsAppGroup", trimmed; nothing when it is missing or empty (no built-in
// default: without it the intake reads no hand-over).
std::optional<std::string> finderAppGroupIdentifier(const Infrastructure::BundleInformation& mainBundle);

// Port: the hand-over store's two readers (LQBatchRenameFinderHandoffStore). Errors pass through.
class FinderHandoffReading {
public:
    virtual ~FinderHandoffReading() = default;
    virtual LQBatchRenameFinderHandoffV1 readAndRemove(const BatchRenameCore::UUID& requestID,
                                                       std::string_view appGroupIdentifier) = 0;
    virtual std::optional<LQBatchRenameFinderHandoffV1> readLatestAndRemove(std::string_view appGroupIdentifier) = 0;
};

// Where one bookmark points now.
struct FinderBookmarkResolution {
    enum class Status { resolved, stale, failed };
    Status status = Status::failed;
    std::string path; // absolute; empty unless resolved
    friend bool operator==(const FinderBookmarkResolution&, const FinderBookmarkResolution&) = default;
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
    // One answer per bookmark, in order.
    virtual std::vector<FinderBookmarkResolution> resolve(const std::vector<std::string>& bookmarks) = 0;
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
    std::vector<FinderBookmarkResolution> resolve(const std::vector<std::string>& bookmarks) override;

private:
    LQBatchRenameFinderAuthorizationEnvironment m_environment;
};

} // namespace LQBatchRename
