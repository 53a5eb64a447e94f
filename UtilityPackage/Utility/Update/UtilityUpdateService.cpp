/*
 * Checks whether a newer version can be offered and, on a later call, opens the store or hands the
 * package over for installation. A check stores what it found as pending state, and performUpdate
 * works from that state alone, so a check has to come first. Blocking requests run on the
 * background runner and their answers return through the main executor. The state has no lock, so
 * the public methods belong on the thread that executor serves. Callbacks hold the state weakly
 * and do nothing once the service is gone.
 */
#include "UtilityPackage/Utility/Update/UtilityUpdateService.h"

#include "UtilityPackage/Utility/API/APIClient.h"
#include "UtilityPackage/Utility/API/APIDebugRedaction.h"
#include "UtilityPackage/Utility/ClientService/UtilityClientServiceFactory.h"
#include "UtilityPackage/Utility/Diagnostics/UtilityDebugLogger.h"
#include "UtilityPackage/Utility/Diagnostics/UtilityUpdateLog.h"
#include "UtilityPackage/Utility/Network/CurlHTTPTransport.h"
#include "UtilityPackage/Utility/Network/HTTPTransportError.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateMessages.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateOfferCheck.h"
#include "UtilityPackage/Utility/Update/UtilityVersionComparison.h"

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

