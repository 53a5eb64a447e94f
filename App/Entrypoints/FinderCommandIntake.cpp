#include "App/Entrypoints/FinderCommandIntake.h"

#include "Infrastructure/Bundle/BundleInformation.h"
#include "Infrastructure/FileAccess/FileBookmarking.h"
#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"
#include "Packages/BatchRenameCore/OperationContracts/Logger.h"

#include <algorithm>

namespace LQBatchRename {

using BatchRenameCore::LogLevel;
using BatchRenameCore::UUID;
using Action = FinderCommandDecision::Action;

namespace {

const BatchRenameCore::Logger& intakeLog() {
    static const BatchRenameCore::Logger logger(std::string(BatchRenameCore::Logger::applicationSubsystem), "AppDelegate");
    return logger;
}

} // namespace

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

std::vector<std::string> FinderAuthorizationStore::resolve(const std::vector<std::string>& bookmarks) {
    std::vector<std::string> paths;
    if (bookmarks.empty()) return paths;
    std::optional<Infrastructure::LinuxFileBookmarks> linuxBookmarks;
    const Infrastructure::FileBookmarking& facility =
        m_environment.bookmarks != nullptr ? *m_environment.bookmarks : linuxBookmarks.emplace();
    for (const std::string& bookmark : bookmarks) {
        try {
            paths.push_back(facility.resolveBookmarkData(bookmark, Infrastructure::BookmarkResolutionOption::withoutUIWithSecurityScope)
                                .url);
        } catch (const std::exception&) {
            // A bookmark that no longer resolves grants nothing.
        }
    }
    return paths;
}

FinderCommandIntake::FinderCommandIntake(const Infrastructure::BundleInformation& mainBundle,
                                         std::optional<std::string> appGroupIdentifier, FinderHandoffReading& handoffs,
                                         FinderAuthorizationStoring& authorization)
    : m_mainBundle(mainBundle), m_appGroupIdentifier(std::move(appGroupIdentifier)), m_handoffs(handoffs),
      m_authorization(authorization) {}

std::optional<std::string> FinderCommandIntake::appGroupIdentifier(const Infrastructure::BundleInformation& mainBundle) {
    std::string identifier = mainBundle.trimmedString(appGroupKey, "");
    if (identifier.empty()) return std::nullopt;
    return identifier;
}

std::optional<WorkspaceFeature> FinderCommandIntake::feature(LQBatchRenameFinderMenuCommand command) {
    for (const auto& [each, feature] : kFinderCommandFeatures) {
        if (each == command) return feature;
    }
    return std::nullopt;
}

bool FinderCommandIntake::isCommand(std::string_view url) const {
    return LQBatchRenameFinderCommandURL::isCommand(m_mainBundle, url);
}

bool FinderCommandIntake::consume(const UUID& requestID) {
    if (!m_consumed.insert(requestID).second) return false;
    m_consumedOrder.push_back(requestID);
    if (m_consumedOrder.size() > rememberedRequests) {
        m_consumed.erase(m_consumedOrder.front());
        m_consumedOrder.pop_front();
    }
    return true;
}

FinderCommandDecision FinderCommandIntake::importRecord(const LQBatchRenameFinderHandoffV1& record) {
    const std::vector<std::string> stored = m_authorization.bookmarkData(record.itemPaths, *m_appGroupIdentifier);
    if (!stored.empty()) {
        intakeLog().logWith(LogLevel::info, [&] {
            return "Finder reused persisted authorization bookmarks count=" + std::to_string(stored.size());
        });
    }
    std::vector<std::string> bookmarks = stored;
    bookmarks.insert(bookmarks.end(), record.bookmarkData.begin(), record.bookmarkData.end());
    FinderCommandDecision decision;
    decision.requestID = record.requestID;
    decision.command = record.command;
    decision.feature = feature(record.command);
    decision.paths = LQBatchRenameFinderAuthorizedSelection::handoffURLs(record.itemPaths, m_authorization.resolve(bookmarks));
    decision.action = decision.feature && !decision.paths.empty() ? Action::importItems : Action::ignore;
    return decision;
}

FinderCommandDecision FinderCommandIntake::handleURL(std::string_view url) {
    if (!isCommand(url)) return {};
    const std::optional<UUID> requestID = LQBatchRenameFinderCommandURL::requestID(url);
    if (requestID && m_consumed.count(*requestID) > 0) return {};
    const std::optional<LQBatchRenameFinderMenuCommand> command = LQBatchRenameFinderCommandURL::command(url);

    if (command && !isOperationCommand(*command)) {
        if (requestID) consume(*requestID);
        FinderCommandDecision decision;
        decision.action = Action::openSettings;
        decision.requestID = requestID;
        decision.command = command;
        return decision;
    }

    if (requestID && m_appGroupIdentifier) {
        std::optional<LQBatchRenameFinderHandoffV1> record;
        try {
            record = m_handoffs.readAndRemove(*requestID, *m_appGroupIdentifier);
        } catch (const std::exception&) {
        }
        if (record) {
            consume(*requestID);
            return importRecord(*record);
        }
    }
    intakeLog().log(LogLevel::notice, "Finder App Group handoff unavailable; using directed URL fallback");

    // Anyone can open a command URL: the paths it carries are only a proposal for the user to confirm.
    FinderCommandDecision decision;
    decision.requestID = requestID;
    decision.command = command;
    decision.feature = command ? feature(*command) : std::nullopt;
    for (std::string& path : LQBatchRenameFinderCommandURL::paths(url)) {
        if (path.starts_with('/')) decision.paths.push_back(std::move(path));
    }
    if (!decision.feature || decision.paths.empty()) return {};
    if (requestID) consume(*requestID);
    decision.action = Action::confirmPaths;
    return decision;
}

FinderCommandDecision FinderCommandIntake::consumeLatestHandoff() {
    if (m_scannedAtLaunch || !m_appGroupIdentifier) return {};
    m_scannedAtLaunch = true;
    std::optional<LQBatchRenameFinderHandoffV1> record;
    try {
        record = m_handoffs.readLatestAndRemove(*m_appGroupIdentifier);
    } catch (const std::exception&) {
        intakeLog().log(LogLevel::error, "Finder latest handoff consumption failed");
        return {};
    }
    if (!record || !consume(record->requestID)) return {};
    return importRecord(*record);
}

FinderCommandDecision FinderCommandIntake::confirmPaths(const FinderCommandDecision& pending,
                                                        const std::vector<std::string>& grantedPaths) {
    if (pending.action != Action::confirmPaths || !pending.feature) return {};
    const std::optional<std::vector<std::string>> covered =
        LQBatchRenameFinderAuthorizedSelection::importURLs(pending.paths, grantedPaths);
    if (!covered) return {};
    if (m_appGroupIdentifier) {
        const long count = m_authorization.save(grantedPaths, *m_appGroupIdentifier);
        intakeLog().logWith(LogLevel::info,
                            [&] { return "Finder authorization bookmarks persisted count=" + std::to_string(count); });
    }
    FinderCommandDecision decision = pending;
    decision.action = Action::importItems;
    decision.paths = *covered;
    return decision;
}

} // namespace LQBatchRename
