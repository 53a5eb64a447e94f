#pragma once

#include "Infrastructure/Scheduling/MainExecutor.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Configuration/UtilityURL.h"
#include "UtilityPackage/Utility/Models/APIResponse.h"
#include "UtilityPackage/Utility/Models/ClientUpdateInfo.h"
#include "UtilityPackage/Utility/Models/DoLoadInfoData.h"
#include "UtilityPackage/Utility/Models/UtilityUpdateRequestContext.h"
#include "UtilityPackage/Utility/Network/HTTPTransport.h"
#include "UtilityPackage/Utility/Update/AppStoreUpdateRoute.h"
#include "UtilityPackage/Utility/Update/UtilityDirectUpdateCancellationDisposition.h"
#include "UtilityPackage/Utility/Update/UtilityDirectUpdateEventRelay.h"
#include "UtilityPackage/Utility/Update/UtilityDirectUpdateState.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateCheckResult.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateProcessState.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateServiceError.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Utility {

// The shell's one object for checking for updates and for starting the update the user accepted,
// in both editions. It shows nothing: a check ends in a UtilityUpdateCheckResult, and the direct
// installer reports its progress through the event relay.
//
// - Store edition: a check compares the newest version of the launch information with the
//   application's own (numeric parts one by one) and, when the remote one is newer, keeps the
//   store route for performUpdate(), which opens it. No request is made.
// - Direct edition: a check asks the client service for the update set ("ClientUpdateSetMac"),
//   asks for the package size when only that is missing, and keeps a pending direct update that
//   performUpdate() hands to the direct installer. When installation facts are missing the user is
//   still told about the update (prompt only), and performUpdate() refuses.
//
// Main-executor only: every member is called, and every completion and hook called back, on the
// main executor. Completions never run inside the call that asked for them. The two blocking
// fetches (update set, package size) run on the background runner and return to the main
// executor with their answer. Checks run one at a time: a check asked for while one runs waits
// for it and gets the same result, so concurrent requests cause one update-set request. Perform
// requests are not serialised; a pending update is handed off (or opened) at most once per check.
//
// Completions and hooks that would come back after the service is gone are dropped.
class UtilityUpdateService {
public:
    // Runs a blocking piece of work off the main thread.
    using BackgroundRunner = std::function<void(std::function<void()>)>;
    // The update-set answer for a request context. Blocking; called on the background runner;
    // throws to report a failure (any error: its description becomes the check's message).
    using ClientUpdateSetFetch = std::function<ClientUpdateInfo(const UtilityUpdateRequestContext&)>;
    // The update-set envelope as the client service answers it (UtilityClientService::
    // fetchClientUpdateSet). Blocking; called on the background runner.
    using ClientUpdateSetEnvelopeFetch =
        std::function<APIResponse<ClientUpdateInfo>(const UtilityUpdateRequestContext&)>;
    // The size in bytes of the package at a URL; absent when unknown. Blocking; called on the
    // background runner; errors pass through to the check (which then fails).
    using ContentLengthFetch = std::function<std::optional<std::int64_t>(const UtilityURL&)>;
    // Starts the direct installation of the pending update. Called on the main executor; calls
    // `completion` once on the main executor with null on success or the failure.
    using AppcastHandoff =
        std::function<void(const UtilityDirectUpdateState&, std::function<void(std::exception_ptr)> completion)>;
    // Asks the direct installer to cancel. Called on the main executor; answers at once.
    using CancelDirectUpdate = std::function<UtilityDirectUpdateCancellationDisposition()>;
    // Opens the store route. Called on the main executor; calls `completion` once on the main
    // executor when done.
    using AppStoreRouteOpener = std::function<void(const AppStoreUpdateRoute&, std::function<void()> completion)>;
    // Receives the installer's process states while one direct installation runs.
    using DirectUpdateStateHandler = UtilityDirectUpdateEventRelay::StateHandler;
    using CheckCompletion = std::function<void(const UtilityUpdateCheckResult&)>;
    // One debug line (topic, message); the default is UtilityDebugLogger::package.
    using DebugLog = std::function<void(std::string_view topic, std::string_view message)>;

