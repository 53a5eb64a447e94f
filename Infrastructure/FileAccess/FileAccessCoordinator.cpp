#include "Infrastructure/FileAccess/FileAccessCoordinator.h"

#include "Infrastructure/FileSystem/ErrorChain.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticStageV1.h"

#include <algorithm>

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::RenameDiagnosticErrorCodeV1;
using BatchRenameCore::RenameDiagnosticEventV1;
using BatchRenameCore::RenameDiagnosticItemIDV1;
using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;

namespace {

// Emits the events of one call with its labels and its elapsed time.
class CallReporter {
public:
    CallReporter(const BatchRenameCore::RenameDiagnosticsV1& diagnostics, const FileAccessCoordinator::DiagnosticLabels& labels)
        : m_diagnostics(diagnostics), m_labels(labels), m_start(std::chrono::steady_clock::now()) {
        if (labels.itemID) m_itemID = RenameDiagnosticItemIDV1::fromStableID(*labels.itemID);
    }

    void started(RenameDiagnosticStageV1 stage) const { emit(stage, RenameDiagnosticOutcomeV1::started, {}, false, std::nullopt); }

    void finished(RenameDiagnosticStageV1 stage, RenameDiagnosticOutcomeV1 outcome, std::string_view code = {},
                  std::optional<std::int32_t> rawErrno = std::nullopt) const {
        emit(stage, outcome, code, true, rawErrno);
    }

private:
    void emit(RenameDiagnosticStageV1 stage, RenameDiagnosticOutcomeV1 outcome, std::string_view code, bool timed,
              std::optional<std::int32_t> rawErrno) const {
        RenameDiagnosticEventV1::Fields fields{.stage = stage};
        fields.requestID = m_labels.requestID;
        fields.itemID = m_itemID;
        fields.operation = m_labels.operation;
        fields.outcome = outcome;
        if (!code.empty()) fields.errorCode = RenameDiagnosticErrorCodeV1::fromStableCode(code);
        if (timed) fields.elapsedMilliseconds = elapsedMilliseconds();
        fields.rawErrno = rawErrno;
        m_diagnostics.emit(RenameDiagnosticEventV1(std::move(fields)));
    }

    std::int64_t elapsedMilliseconds() const {
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start);
        return std::max<std::int64_t>(0, elapsed.count());
    }

    const BatchRenameCore::RenameDiagnosticsV1& m_diagnostics;
    const FileAccessCoordinator::DiagnosticLabels& m_labels;
    std::chrono::steady_clock::time_point m_start;
    std::optional<RenameDiagnosticItemIDV1> m_itemID;
};

} // namespace

FileAccessCoordinator::FileAccessCoordinator(std::shared_ptr<const BookmarkResolving> resolver,
                                             std::shared_ptr<const FileIdentityReading> identityReader,
                                             std::shared_ptr<const SecurityScopeAccessing> scopeAccessor,
                                             BatchRenameCore::RenameDiagnosticsV1 diagnostics, bool allowsStaleResolution)
    : m_resolver(std::move(resolver)), m_identityReader(std::move(identityReader)), m_scopeAccessor(std::move(scopeAccessor)),
      m_diagnostics(std::move(diagnostics)), m_allowsStaleResolution(allowsStaleResolution) {}

FileAccessCoordinator FileAccessCoordinator::linuxAdapters(BatchRenameCore::RenameDiagnosticsV1 diagnostics) {
    return FileAccessCoordinator(std::make_shared<LinuxBookmarkResolver>(), std::make_shared<LinuxFileIdentityReader>(),
                                 std::make_shared<LinuxSecurityScopeAccessor>(), std::move(diagnostics), true);
}

