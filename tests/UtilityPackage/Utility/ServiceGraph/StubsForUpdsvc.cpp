// Stand-ins for the update service's members until its implementation lands; the lead deletes
// this file at merge. They follow the service's contract on the roads the graph's tests take:
// completions on the main executor, the update-set fetch on the background runner, a pending
// route or direct update kept for one perform, the relay's handler set during a hand-off.

#include "UtilityPackage/Utility/Update/UtilityUpdateService.h"

#include "UtilityPackage/Utility/Update/UtilityVersionComparison.h"

#include <stdexcept>
#include <thread>

namespace Utility {

// Holds the service's state behind a shared_ptr, so callbacks that wait on another thread or a
// later turn can keep a weak_ptr to it. Once the service is destroyed the lock fails and the late
// callback drops its work, completion included. The executor is a plain pointer that queued work
// also copies, so it must outlive the service and every background fetch.
struct UtilityUpdateService::Shared {
    explicit Shared(UtilityConfiguration configuration) : configuration(std::move(configuration)) {}
    UtilityConfiguration configuration;
    LQBatchRename::MainExecutor* mainExecutor = nullptr;
    Hooks hooks;
    Environment environment;
    std::optional<UtilityDirectUpdateState> pendingDirectUpdate;
    std::optional<AppStoreUpdateRoute> pendingAppStoreRoute;
    std::optional<UtilityUpdateServiceError> pendingDirectUpdateFailure;
    bool performedPendingUpdate = false;
    bool checkInFlight = false;
};

UtilityUpdateService::UtilityUpdateService(UtilityConfiguration configuration, LQBatchRename::MainExecutor& mainExecutor,
                                           Hooks hooks, Environment environment)
    : m_shared(std::make_shared<Shared>(std::move(configuration))) {
    m_shared->mainExecutor = &mainExecutor;
    m_shared->hooks = std::move(hooks);
    m_shared->environment = std::move(environment);
    // An empty runner would throw when called, so a detached thread takes its place. Nothing joins
    // that thread; a test that needs to wait for the fetch passes its own runner.
    if (!m_shared->environment.backgroundRunner) {
        m_shared->environment.backgroundRunner = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
    }
}

UtilityUpdateService::~UtilityUpdateService() = default;

void UtilityUpdateService::checkForUpdates(std::optional<DoLoadInfoData> doLoadInfo,
                                           std::optional<UtilityUpdateRequestContext> requestContext,
                                           CheckCompletion completion) {
    Shared& shared = *m_shared;
    // Whatever an earlier check left is dropped first, so performUpdate can only act on the
    // outcome of the latest check. Clearing performedPendingUpdate lets a newly found update run
    // after an earlier one was carried out.
    shared.pendingDirectUpdate.reset();
    shared.pendingAppStoreRoute.reset();
    shared.pendingDirectUpdateFailure.reset();
    shared.performedPendingUpdate = false;
    const std::weak_ptr<Shared> weak = m_shared;
    // Early answers are posted too, so the completion does not run inside checkForUpdates itself.
    // The weak_ptr is locked when the posted turn runs, not when it is queued.
    const auto answer = [weak, main = shared.mainExecutor, completion](UtilityUpdateCheckResult result) {
        main->post([weak, completion, result] {
            if (weak.lock() && completion) completion(result);
        });
    };
    const std::string& own = shared.configuration.appIdentity.marketingVersion;
    if (shared.configuration.distribution.mode == DistributionMode::appStore) {
        // Only launch information whose version is not newer ends the check here. With no launch
        // information at all the check goes on to the store route.
        if (doLoadInfo && !isRemoteVersionNewer(doLoadInfo->olVersion, own)) return answer(UtilityUpdateCheckResult::noUpdateAvailable());
        shared.pendingAppStoreRoute = AppStoreUpdateRoute::fromConfiguration(shared.configuration.distribution.appStore);
        if (!shared.pendingAppStoreRoute) return answer(UtilityUpdateCheckResult::appStoreUnavailable("unavailable"));
        return answer(UtilityUpdateCheckResult::updateAvailable(UtilityUpdatePromptInfo{own, "请前往 App Store 更新。", "", false}));
    }
    // The lines below rely on each of these: the launch information is dereferenced for the
    // capture, and calling an empty fetch hook would throw.
    if (!doLoadInfo || !isRemoteVersionNewer(doLoadInfo->olVersion, own) || !shared.hooks.fetchClientUpdateSet) {
        return answer(UtilityUpdateCheckResult::noUpdateAvailable());
    }
    const UtilityUpdateRequestContext context = requestContext.value_or(defaultRequestContext());
    // Set before the runner is called, because a runner may do the work at once. The flag falls
    // again only in the posted turn that handles the result.
    shared.checkInFlight = true;
    // The worker gets copies of the hook, the context and the launch information, so it does not
    // touch Shared while the main executor may be using it.
    shared.environment.backgroundRunner([weak, main = shared.mainExecutor, fetch = shared.hooks.fetchClientUpdateSet,
                                         context, doLoad = *doLoadInfo, completion] {
        std::optional<ClientUpdateInfo> info;
        std::string failure;
        // An exception that left a thread's function would end the process, so it is turned into
        // text here and becomes a failed result on the main executor.
        try {
            info = fetch(context);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        main->post([weak, info, failure, doLoad, completion] {
            const auto self = weak.lock();
            if (!self) return;
            self->checkInFlight = false;
            UtilityUpdateCheckResult result = UtilityUpdateCheckResult::noUpdateAvailable();
            if (!info) {
                result = UtilityUpdateCheckResult::failed(failure);
            } else if (info->isHighest != "1") {
                try {
                    // makeDirectUpdateState can throw. The assignment then does not happen,
                    // pendingDirectUpdate stays empty, and the check answers with the exception's
                    // text.
                    self->pendingDirectUpdate = makeDirectUpdateState(*info, doLoad, self->configuration.appIdentity,
                                                                      std::nullopt, std::nullopt);
                    result = UtilityUpdateCheckResult::updateAvailable(self->pendingDirectUpdate->prompt);
                } catch (const std::exception& error) {
                    result = UtilityUpdateCheckResult::failed(error.what());
                }
            }
            if (completion) completion(result);
        });
    });
}

// Works only from what the last check left pending; the launch information and request context are
// ignored. When there is nothing to perform, the completion is still posted.
void UtilityUpdateService::performUpdate(std::optional<DoLoadInfoData>, std::optional<UtilityUpdateRequestContext>,
                                         DirectUpdateStateHandler directUpdateStateHandler, std::function<void()> completion) {
    Shared& shared = *m_shared;
    const std::weak_ptr<Shared> weak = m_shared;
    const auto done = [weak, main = shared.mainExecutor, completion] {
        main->post([weak, completion] {
            if (weak.lock() && completion) completion();
        });
    };
    if (shared.configuration.distribution.mode == DistributionMode::appStore) {
        if (!shared.pendingAppStoreRoute || shared.performedPendingUpdate || !shared.hooks.appStoreRouteOpener) return done();
        shared.hooks.appStoreRouteOpener(*shared.pendingAppStoreRoute, [weak, completion] {
            const auto self = weak.lock();
            if (!self) return;
            // Marked only when the opener calls back, so a route whose opening never reports back
            // can be tried again.
            self->performedPendingUpdate = true;
            if (completion) completion();
        });
        return;
    }
    const auto relay = shared.hooks.directUpdateEventRelay;
    // Installed before the hand-off starts, so that states published during it reach the caller.
    // It is taken off again if nothing is handed off.
    if (relay) relay->stateHandler = directUpdateStateHandler;
    if (!shared.pendingDirectUpdate || shared.performedPendingUpdate || !shared.hooks.appcastHandoff) {
        if (relay) relay->stateHandler = nullptr;
        return done();
    }
    shared.hooks.appcastHandoff(*shared.pendingDirectUpdate, [weak, relay, completion](std::exception_ptr error) {
        const auto self = weak.lock();
        if (!self) return;
        // Either outcome blocks a repeat without a new check: an error empties the pending update,
        // while success keeps it but marks it performed.
        if (error) self->pendingDirectUpdate.reset();
        self->performedPendingUpdate = !error;
        if (relay) relay->stateHandler = nullptr;
        if (completion) completion();
    });
}

// The store edition and a service without a cancel hook answer inactive; otherwise the hook's own
// disposition is passed on.
UtilityDirectUpdateCancellationDisposition UtilityUpdateService::cancelActiveDirectUpdate() {
    if (m_shared->configuration.distribution.mode == DistributionMode::appStore || !m_shared->hooks.cancelDirectUpdate) {
        return UtilityDirectUpdateCancellationDisposition::inactive;
    }
    return m_shared->hooks.cancelDirectUpdate();
}

// The reference points into the shared state, so it ends with the service and its content changes
// with the next check or a failed hand-off.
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
bool UtilityUpdateService::isCheckInFlight() const { return m_shared->checkInFlight; }

UtilityUpdateRequestContext UtilityUpdateService::defaultRequestContext() {
    return UtilityUpdateRequestContext{std::string(currentSystemCode), "", "", "", ""};
}

// A successful response without a payload throws as well. The background fetch in checkForUpdates
// catches the exception and reports its message as a failed check.
ClientUpdateInfo UtilityUpdateService::clientUpdateInfo(const APIResponse<ClientUpdateInfo>& response) {
    if (response.isSuccess() && response.payload()) return *response.payload();
    throw std::runtime_error(response.errorMessage());
}

// Wraps a fetch of the whole response into one that yields the bare update set or throws, which is
// the form checkForUpdates expects of its hook.
UtilityUpdateService::ClientUpdateSetFetch UtilityUpdateService::fetchingClientUpdateSet(
    ClientUpdateSetEnvelopeFetch envelopeFetch) {
    return [envelopeFetch = std::move(envelopeFetch)](const UtilityUpdateRequestContext& context) {
        return clientUpdateInfo(envelopeFetch(context));
    };
}

std::optional<std::int64_t> UtilityUpdateService::remoteContentLength(HTTPTransport&, const UtilityURL&) {
    return std::nullopt;
}

std::string UtilityUpdateService::errorDescription(std::exception_ptr) { return "error"; }

} // namespace Utility
