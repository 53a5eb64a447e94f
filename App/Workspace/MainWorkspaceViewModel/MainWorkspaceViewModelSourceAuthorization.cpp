/*
 * Finds the source folders of the listed rows that have no active grant, and raises a request for
 * one of them before a rename goes on. The request, the strategy and the operation status are the
 * shared state. A request of kind chooseAuthorizationScope must first be answered with a strategy;
 * the other kinds take a folder, which is checked and handed to the scope store. An accepted
 * folder restarts the primary action, so several missing folders are worked through one start at a
 * time. Rejecting or cancelling clears the request and returns the strategy to undecided.
 */
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

#include "App/Workspace/RenameRuleOperationLog.h"
#include "App/Workspace/WorkspaceLocalizedStandardOrder.h"
#include "Infrastructure/FileAccess/FileAccessPaths.h"
#include "Infrastructure/FileAccess/WorkspaceDirectoryAuthorizationPolicy.h"
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"

#include <algorithm>
#include <memory>
#include <set>

namespace LQBatchRename {

namespace {

namespace Policy = Infrastructure::WorkspaceDirectoryAuthorizationPolicy;
using Infrastructure::FileAccessPaths::grantKey;
using Kind = WorkspaceSourceMutationAuthorizationKind;
using MainWorkspaceViewModelSourceAuthorizationPhase = WorkspaceOperationPhase::Case;

const Logger& authorizationLog() { return RenameRuleOperationLog::logger(); }
// The log lines below name folders only through this label, not by their plain paths.
std::string opaque(std::string_view path) { return RenameRuleOperationLog::opaqueLabel(path); }

// The order in which a file manager lists names (the workbench's one order); equal texts fall back to
// byte order.
bool localizedStandardLess(const std::string& a, const std::string& b) {
    // The fallback keeps distinct names that compare equal in a fixed order, so sorting them gives
    // one result.
    const int order = WorkspaceLocalizedStandardOrder::compare(a, b);
    return order != 0 ? order < 0 : a < b;
}

// The folder that holds an item: its standardized location without the last component, symbolic
// links resolved (the grant stores' key).
std::string sourceFolder(const std::string& sourceURL) {
    const std::string item = Infrastructure::FileAccessPaths::standardizedPath(sourceURL);
    const auto slash = item.find_last_of('/');
    // "/a/b.txt" gives "/a". For "/b.txt" the slash is at 0 and the cut would be empty, so the
    // root is used, as it is for a path without a slash.
    return grantKey(slash == std::string::npos || slash == 0 ? std::string("/") : item.substr(0, slash));
}

// "/a/b" gives "b". A path that ends in a slash, such as "/", comes back whole, so a message built
// from it does not show an empty name.
std::string lastPathComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    return leaf.empty() ? path : leaf;
}

} // namespace

// MARK: - Raising the prompt