FileAccessCoordinator::Access FileAccessCoordinator::open(const FileAccessGrant& grant, const DiagnosticLabels& labels) const {
    CallReporter report(m_diagnostics, labels);

    report.started(RenameDiagnosticStageV1::bookmarkResolutionStarted);
    BookmarkResolution resolution;
    try {
        resolution = m_resolver->resolve(grant);
    } catch (const std::exception& error) {
        report.finished(RenameDiagnosticStageV1::bookmarkResolutionFailed, RenameDiagnosticOutcomeV1::failed,
                        "bookmark-resolution-failed", RenameDiagnosticEventV1::nativeErrno(error));
        throw;
    }
    if (resolution.isStale && !m_allowsStaleResolution) {
        report.finished(RenameDiagnosticStageV1::bookmarkResolutionFailed, RenameDiagnosticOutcomeV1::rejected, "bookmark-stale");
        throw FileAccessError::reauthorizationRequired(grant.id());
    }
    if (resolution.isStale) {
        report.finished(RenameDiagnosticStageV1::bookmarkResolutionCompleted, RenameDiagnosticOutcomeV1::accepted,
                        "bookmark-stale-accepted");
    } else {
        report.finished(RenameDiagnosticStageV1::bookmarkResolutionCompleted, RenameDiagnosticOutcomeV1::succeeded);
    }
    const std::string& url = resolution.url;

    bool scopeStarted = false;
    if (grant.kind() == FileAccessGrantKind::securityScopedBookmark) {
        report.started(RenameDiagnosticStageV1::securityScopeStarted);
        scopeStarted = m_scopeAccessor->startAccessing(url);
        if (!scopeStarted && !FileManagerTests::isReadableFile(url)) {
            report.finished(RenameDiagnosticStageV1::securityScopeFailed, RenameDiagnosticOutcomeV1::rejected,
                            "security-scope-denied");
            throw FileAccessError::securityScopeDenied(grant.id());
        }
        report.finished(RenameDiagnosticStageV1::securityScopeCompleted, RenameDiagnosticOutcomeV1::accepted);
    }
    auto stopScope = [&] {
        if (scopeStarted) m_scopeAccessor->stopAccessing(url);
    };

    // The resolution may have read the item's identity already; it is not read twice.
    StableFileIdentity identity;
    try {
        identity = resolution.identity ? std::move(*resolution.identity) : m_identityReader->identity(url);
    } catch (const std::exception& error) {
        bool permission = ErrorChain::isPermissionError(error);
        report.finished(RenameDiagnosticStageV1::authorizationIdentityVerificationFailed, RenameDiagnosticOutcomeV1::failed,
                        permission ? "identity-read-permission-denied" : "identity-read-failed",
                        RenameDiagnosticEventV1::nativeErrno(error));
        stopScope();
        if (permission) throw FileAccessError::securityScopeDenied(grant.id());
        throw FileAccessError::identityUnverifiable(grant.id());
    }

    switch (grant.expectedIdentity().compare(identity, IdentityComparisonPolicy::sameResource)) {
    case FileIdentityComparison::same: {
        // The item the resolution opened goes on to the operation only as the one just checked.
        std::shared_ptr<const OpenedFileItem> openedItem;
        if (resolution.openedItem && resolution.openedItem->descriptor.valid() && resolution.openedItem->identity == identity) {
            openedItem = std::move(resolution.openedItem);
        }
        return Access(AuthorizedFileResource{grant.id(), url, std::move(identity)}, scopeStarted ? m_scopeAccessor.get() : nullptr,
                      std::move(openedItem));
    }
    case FileIdentityComparison::different:
        report.finished(RenameDiagnosticStageV1::authorizationIdentityVerificationFailed, RenameDiagnosticOutcomeV1::rejected,
                        "identity-changed");
        stopScope();
        throw FileAccessError::identityChanged(grant.id());
    case FileIdentityComparison::unverifiable:
        break;
    }
    report.finished(RenameDiagnosticStageV1::authorizationIdentityVerificationFailed, RenameDiagnosticOutcomeV1::rejected,
                    "identity-unverifiable");
    stopScope();
    throw FileAccessError::identityUnverifiable(grant.id());
}

} // namespace LQBatchRename::Infrastructure