    // What the host hands the service; every member may be left empty.
    struct Hooks {
        // Empty: the default update-set fetch (an APIClient of the service's own over `session`).
        // The application passes fetchingClientUpdateSet(its client service's fetchClientUpdateSet).
        ClientUpdateSetFetch fetchClientUpdateSet;
        // Empty: remoteContentLength over `session`.
        ContentLengthFetch contentLengthFetcher;
        AppcastHandoff appcastHandoff;
        std::shared_ptr<UtilityDirectUpdateEventRelay> directUpdateEventRelay;
        CancelDirectUpdate cancelDirectUpdate;
        AppStoreRouteOpener appStoreRouteOpener;
        // Whether a package version could not start on this machine before (it is then not offered);
        // empty: every version may be offered.
        std::function<bool(const std::string& version)> versionFailedBefore;
    };

    // How the service reaches the outside; every member may be left empty.
    struct Environment {
        // Empty: each piece of blocking work gets a thread of its own (detached; it holds only
        // what it needs, never the service).
        BackgroundRunner backgroundRunner;
        // The transport of the default fetches. Null: a CurlHTTPTransport.
        std::shared_ptr<HTTPTransport> session;
        DebugLog debugLog;
    };

    // The platform code sent as "system".
    static constexpr std::string_view currentSystemCode = "3";

    // No pending update, no pending route, no running check, nothing performed, no failure.
    // `mainExecutor` must outlive the service and every posted completion.
    UtilityUpdateService(UtilityConfiguration configuration, LQBatchRename::MainExecutor& mainExecutor,
                         Hooks hooks = {}, Environment environment = {});
    ~UtilityUpdateService();
    UtilityUpdateService(const UtilityUpdateService&) = delete;
    UtilityUpdateService& operator=(const UtilityUpdateService&) = delete;

    // Checks for an update and calls `completion` with the result; never fails (every failure is
    // a `failed` result with the error's description). Without a context: system "3", the other
    // fields empty. While a check runs, this call's arguments are not used: it gets that check's
    // result.
    void checkForUpdates(std::optional<DoLoadInfoData> doLoadInfo,
                         std::optional<UtilityUpdateRequestContext> requestContext, CheckCompletion completion);

    // Acts on what the last check left pending: opens the store route (store edition) or hands the
    // pending direct update to the installer, with `directUpdateStateHandler` set on the event
    // relay for the duration of the hand-off and reset afterwards. The launch information and the
    // context are accepted and not used. Never fails; `completion` (may be empty) is called once
    // when the perform has ended, whatever happened.
    void performUpdate(std::optional<DoLoadInfoData> doLoadInfo,
                       std::optional<UtilityUpdateRequestContext> requestContext,
                       DirectUpdateStateHandler directUpdateStateHandler, std::function<void()> completion = {});

    // Store edition, or no cancel hook: `inactive`. Otherwise the hook's answer.
    UtilityDirectUpdateCancellationDisposition cancelActiveDirectUpdate();

    // The direct update found by the last check (complete installation facts).
    const std::optional<UtilityDirectUpdateState>& pendingDirectUpdate() const;
    // The route found by the last store check.
    const std::optional<AppStoreUpdateRoute>& pendingAppStoreRoute() const;
    // Why the last direct check could only prompt.
    const std::optional<UtilityUpdateServiceError>& pendingDirectUpdateFailure() const;
    // The pending update was handed off or opened once since the last check.
    bool performedPendingUpdate() const;
    // A check is running.
    bool isCheckInFlight() const;

    // The context of a check asked for without one: system "3", the other fields empty.
    static UtilityUpdateRequestContext defaultRequestContext();

    // The update-set answer of an envelope: its payload ("res", else "data") when it is a success
    // and carries one; otherwise throws UtilityUpdateServiceError::clientUpdateSetFailed with its
    // message, or "Unknown API error" without one.
    static ClientUpdateInfo clientUpdateInfo(const APIResponse<ClientUpdateInfo>& response);
    // An update-set fetch over an envelope fetch (the client service's), applying clientUpdateInfo.
    static ClientUpdateSetFetch fetchingClientUpdateSet(ClientUpdateSetEnvelopeFetch envelopeFetch);

    // The default size request: "HEAD" to the URL, 60-second timeout. Transport errors pass
    // through. A status outside 200 to 399, or a missing, empty or unparsable "Content-Length"
    // (base-10, optional sign), gives none. Blocking.
    static std::optional<std::int64_t> remoteContentLength(HTTPTransport& session, const UtilityURL& url);

    // The English description of a failure, as checks and hand-offs report it: the shell's own
    // errors by their description (APIError, HTTPTransportError, UtilityUpdateServiceError), the
    // JSON reader's by the reader's fixed sentence, anything else by what().
    static std::string errorDescription(std::exception_ptr error);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace Utility