bool MainWorkspaceViewModel::requestSourceMutationAuthorizationIfNeeded() {
    // Returns false, meaning that no grant stands in the way. It also withdraws a request left
    // from an earlier start and forgets the strategy, so the next round of missing folders begins
    // undecided.
    auto reset = [this] {
        if (m_sourceMutationAuthorizationRequest) setSourceMutationAuthorizationRequest(std::nullopt);
        m_sourceMutationAuthorizationStrategy = SourceMutationAuthorizationStrategy::undecided;
        return false;
    };
    const WorkspaceFeature feature = m_selectedFeature;
    if (!m_requiresSourceParentAuthorization ||
        (feature != WorkspaceFeature::fileRename && feature != WorkspaceFeature::folderRename) ||
        m_processingMode == FileProcessingModeV1::copyToFolder || m_rows.empty()) {
        return reset();
    }

    // The set merges rows that share a folder: three rows in /a and one in /b lead to two lookups.
    std::set<std::string> folders;
    for (const auto& row : m_rows) folders.insert(sourceFolder(row.sourceURL()));
    std::vector<std::string> missing;
    for (const auto& folder : folders) {
        if (!importedAccess().hasActiveDirectoryScope(folder)) missing.push_back(folder);
    }
    if (missing.empty()) return reset();
    // The set is in byte order; this sort decides which folder missing.front() asks for first.
    std::sort(missing.begin(), missing.end(), localizedStandardLess);

    // The phase copies the text before the move into the status empties it, so these two lines
    // must keep their order.
    auto limitTo = [this](std::string message) {
        auto status = m_operationStatus;
        status.phase = WorkspaceOperationPhase::permissionLimited(message);
        status.message = std::move(message);
        setOperationStatus(std::move(status));
    };
    // All missing folders are looked at before anything is asked: one that is too broad blocks the
    // start even if the others could be granted. The result is still true, because the rename must
    // not go on.
    for (const auto& folder : missing) {
        if (!Policy::isProhibitedBroadDirectory(folder)) continue;
        if (m_sourceMutationAuthorizationRequest) setSourceMutationAuthorizationRequest(std::nullopt);
        m_sourceMutationAuthorizationStrategy = SourceMutationAuthorizationStrategy::undecided;
        m_pendingExecuteAfterPreview = false;
        limitTo("“" + folder + "”范围过大，不能授权整个磁盘或所有用户目录");
        authorizationLog().logWith(LogLevel::error, [&] {
            return "source parent authorization blocked reason=prohibited-broad-directory directory=" + opaque(folder);
        });
        return true;
    }

    // The personal directory is offered only while no strategy is chosen; after either choice,
    // later rounds ask for exact folders. The dereference below relies on this being false when no
    // personal directory is set.
    const bool offersPersonalDirectory =
        m_sourceMutationAuthorizationStrategy == SourceMutationAuthorizationStrategy::undecided &&
        Policy::canAuthorizePersonalDirectory(m_personalDirectoryURL, missing);
    WorkspaceSourceMutationAuthorizationRequest request;
    request.id = UUID::random();
    request.directoryPath = offersPersonalDirectory ? *m_personalDirectoryURL : missing.front();
    // Counts the folder being asked for as well: with three missing the request says 3.
    request.remainingDirectoryCount = static_cast<std::int64_t>(missing.size());
    request.objectNoun = feature == WorkspaceFeature::fileRename ? "文件" : "文件夹";
    request.kind = offersPersonalDirectory ? Kind::chooseAuthorizationScope : Kind::exactDirectory;
    // Copied because the request is moved away on the next line and the log still needs the path.
    const std::string directory = request.directoryPath;
    setSourceMutationAuthorizationRequest(std::move(request));
    m_pendingExecuteAfterPreview = false;
    limitTo(feature == WorkspaceFeature::folderRename ? "需要授权文件夹的上级目录后才能重命名"
                                                      : "需要授权文件所在文件夹后才能重命名");
    authorizationLog().logWith(LogLevel::notice, [&] {
        std::string line = "source parent authorization requested feature=";
        line.append(rawValue(feature)).append(" rows=").append(std::to_string(m_rows.size()));
        line.append(" directories=").append(std::to_string(missing.size()));
        line.append(" offersPersonalDirectory=").append(offersPersonalDirectory ? "true" : "false");
        line.append(" directory=").append(opaque(directory));
        return line;
    });
    return true;
}

// Ends the request with the given message as both phase and status text. The message must not
// refer into the raised request, which is cleared before the text is read.
void MainWorkspaceViewModel::rejectSourceMutationAuthorization(const std::string& message) {
    setSourceMutationAuthorizationRequest(std::nullopt);
    m_sourceMutationAuthorizationStrategy = SourceMutationAuthorizationStrategy::undecided;
    m_pendingExecuteAfterPreview = false;
    auto status = m_operationStatus;
    status.phase = WorkspaceOperationPhase::permissionLimited(message);
    status.message = message;
    setOperationStatus(std::move(status));
}

// MARK: - The prompt's answers

void MainWorkspaceViewModel::chooseSeparateSourceMutationDirectories() {
    if (!m_sourceMutationAuthorizationRequest ||
        m_sourceMutationAuthorizationRequest->kind != Kind::chooseAuthorizationScope) {
        return;
    }
    // Read before the request is cleared below.
    const std::int64_t remaining = m_sourceMutationAuthorizationRequest->remainingDirectoryCount;
    m_sourceMutationAuthorizationStrategy = SourceMutationAuthorizationStrategy::separateDirectories;
    setSourceMutationAuthorizationRequest(std::nullopt);
    authorizationLog().logWith(LogLevel::notice, [&] {
        return "source parent authorization strategy selected strategy=separate directories=" +
               std::to_string(remaining);
    });
    // With the strategy chosen, the start asks for the first missing folder itself.
    startPrimaryAction();
}

// Moves from the scope question to the folder question: the request stays raised with the same
// directory but a new kind, which applySourceMutationAuthorization accepts. An answer that does
// not fit is treated as a cancel, which does nothing when no request is raised.
void MainWorkspaceViewModel::choosePersonalDirectoryAuthorization() {
    if (!m_sourceMutationAuthorizationRequest ||
        m_sourceMutationAuthorizationRequest->kind != Kind::chooseAuthorizationScope ||
        Policy::isProhibitedBroadDirectory(m_sourceMutationAuthorizationRequest->directoryPath)) {
        cancelSourceMutationAuthorization();
        return;
    }
    m_sourceMutationAuthorizationStrategy = SourceMutationAuthorizationStrategy::personalDirectory;
    auto request = *m_sourceMutationAuthorizationRequest;
    request.id = UUID::random();
    request.kind = Kind::personalDirectory;
    const std::int64_t remaining = request.remainingDirectoryCount;
    setSourceMutationAuthorizationRequest(std::move(request));
    authorizationLog().logWith(LogLevel::notice, [&] {
        return "source parent authorization strategy selected strategy=personal-directory directories=" +
               std::to_string(remaining);
    });
}

