#pragma once

#include "Infrastructure/FileAccess/BookmarkResolving.h"
#include "Infrastructure/FileAccess/FileAccessError.h"
#include "Infrastructure/FileAccess/FileAccessGrant.h"
#include "Infrastructure/FileAccess/SecurityScopeAccessing.h"
#include "Infrastructure/FileSystem/AuthorizedFileResource.h"
#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticTypesV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace LQBatchRename::Infrastructure {

// The gate through which operations reach a user's file or folder. Given the item's grant it
// resolves the bookmark, opens the access scope for a security-scoped grant, reads the item's
// identity and compares it with the grant's, and only then runs the operation on an
// AuthorizedFileResource; the scope is closed on every path. Every stage is reported through the
// diagnostics facade. Immutable; any number of calls may run at once on different threads.
class FileAccessCoordinator {
public:
    // Labels for the diagnostic events of one call; they change nothing else.
    struct DiagnosticLabels {
        std::optional<BatchRenameCore::UUID> requestID;
        std::optional<std::string> itemID;
        std::optional<BatchRenameCore::RenameDiagnosticOperationV1> operation;
    };

    FileAccessCoordinator(std::shared_ptr<const BookmarkResolving> resolver,
                          std::shared_ptr<const FileIdentityReading> identityReader,
                          std::shared_ptr<const SecurityScopeAccessing> scopeAccessor,
                          BatchRenameCore::RenameDiagnosticsV1 diagnostics, bool allowsStaleResolution);

    // The coordinator the application builds: the Linux adapters, stale resolution allowed.
    static FileAccessCoordinator linuxAdapters(BatchRenameCore::RenameDiagnosticsV1 diagnostics);

    // Runs the checks, then `operation(resource)`, and returns its result. Throws FileAccessError,
    // the resolver's error unchanged, or the operation's error unchanged.
    template <class Operation>
    std::invoke_result_t<Operation&, const AuthorizedFileResource&>
    withAccess(const FileAccessGrant& grant, const DiagnosticLabels& labels, Operation&& operation) const {
        Access access = open(grant, labels);
        return operation(static_cast<const AuthorizedFileResource&>(access.resource));
    }

    bool allowsStaleResolution() const { return m_allowsStaleResolution; }

private:
    // An access that passed every check; closes its scope when it ends, however the operation ended.
    // Holds the item as the resolution opened it (the resource names it) for as long as it lasts.
    struct Access {
        AuthorizedFileResource resource;
        const SecurityScopeAccessing* scopeAccessor = nullptr; // set when a scope was started
        std::shared_ptr<const OpenedFileItem> openedItem;
        Access(AuthorizedFileResource r, const SecurityScopeAccessing* s, std::shared_ptr<const OpenedFileItem> o)
            : resource(std::move(r)), scopeAccessor(s), openedItem(std::move(o)) {
            resource.openedItem = openedItem;
        }
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;
        ~Access() {
            if (!scopeAccessor) return;
            try {
                scopeAccessor->stopAccessing(resource.url);
            } catch (...) {
                // Closing a scope has nothing to report; it must not replace the operation's outcome.
            }
        }
    };

    Access open(const FileAccessGrant& grant, const DiagnosticLabels& labels) const;

    std::shared_ptr<const BookmarkResolving> m_resolver;
    std::shared_ptr<const FileIdentityReading> m_identityReader;
    std::shared_ptr<const SecurityScopeAccessing> m_scopeAccessor;
    BatchRenameCore::RenameDiagnosticsV1 m_diagnostics;
    bool m_allowsStaleResolution;
};

} // namespace LQBatchRename::Infrastructure