namespace Utility {

namespace {

constexpr std::string_view kTopic = "UtilityUpdateService";

// Returns a reference, so the substitute text has to be static: a local string would be gone
// before the caller reads it. The result must not outlive the argument.
const std::string& versionText(const std::optional<std::string>& text) {
    static const std::string nilText = "(nil)";
    return text ? *text : nilText;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

// The service's state, kept apart from the service object so that completions that come back
// after the service is gone can tell (they hold it weakly).
struct UpdateServiceState {
    explicit UpdateServiceState(UtilityConfiguration configuration) : configuration(std::move(configuration)) {}

    UtilityConfiguration configuration;
    // Not owned. It must outlive background work still running, because that work posts its answer
    // here even when the service has already been destroyed.
    LQBatchRename::MainExecutor* mainExecutor = nullptr;
    UtilityUpdateService::BackgroundRunner backgroundRunner;
    UtilityUpdateService::DebugLog debugLog;

    // The two fetches block and run on the background runner. Each job takes its own copy, so the
    // worker does not touch this state.
    UtilityUpdateService::ClientUpdateSetFetch fetchClientUpdateSet;
    UtilityUpdateService::ContentLengthFetch fetchContentLength;
    UtilityUpdateService::AppcastHandoff appcastHandoff;
    // Progress of a running installation reaches the user through the handler set on this relay.
    // It may be null, in which case no handler is installed.
    std::shared_ptr<UtilityDirectUpdateEventRelay> directUpdateEventRelay;
    UtilityUpdateService::CancelDirectUpdate cancelDirectUpdateHandler;
    UtilityUpdateService::AppStoreRouteOpener appStoreRouteOpener;
    std::function<bool(const std::string&)> versionFailedBefore;

    // At most one of the pending direct update and the pending failure is set: the first when the
    // package can be handed over, the second when there is only a prompt to show.
    std::optional<UtilityDirectUpdateState> pendingDirectUpdate;
    std::optional<AppStoreUpdateRoute> pendingAppStoreRoute;
    std::optional<UtilityUpdateServiceError> pendingDirectUpdateFailure;
    // Set once a hand-off or store opening has reported success, so that the same offer is not
    // performed twice. The next check clears it.
    bool performedPendingUpdate = false;
    // The running check: set from its start until its result is handed out, with everyone waiting
    // for that result (the caller that started it first).
    bool checkInFlight = false;
    std::vector<UtilityUpdateService::CheckCompletion> checkWaiters;
    // A hand-off or store opening has been started and has not reported back yet. A second
    // perform in that time would replace the running installation's state handler on the relay.
    bool performInFlight = false;

    void log(std::string_view message) const { debugLog(kTopic, message); }
    bool isAppStore() const { return configuration.distribution.mode == DistributionMode::appStore; }

    void post(std::function<void()> task) const { mainExecutor->post(std::move(task)); }
};

using Shared = UpdateServiceState;

// Runs `work` on the background runner and hands its answer, or its failure, to `then` on the
// main executor, unless the service has gone in the meantime. A runner that cannot take the work
// (no thread to be had) is a failure of the work: the check must not wait for ever.
template <class T>
void runBlocking(const std::shared_ptr<Shared>& shared, std::function<T()> work,
                 std::function<void(const std::shared_ptr<Shared>&, std::optional<T>, std::exception_ptr)> then) {
    using Then = std::function<void(const std::shared_ptr<Shared>&, std::optional<T>, std::exception_ptr)>;
    // Shared because deliver is copied into the background job and also kept for the catch below;
    // both copies then lead to the same continuation.
    const auto continuation = std::make_shared<Then>(std::move(then));
    // The executor is captured by itself, since the worker may not lock the state: it could then
    // become the last owner and destroy the state on the wrong thread.
    const auto deliver = [weak = std::weak_ptr<Shared>(shared), executor = shared->mainExecutor,
                          continuation](std::optional<T> answer, std::exception_ptr failure) {
        executor->post([weak, answer = std::move(answer), failure, continuation]() mutable {
            // Locked on the main executor, so the service cannot disappear between this test and
            // the continuation when it is destroyed on that same thread.
            const std::shared_ptr<Shared> shared = weak.lock();
            if (!shared) return; // the service is gone with its owner
            (*continuation)(shared, std::move(answer), failure);
        });
    };
    // A runner must either take the work or throw. One that did both would deliver twice, and the
    // check would be continued twice.
    try {
        shared->backgroundRunner([work = std::move(work), deliver]() mutable {
            std::optional<T> answer;
            std::exception_ptr failure;
            try {
                // An exception has to be caught on the worker, where leaving a detached thread
                // would end the program. Afterwards either the answer or the failure is set, so
                // continuations test the failure first and then dereference the answer.
                answer.emplace(work());
            } catch (...) {
                failure = std::current_exception();
            }
            deliver(std::move(answer), failure);
        });
    } catch (...) {
        deliver(std::nullopt, std::current_exception());
    }
}

// Ends a check on each path that has an answer. The waiters are moved out and the flag is cleared
// before anyone is called, so a waiter that starts another check begins a fresh one and does not
// join the finished one.
void finishCheck(Shared& shared, const UtilityUpdateCheckResult& result) {
    std::vector<UtilityUpdateService::CheckCompletion> waiters = std::move(shared.checkWaiters);
    shared.checkWaiters.clear();
    shared.checkInFlight = false;
    for (auto& waiter : waiters) {
        if (!waiter) continue;
        // The task owns the callback and a copy of the result and nothing of the service, so an
        // answer already posted still arrives if the service is destroyed first. Empty callbacks
        // are skipped above.
        shared.post([waiter = std::move(waiter), result] { waiter(result); });
    }
}

// A check that could not answer: the user reads the message's text, the diagnostic log its code
// and cause.
void finishCheckUnanswered(Shared& shared, UtilityUpdateMessage message, std::string_view cause) {
    // For a version that failed before, this gives "check version-failed-before: version 2.1" when
    // the package is 2.1.
    const std::string line = "check " + std::string(BatchRenameCore::rawValue(message)) + ": " + std::string(cause);
    // How the program was built (no service address, no update key) is not a failure of this start.
    if (message == UtilityUpdateMessage::serviceNotConfigured || message == UtilityUpdateMessage::directUpdateUnavailable)
        UtilityUpdateLog::notice(kTopic, line);
    else
        UtilityUpdateLog::failure(kTopic, line);
    finishCheck(shared, UtilityUpdateCheckResult::failed(std::string(updateUserText(message))));
}

// Rethrowing is the way to get the type back from an exception_ptr. A transport error other than
// an oversized response means the service was not reached; a different exception, or a null
// pointer, falls through to serviceRefused.
UtilityUpdateMessage checkFailureMessage(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const HTTPTransportError& failure) {
        // The service answered, with more than an update answer can be: it was reached.
        if (failure.kind == HTTPTransportError::Case::responseTooLarge) return UtilityUpdateMessage::serviceRefused;
        return UtilityUpdateMessage::serviceUnreachable;
    } catch (...) {
    }
    return UtilityUpdateMessage::serviceRefused;
}

// Drops both pending results before answering, so that a performUpdate after a failed check finds
// nothing to install or to report.
void failCheck(Shared& shared, std::exception_ptr error) {
    const std::string description = UtilityUpdateService::errorDescription(error);
    shared.pendingDirectUpdate.reset();
    shared.pendingDirectUpdateFailure.reset();
    shared.log("check failed: " + description);
    finishCheckUnanswered(shared, checkFailureMessage(error), description);
}

void logRemoteVersionNotNewer(const Shared& shared, const DoLoadInfoData& doLoadInfo) {
    shared.log("check skipped: remote_version_not_newer remote=" + versionText(doLoadInfo.olVersion) +
               " current=" + shared.configuration.appIdentity.marketingVersion);
}

// Without launch information the version comparison is skipped and the store is offered whenever a
// route can be built. The launch version can therefore only rule an update out here.
UtilityUpdateCheckResult appStoreUpdateCheckResult(Shared& shared, const std::optional<DoLoadInfoData>& doLoadInfo) {
    const AppIdentity& identity = shared.configuration.appIdentity;
    if (doLoadInfo && !isRemoteVersionNewer(doLoadInfo->olVersion, identity.marketingVersion)) {
        logRemoteVersionNotNewer(shared, *doLoadInfo);
        return UtilityUpdateCheckResult::noUpdateAvailable();
    }
    std::optional<AppStoreUpdateRoute> route =
        AppStoreUpdateRoute::fromConfiguration(shared.configuration.distribution.appStore);
    if (!route) {
        return UtilityUpdateCheckResult::appStoreUnavailable(
            "App Store update route is unavailable because appStoreURL and appStoreAppID are not configured.");
    }
    // Kept for performUpdate, which opens it. The caller gets an ordinary updateAvailable with a
    // prompt, so both editions ask the user in the same way.
    shared.pendingAppStoreRoute = std::move(route);
    return UtilityUpdateCheckResult::updateAvailable(UtilityUpdatePromptInfo{
        .version = identity.marketingVersion, .memo = "请前往 App Store 更新。", .fileSizeText = "", .isMandatory = false});
}

// An announced update that is not offered: the user reads its cause, the log its code.
void refuseOffer(Shared& shared, UtilityUpdateOfferRefusal refusal, const std::string& version) {
    // Clearing both leaves performUpdate with nothing to act on, so a refused offer cannot be
    // installed by a later call.
    shared.pendingDirectUpdate.reset();
    shared.pendingDirectUpdateFailure.reset();
    const std::string code(BatchRenameCore::rawValue(refusal));
    shared.log("check refused: " + code);
    // The version is cut to 64 bytes because it may be the very field that was refused for its
    // length.
    UtilityUpdateLog::failure(kTopic, "check " + code + ": version " + version.substr(0, 64));
    finishCheck(shared, UtilityUpdateCheckResult::failed(std::string(updateOfferRefusalUserText(refusal))));
}

// Steps 9 and 10 of a direct check: the prompt and, when the facts are complete, the hand-off.
void completeDirectCheck(Shared& shared, const ClientUpdateInfo& info, const DoLoadInfoData& doLoadInfo,
                         std::optional<std::int64_t> fileSize) {
    try {
        const AppIdentity& identity = shared.configuration.appIdentity;
        // Built before the package description, because the catch below still needs a prompt when
        // that description cannot be completed.
        UtilityUpdatePromptInfo prompt = makeUpdatePromptInfo(info, doLoadInfo, identity, fileSize);
        try {
            // The direct settings are dereferenced without a test: runDirectCheck has already
            // ended the check when they are absent.
            UtilityDirectUpdateState state = makeDirectUpdateState(
                info, doLoadInfo, identity, shared.configuration.distribution.direct->minimumSystemVersion, fileSize);
            // Every field bounded, and nothing offered that could never be installed.
            if (const auto refusal = directUpdateOfferRefusal(state.appcast, state.prompt)) {
                refuseOffer(shared, *refusal, state.appcast.version);
                return;
            }
            shared.log("check update_available version=" + state.appcast.version);
            // Copied before the state is moved into the pending update; reading the prompt from
            // the moved-from state would give unspecified text.
            UtilityUpdatePromptInfo statePrompt = state.prompt;
            shared.pendingDirectUpdate = std::move(state);
            shared.pendingDirectUpdateFailure.reset();
            finishCheck(shared, UtilityUpdateCheckResult::updateAvailable(std::move(statePrompt)));
        } catch (const UtilityUpdateServiceError& error) {
            // Missing package facts still allow a prompt. Any other service error is rethrown to
            // the outer catch and fails the whole check.
            if (error.kind != UtilityUpdateServiceError::Case::missingBriscoMetadata) throw;
            if (const auto refusal = updatePromptRefusal(prompt)) {
                refuseOffer(shared, *refusal, prompt.version);
                return;
            }
            shared.pendingDirectUpdate.reset();
            // Remembered so that performUpdate can tell the user why this offer cannot be
            // installed, although the prompt was shown.
            shared.pendingDirectUpdateFailure = error;
            shared.log("check update_available prompt_only version=" + prompt.version +
                       " missing_metadata=" + joined(error.fields));
            finishCheck(shared, UtilityUpdateCheckResult::updateAvailable(std::move(prompt)));
        }
    } catch (...) {
        failCheck(shared, std::current_exception());
    }
}

// Step 8 of a direct check: the package size, asked for only when nothing but the size is missing.
void resolveFileSize(const std::shared_ptr<Shared>& shared, ClientUpdateInfo info, DoLoadInfoData doLoadInfo) {
    std::vector<std::string> missing = info.missingDirectUpdateMetadataFields();
    // The size is taken off the list since it can still be asked for. If other fields remain,
    // knowing the size would not complete the description, so no request is made.
    std::erase(missing, std::string("fileSize"));
    if (!missing.empty()) {
        completeDirectCheck(*shared, info, doLoadInfo, std::nullopt);
        return;
    }
    // An announced size of 0 or less counts as unknown and leads to the request below.
    if (info.briscoFileSize && *info.briscoFileSize >= 1) {
        completeDirectCheck(*shared, info, doLoadInfo, info.briscoFileSize);
        return;
    }
    std::optional<UtilityURL> url = info.downloadURL();
    if (!url) {
        completeDirectCheck(*shared, info, doLoadInfo, std::nullopt);
        return;
    }
    // There are two layers of optional: the outer one tells whether the fetch returned at all, the
    // inner one whether it learnt a size.
    runBlocking<std::optional<std::int64_t>>(
        shared, [fetch = shared->fetchContentLength, url = *url] { return fetch(url); },
        [info = std::move(info), doLoadInfo = std::move(doLoadInfo)](
            const std::shared_ptr<Shared>& shared, std::optional<std::optional<std::int64_t>> size,
            std::exception_ptr failure) {
            // A fetch that throws fails the check, whereas one that returns no size lets it go on
            // without one.
            if (failure) {
                failCheck(*shared, failure);
                return;
            }
            // Removes the outer layer only, so an unknown size is passed on as absent.
            completeDirectCheck(*shared, info, doLoadInfo, *size);
        });
}

// Runs the tests that need no request first, then asks the service. The order decides the answer:
// a missing service address is reported before missing direct settings, and those before missing
// launch information. Each early return has to finish the check, or its waiters would stay
// unanswered and later checks would join it for ever.
void runDirectCheck(const std::shared_ptr<Shared>& shared, const std::optional<DoLoadInfoData>& doLoadInfo,
                    const UtilityUpdateRequestContext& context) {
    // A check that asks no one never claims the version is current.
    if (!namesClientServiceAddress(shared->configuration)) {
        shared->log("check skipped: no client service address");
        finishCheckUnanswered(*shared, UtilityUpdateMessage::serviceNotConfigured,
                              "no client service address is configured");
        return;
    }
    const std::optional<BriscoDirectConfiguration>& direct = shared->configuration.distribution.direct;
    // A build that cannot install updates still says so when the service says this version is current.
    if (!direct && doLoadInfo && !isRemoteVersionNewer(doLoadInfo->olVersion, shared->configuration.appIdentity.marketingVersion)) {
        logRemoteVersionNotNewer(*shared, *doLoadInfo);
        finishCheck(*shared, UtilityUpdateCheckResult::noUpdateAvailable());
        return;
    }
    // Reached when the service announced something newer or gave no launch information; neither
    // allows the answer that this version is current.
    if (!direct) {
        shared->log("check skipped: no direct distribution settings");
        finishCheckUnanswered(*shared, UtilityUpdateMessage::directUpdateUnavailable,
                              "no direct distribution settings (no valid update key)");
        return;
    }
    if (direct->appcastMetadataSource.kind() == AppcastMetadataSource::Case::hostedAppcast) {
        shared->log("check skipped: hosted appcast is the metadata source");
        finishCheckUnanswered(*shared, UtilityUpdateMessage::directUpdateUnavailable,
                              "a hosted appcast is not read by this build");
        return;
    }
    if (!doLoadInfo) {
        shared->log("check skipped: no launch information");
        finishCheckUnanswered(*shared, UtilityUpdateMessage::serviceUnreachable,
                              "the client service gave no launch information");
        return;
    }
    if (!isRemoteVersionNewer(doLoadInfo->olVersion, shared->configuration.appIdentity.marketingVersion)) {
        logRemoteVersionNotNewer(*shared, *doLoadInfo);
        finishCheck(*shared, UtilityUpdateCheckResult::noUpdateAvailable());
        return;
    }
    // The machine identifier is never written to a debug line.
    shared->log("check ClientUpdateSetMac system=" + context.system +
                " u_id=" + (context.userId.empty() ? std::string("0") : context.userId) + " m_id=" +
                std::string(APIDebugRedaction::kRedacted) + " version_information=" + context.versionInfo +
                " package_name=" + context.packageName);
    // Context and launch information are copied into the two functions, because the references
    // passed in here belong to a call that has returned by the time they run.
    runBlocking<ClientUpdateInfo>(
        shared, [fetch = shared->fetchClientUpdateSet, context] { return fetch(context); },
        [doLoadInfo = *doLoadInfo](const std::shared_ptr<Shared>& shared, std::optional<ClientUpdateInfo> info,
                                   std::exception_ptr failure) {
            if (failure) {
                failCheck(*shared, failure);
                return;
            }
            // The service's own statement that this version is the highest ends the check before
            // any package version is worked out.
            if (info->isHighest == "1") {
                shared->log("check no_update: isHighest");
                finishCheck(*shared, UtilityUpdateCheckResult::noUpdateAvailable());
                return;
            }
            // The version that would be installed, not the one announced at launch, must be newer.
            const std::string package =
                directUpdatePackageVersion(*info, doLoadInfo, shared->configuration.appIdentity);
            const std::string& current = shared->configuration.appIdentity.marketingVersion;
            if (!isRemoteVersionNewer(package, current)) {
                shared->log("check skipped: package_version_not_newer package=" + package + " current=" + current);
                finishCheck(*shared, UtilityUpdateCheckResult::noUpdateAvailable());
                return;
            }
            // A version that could not start here is never offered again; the user reads why.
            if (shared->versionFailedBefore && shared->versionFailedBefore(package)) {
                shared->log("check refused: version_failed_before package=" + package);
                finishCheckUnanswered(*shared, UtilityUpdateMessage::versionFailedBefore, "version " + package);
                return;
            }
            resolveFileSize(shared, std::move(*info), doLoadInfo);
        });
}

void finishPerform(Shared& shared, std::function<void()> completion, bool resetsHandler) {
    // Once the perform is over, later events on the relay must not reach the handler of a caller
    // that has finished.
    if (resetsHandler && shared.directUpdateEventRelay) shared.directUpdateEventRelay->stateHandler = nullptr;
    if (completion) shared.post(std::move(completion));
}

// Each case that has nothing to open is logged and still runs the completion, so a caller waiting
// for it is not left hanging.
void performPendingAppStoreUpdate(const std::shared_ptr<Shared>& shared, std::function<void()> completion) {
    if (!shared->pendingAppStoreRoute) {
        shared->log("performUpdate skipped: no pending App Store route");
    } else if (shared->performedPendingUpdate) {
        shared->log("performUpdate skipped: App Store route already opened");
    } else if (!shared->appStoreRouteOpener) {
        shared->log("performUpdate skipped: no App Store route opener");
    } else {
        // A copy, because a check started while the store is being opened resets the pending
        // route.
        const AppStoreUpdateRoute route = *shared->pendingAppStoreRoute;
        shared->log("performUpdate open_app_store url=" + route.url);
        // Set before the opener is called, since it may report back before it returns; setting it
        // afterwards would leave the flag on and block later performs.
        shared->performInFlight = true;
        std::weak_ptr<Shared> weak = shared;
        shared->appStoreRouteOpener(route, [weak, completion = std::move(completion)]() mutable {
            const std::shared_ptr<Shared> shared = weak.lock();
            // With the service gone the completion is dropped without being called.
            if (!shared) return;
            shared->performInFlight = false;
            shared->performedPendingUpdate = true;
            finishPerform(*shared, std::move(completion), false);
        });
        return;
    }
    finishPerform(*shared, std::move(completion), false);
}

void performPendingDirectUpdate(const std::shared_ptr<Shared>& shared,
                                UtilityUpdateService::DirectUpdateStateHandler handler,
                                std::function<void()> completion) {
    // Installed before the hand-off so that events sent while it starts are not lost. It is copied
    // because the failure branch below calls the handler directly.
    if (shared->directUpdateEventRelay) shared->directUpdateEventRelay->stateHandler = handler;
    // Tested first: a prompt-only offer has no pending update either, and would otherwise be
    // passed over with just a debug line.
    if (shared->pendingDirectUpdateFailure) {
        // The prompt offered an update this build cannot install: the refusal is shown, not swallowed.
        if (handler)
            handler(UtilityUpdateProcessState::failed(
                std::string(updateUserText(UtilityUpdateMessage::directUpdateUnavailable))));
        shared->log("performUpdate failed: " + shared->pendingDirectUpdateFailure->errorDescription());
        UtilityUpdateLog::failure(kTopic, "performUpdate " +
                                              std::string(BatchRenameCore::rawValue(
                                                  UtilityUpdateMessage::directUpdateUnavailable)) +
                                              ": " + shared->pendingDirectUpdateFailure->errorDescription());
    } else if (!shared->pendingDirectUpdate) {
        shared->log("performUpdate skipped: no pending direct update");
    } else if (shared->performedPendingUpdate) {
        shared->log("performUpdate skipped: pending direct update already handed off");
    } else if (!shared->appcastHandoff) {
        shared->log("performUpdate skipped: no appcast hand-off");
    } else {
        // The hand-off works on a copy, as a new check may reset the pending update while the
        // installation runs.
        const UtilityDirectUpdateState state = *shared->pendingDirectUpdate;
        shared->log("performUpdate handoff version=" + state.appcast.version);
        shared->performInFlight = true;
        std::weak_ptr<Shared> weak = shared;
        shared->appcastHandoff(state, [weak, completion = std::move(completion)](std::exception_ptr failure) mutable {
            const std::shared_ptr<Shared> shared = weak.lock();
            if (!shared) return;
            shared->performInFlight = false;
            // A null exception pointer means success. The pending update is kept then, and the
            // performed flag stops a second hand-off.
            if (!failure) {
                shared->performedPendingUpdate = true;
            } else {
                // After a failed hand-off the offer is withdrawn, so another perform is skipped
                // until a new check has found the update again.
                shared->pendingDirectUpdate.reset();
                shared->performedPendingUpdate = false;
                shared->log("performUpdate failed: " + UtilityUpdateService::errorDescription(failure));
                UtilityUpdateLog::failure(kTopic, "performUpdate hand-off failed: " +
                                                      UtilityUpdateService::errorDescription(failure));
            }
            finishPerform(*shared, std::move(completion), true);
        });
        // Returns here because the completion now belongs to the callback above, which finishes
        // the perform later.
        return;
    }
    // The branches that started nothing end here, and the handler installed at the top is taken
    // off the relay again.
    finishPerform(*shared, std::move(completion), true);
}

} // namespace

// Gives the nested type the file-local state as its base, so the functions above accept m_shared
// although they know only the base. Inside the member functions Shared means this type, not the
// alias used above.
struct UtilityUpdateService::Shared : UpdateServiceState {
    using UpdateServiceState::UpdateServiceState;
};

// Fills the state from the hooks and the environment, supplying a default for the log, the runner,
// the transport and the two fetches. The log has to be set before the API client is built, because
// the client receives a copy of it.
UtilityUpdateService::UtilityUpdateService(UtilityConfiguration configuration, LQBatchRename::MainExecutor& mainExecutor,
                                           Hooks hooks, Environment environment)
    : m_shared(std::make_shared<Shared>(std::move(configuration))) {
    Shared& shared = *m_shared;
    shared.mainExecutor = &mainExecutor;
    shared.debugLog = environment.debugLog ? std::move(environment.debugLog) : DebugLog(UtilityDebugLogger::package);
    // The default starts one detached thread per job. Creating it can throw std::system_error,
    // which runBlocking turns into a failed check.
    shared.backgroundRunner = environment.backgroundRunner
                                  ? std::move(environment.backgroundRunner)
                                  : BackgroundRunner([](std::function<void()> work) { std::thread(std::move(work)).detach(); });
    // Both default fetches share this transport through their captures, so a request still running
    // after the service is destroyed keeps it alive.
    std::shared_ptr<HTTPTransport> session =
        environment.session ? std::move(environment.session) : std::make_shared<CurlHTTPTransport>();

    if (hooks.fetchClientUpdateSet) {
        shared.fetchClientUpdateSet = std::move(hooks.fetchClientUpdateSet);
    } else {
        auto client = std::make_shared<const APIClient>(shared.configuration, session, BatchRenameCore::JSONReadLimits{},
                                                        APIDebugLog(shared.debugLog));
        shared.fetchClientUpdateSet = fetchingClientUpdateSet([client](const UtilityUpdateRequestContext& context) {
            return client->send<APIResponse<ClientUpdateInfo>>(client->clientUpdateSetRequest(context));
        });
    }
    shared.fetchContentLength = hooks.contentLengthFetcher
                                    ? std::move(hooks.contentLengthFetcher)
                                    : ContentLengthFetch([session](const UtilityURL& url) {
                                          return remoteContentLength(*session, url);
                                      });
    // These hooks have no default. Without a hand-off or route opener a perform is skipped,
    // without a cancel handler cancelling reports inactive, and without the version test no
    // package is held back.
    shared.appcastHandoff = std::move(hooks.appcastHandoff);
    shared.directUpdateEventRelay = std::move(hooks.directUpdateEventRelay);
    shared.cancelDirectUpdateHandler = std::move(hooks.cancelDirectUpdate);
    shared.appStoreRouteOpener = std::move(hooks.appStoreRouteOpener);
    shared.versionFailedBefore = std::move(hooks.versionFailedBefore);
}

// Running work is not waited for. A check still under way gives its waiters no answer, because its
// continuation finds the state gone.
UtilityUpdateService::~UtilityUpdateService() {
    // A hand-off that reports back after the service is gone finds no one to reset the relay.
    if (m_shared->performInFlight && m_shared->directUpdateEventRelay)
        m_shared->directUpdateEventRelay->stateHandler = nullptr;
}

void UtilityUpdateService::checkForUpdates(std::optional<DoLoadInfoData> doLoadInfo,
                                           std::optional<UtilityUpdateRequestContext> requestContext,
                                           CheckCompletion completion) {
    Shared& shared = *m_shared;
    // Queued before the flag is tested, so the caller that starts a check and those that join it
    // are answered the same way. The launch information and context of a joining caller are not
    // used.
    shared.checkWaiters.push_back(std::move(completion));
    if (shared.checkInFlight) return; // this caller gets the running check's result
    shared.checkInFlight = true;

    // The previous offer is forgotten at the start, so it cannot be performed while the new check
    // is still running or after it has failed.
    shared.pendingDirectUpdate.reset();
    shared.pendingAppStoreRoute.reset();
    shared.pendingDirectUpdateFailure.reset();
    shared.performedPendingUpdate = false;
    if (shared.isAppStore()) {
        finishCheck(shared, appStoreUpdateCheckResult(shared, doLoadInfo));
        return;
    }
    runDirectCheck(m_shared, doLoadInfo, requestContext ? *requestContext : defaultRequestContext());
}

// The first two parameters are ignored: what gets performed is whatever the last check left
// pending. The state handler matters only for direct updates.
void UtilityUpdateService::performUpdate(std::optional<DoLoadInfoData>, std::optional<UtilityUpdateRequestContext>,
                                         DirectUpdateStateHandler directUpdateStateHandler,
                                         std::function<void()> completion) {
    if (m_shared->performInFlight) {
        // The running hand-off keeps its state handler and its claim on the pending update.
        m_shared->log("performUpdate skipped: a perform is already running");
        // Passing false leaves the relay alone; true would cut the running installation off from
        // its handler. The completion still runs, but the new handler is dropped.
        finishPerform(*m_shared, std::move(completion), false);
        return;
    }
    if (m_shared->isAppStore()) {
        performPendingAppStoreUpdate(m_shared, std::move(completion));
        return;
    }
    performPendingDirectUpdate(m_shared, std::move(directUpdateStateHandler), std::move(completion));
}

UtilityDirectUpdateCancellationDisposition UtilityUpdateService::cancelActiveDirectUpdate() {
    // Without a handler there is nothing that could be cancelled, so both cases answer inactive
    // and leave the pending state untouched.
    if (m_shared->isAppStore() || !m_shared->cancelDirectUpdateHandler)
        return UtilityDirectUpdateCancellationDisposition::inactive;
    return m_shared->cancelDirectUpdateHandler();
}

// The reference points into the service's state: it is valid while the service lives, and its
// content changes with the next check or a failed hand-off.
const std::optional<UtilityDirectUpdateState>& UtilityUpdateService::pendingDirectUpdate() const {
    return m_shared->pendingDirectUpdate;
}

const std::optional<AppStoreUpdateRoute>& UtilityUpdateService::pendingAppStoreRoute() const {
    return m_shared->pendingAppStoreRoute;
}

const std::optional<UtilityUpdateServiceError>& UtilityUpdateService::pendingDirectUpdateFailure() const {
    return m_shared->pendingDirectUpdateFailure;
}

bool UtilityUpdateService::performedPendingUpdate() const { return m_shared->performedPendingUpdate; }

// Already false when the waiters are called, because finishCheck clears the flag before posting
// their answers.
bool UtilityUpdateService::isCheckInFlight() const { return m_shared->checkInFlight; }

// Only the system code is filled in here; the other fields keep the defaults of their type.
UtilityUpdateRequestContext UtilityUpdateService::defaultRequestContext() {
    UtilityUpdateRequestContext context;
    context.system = std::string(currentSystemCode);
    return context;
}

} // namespace Utility