// Takes the chosen folder, and ignores it while the scope question is still open. The choice is
// checked first, then retained; either failure ends in rejectSourceMutationAuthorization.
void MainWorkspaceViewModel::applySourceMutationAuthorization(const std::string& url) {
    if (!m_sourceMutationAuthorizationRequest ||
        m_sourceMutationAuthorizationRequest->kind == Kind::chooseAuthorizationScope) {
        return;
    }
    const auto request = *m_sourceMutationAuthorizationRequest;
    const bool personal = request.kind == Kind::personalDirectory;
    // Both paths get the grant stores' key form, so that the containment test compares like with
    // like.
    const std::string selected = grantKey(url);
    const std::string required = grantKey(request.directoryPath);

    const bool prohibited = Policy::isProhibitedBroadDirectory(selected);
    // The choice may be the required folder or one above it: for /a/b, the sibling /a/c is
    // refused. If a choice fails both tests, being too broad is the reason reported.
    if (prohibited || !Policy::contains(required, selected)) {
        authorizationLog().logWith(LogLevel::error, [&] {
            std::string line = "source parent authorization rejected reason=";
            line.append(prohibited ? "prohibited-broad-directory" : "directory-does-not-cover-required");
            line.append(" expected=").append(opaque(required)).append(" selected=").append(opaque(selected));
            return line;
        });
        rejectSourceMutationAuthorization(prohibited ? "不能授权整个磁盘或所有用户目录，请选择个人文件夹或具体文件夹"
                                                     : "所选目录不包含待处理项目，请选择项目所在目录或其上级目录");
        return;
    }

    if (importedAccess().retainUserAuthorizedDirectory(selected, personal)) {
        authorizationLog().logWith(LogLevel::notice, [&] {
            // This figure is for the log only, 3 becoming 2 and never below 0; the next check
            // works out the missing folders afresh.
            return "source parent authorization accepted required=" + opaque(required) + " selected=" +
                   opaque(selected) + " remaining=" +
                   std::to_string(std::max<std::int64_t>(request.remainingDirectoryCount - 1, 0));
        });
        // Cleared before the restart, which may raise a request for the next folder. The strategy
        // is kept, so that request does not repeat the scope question.
        setSourceMutationAuthorizationRequest(std::nullopt);
        auto status = m_operationStatus;
        status.message = personal ? "个人文件夹授权已保存，正在继续重命名…" : "文件夹授权成功，正在继续重命名…";
        setOperationStatus(std::move(status));
        startPrimaryAction();
        return;
    }

    authorizationLog().logWith(LogLevel::error, [&] {
        return "source parent authorization failed reason=security-scope-denied directory=" + opaque(selected);
    });
    const std::string message = personal ? std::string("未能保存个人文件夹授权，请重新授权")
                                         : "未能获得“" + lastPathComponent(selected) + "”文件夹权限，请重新授权";
    auto status = m_operationStatus;
    status.message = message;
    setOperationStatus(std::move(status));
    rejectSourceMutationAuthorization(message);
}

// Unlike a rejection, a cancel does not leave the phase permission-limited.
void MainWorkspaceViewModel::cancelSourceMutationAuthorization() {
    if (!m_sourceMutationAuthorizationRequest) return;
    authorizationLog().log(LogLevel::notice, "source parent authorization cancelled");
    setSourceMutationAuthorizationRequest(std::nullopt);
    m_sourceMutationAuthorizationStrategy = SourceMutationAuthorizationStrategy::undecided;
    m_pendingExecuteAfterPreview = false;
    auto status = m_operationStatus;
    // The phase follows the list, so remaining rows can be edited again and only the message tells
    // why no rename ran.
    status.phase = WorkspaceOperationPhase::of(m_rows.empty() ? MainWorkspaceViewModelSourceAuthorizationPhase::empty : MainWorkspaceViewModelSourceAuthorizationPhase::editing);
    status.message = m_selectedFeature == WorkspaceFeature::folderRename ? "未授权文件夹的上级目录，无法执行重命名"
                                                                         : "未授权文件所在文件夹，无法执行重命名";
    setOperationStatus(std::move(status));
}

} // namespace LQBatchRename
