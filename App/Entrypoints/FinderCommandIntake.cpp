#include "App/Entrypoints/FinderCommandIntake.h"

#include "Infrastructure/Bundle/BundleInformation.h"
#include "Infrastructure/FileAccess/FileBookmarking.h"
#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"

namespace LQBatchRename {

using BatchRenameCore::UUID;

const FinderCommandRule* finderCommandRule(LQBatchRenameFinderMenuCommand command) {
    for (const FinderCommandRule& rule : kFinderCommandRules) {
        if (rule.command == command) return &rule;
    }
    return nullptr;
}

BatchRenameCore::RenameDiagnosticOperationV1 finderDiagnosticOperation(std::optional<LQBatchRenameFinderMenuCommand> command) {
    const FinderCommandRule* rule = command ? finderCommandRule(*command) : nullptr;
    return rule != nullptr ? rule->operation : BatchRenameCore::RenameDiagnosticOperationV1::unknown;
}

std::optional<std::string> finderAppGroupIdentifier(const Infrastructure::BundleInformation& mainBundle) {
    std::string identifier = mainBundle.trimmedString("LQBatchRenameFinderSettingsAppGroup", "");
    if (identifier.empty()) return std::nullopt;
    return identifier;
}

LQBatchRenameFinderHandoffV1 FinderHandoffStoreReader::readAndRemove(const UUID& requestID,
                                                                     std::string_view appGroupIdentifier) {
    return LQBatchRenameFinderHandoffStore::readAndRemove(requestID, appGroupIdentifier, m_fileManager);
}

std::optional<LQBatchRenameFinderHandoffV1> FinderHandoffStoreReader::readLatestAndRemove(std::string_view appGroupIdentifier) {
    return LQBatchRenameFinderHandoffStore::readLatestAndRemove(appGroupIdentifier, m_fileManager);
}

std::vector<std::string> FinderAuthorizationStore::bookmarkData(const std::vector<std::string>& paths,
                                                                std::string_view appGroupIdentifier) {
    return LQBatchRenameFinderAuthorizationStore::bookmarkData(paths, appGroupIdentifier, m_environment);
}

long FinderAuthorizationStore::save(const std::vector<std::string>& paths, std::string_view appGroupIdentifier) {
    return LQBatchRenameFinderAuthorizationStore::save(paths, appGroupIdentifier, m_environment);
}

std::vector<FinderBookmarkResolution> FinderAuthorizationStore::resolve(const std::vector<std::string>& bookmarks) {
    std::vector<FinderBookmarkResolution> answers;
    if (bookmarks.empty()) return answers;
    std::optional<Infrastructure::LinuxFileBookmarks> linuxBookmarks;
    const Infrastructure::FileBookmarking& facility =
        m_environment.bookmarks != nullptr ? *m_environment.bookmarks : linuxBookmarks.emplace();
    for (const std::string& bookmark : bookmarks) {
        FinderBookmarkResolution answer;
        try {
            Infrastructure::BookmarkResolution resolution =
                facility.resolveBookmarkData(bookmark, Infrastructure::BookmarkResolutionOption::withoutUIWithSecurityScope);
            if (resolution.isStale) {
                answer.status = FinderBookmarkResolution::Status::stale;
            } else {
                answer.status = FinderBookmarkResolution::Status::resolved;
                answer.path = std::move(resolution.url);
            }
        } catch (const std::exception&) {
            answer.status = FinderBookmarkResolution::Status::failed;
        }
        answers.push_back(std::move(answer));
    }
    return answers;
}

} // namespace LQBatchRename
