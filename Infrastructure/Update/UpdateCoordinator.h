#pragma once

#include "Infrastructure/Update/UpdateContracts.h"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace LQBatchRename {

// ---- Store channel ----------------------------------------------------------------------------

// The store listing the user is sent to. JSON key "identifier" (required text); decoding does not
// validate.
struct AppStoreListing {
    std::string identifier;

    // Throws UpdateConfigurationError::missingListingIdentifier when the identifier is empty once
    // trimmed of white space and line breaks; stores it untrimmed.
    static AppStoreListing make(std::string identifier);

    friend bool operator==(const AppStoreListing&, const AppStoreListing&) = default;
};

BatchRenameCore::JSONValue encodeAppStoreListing(const AppStoreListing& listing);
AppStoreListing decodeAppStoreListing(const BatchRenameCore::JSONValue& json);

// Port: whether the user can be sent to a store listing. Synchronous, never throws; true only when
// the route to that listing is actually available. May be called from any thread.
class AppStoreUpdateRouting {
public:
    virtual ~AppStoreUpdateRouting() = default;
    virtual bool canRouteToListing(const AppStoreListing& listing) const noexcept = 0;
};

// The store channel: it never learns versions, it only reports whether the listing can be opened.
class AppStoreUpdateAdapter final : public UpdateChecking {
public:
    AppStoreUpdateAdapter(AppStoreListing listing, std::shared_ptr<const AppStoreUpdateRouting> router)
        : m_listing(std::move(listing)), m_router(std::move(router)) {}

    UpdateDistributionChannel channel() const override { return UpdateDistributionChannel::macAppStore; }
    const AppStoreListing& listing() const { return m_listing; }
    // externalRouteAvailable when the router answers true, failed(unavailable) otherwise.
    UpdateCheckResult checkForUpdates() const noexcept override;

private:
    AppStoreListing m_listing;
    std::shared_ptr<const AppStoreUpdateRouting> m_router;
};

// ---- Direct channel ---------------------------------------------------------------------------

// What a direct-update checker answers.
class DirectUpdateCheckResponse {
public:
    enum class Case { available, rejected, upToDate };

    static DirectUpdateCheckResponse available(UpdateVersion version) {
        return DirectUpdateCheckResponse(Case::available, std::move(version));
    }
    static DirectUpdateCheckResponse rejected(UpdateFailure failure) {
        return DirectUpdateCheckResponse(Case::rejected, failure);
    }
    static DirectUpdateCheckResponse upToDate() { return DirectUpdateCheckResponse(Case::upToDate, std::monostate{}); }

    Case kind() const { return m_kind; }
    const UpdateVersion* version() const { return std::get_if<UpdateVersion>(&m_payload); }
    const UpdateFailure* failure() const { return std::get_if<UpdateFailure>(&m_payload); }

    friend bool operator==(const DirectUpdateCheckResponse& a, const DirectUpdateCheckResponse& b) {
        return a.m_kind == b.m_kind && a.m_payload == b.m_payload;
    }

private:
    template <class Payload>
    DirectUpdateCheckResponse(Case kind, Payload payload) : m_kind(kind), m_payload(std::move(payload)) {}

    Case m_kind;
    std::variant<std::monostate, UpdateVersion, UpdateFailure> m_payload;
};

// Port: a direct-update checker. Synchronous; it may throw, and a thrown UpdateFailure is reported
// as that failure. May be called from any thread.
class BriscoUpdateChecking {
public:
    virtual ~BriscoUpdateChecking() = default;
    virtual DirectUpdateCheckResponse check(const UpdateTrustReference& trust) const = 0;
};

// The disk-image channel: hands its trust reference to the checker on every check and translates
// the answer; any error that is not an UpdateFailure becomes failed(adapterFailure).
class DMGUpdateAdapter final : public UpdateChecking {
public:
    DMGUpdateAdapter(UpdateTrustReference trust, std::shared_ptr<const BriscoUpdateChecking> checker)
        : m_trust(std::move(trust)), m_checker(std::move(checker)) {}

    UpdateDistributionChannel channel() const override { return UpdateDistributionChannel::directDistributionDMG; }
    const UpdateTrustReference& trust() const { return m_trust; }
    UpdateCheckResult checkForUpdates() const noexcept override;

private:
    UpdateTrustReference m_trust;
    std::shared_ptr<const BriscoUpdateChecking> m_checker;
};

// ---- Route and coordinator --------------------------------------------------------------------

// The one route updates take, fixed when it is built.
class FrozenUpdateRoute {
public:
    static FrozenUpdateRoute directDistribution(DMGUpdateAdapter adapter) { return FrozenUpdateRoute(std::move(adapter)); }
    static FrozenUpdateRoute appStore(AppStoreUpdateAdapter adapter) { return FrozenUpdateRoute(std::move(adapter)); }

    // From the case alone.
    UpdateDistributionChannel channel() const;
    const DMGUpdateAdapter* directDistributionAdapter() const { return std::get_if<DMGUpdateAdapter>(&m_adapter); }
    const AppStoreUpdateAdapter* appStoreAdapter() const { return std::get_if<AppStoreUpdateAdapter>(&m_adapter); }

private:
    friend class UpdateCoordinator;
    explicit FrozenUpdateRoute(DMGUpdateAdapter adapter) : m_adapter(std::move(adapter)) {}
    explicit FrozenUpdateRoute(AppStoreUpdateAdapter adapter) : m_adapter(std::move(adapter)) {}
    UpdateCheckResult check() const noexcept;

    std::variant<DMGUpdateAdapter, AppStoreUpdateAdapter> m_adapter;
};

// A core operation's value with the update check that ran after it.
template <class Value>
struct CoreOperationWithUpdateResult {
    Value value;
    UpdateCheckResult update;
};

// Tells whether an update exists and how to obtain it, through its frozen route. An immutable
// value: copies share the route's ports, which are safe to call from any thread.
class UpdateCoordinator {
public:
    explicit UpdateCoordinator(FrozenUpdateRoute route) : m_route(std::move(route)) {}

    const FrozenUpdateRoute& route() const { return m_route; }
    // The route's check, unchanged; synchronous, on the caller's thread, never throws.
    UpdateCheckResult checkForUpdates() const noexcept { return m_route.check(); }

    // Runs `operation` first; what it throws propagates and no check takes place. Otherwise checks
    // for updates and returns the value beside the check's result: a check never changes the value.
    template <class Operation>
    auto performCoreOperation(Operation&& operation) const
        -> CoreOperationWithUpdateResult<std::invoke_result_t<Operation&>> {
        auto value = operation();
        return {std::move(value), checkForUpdates()};
    }

private:
    FrozenUpdateRoute m_route;
};

// ---- Fail-closed placeholders -----------------------------------------------------------------

// The direct checker used until a real one is configured: ignores the trust reference and answers
// rejected(invalidConfiguration) without throwing.
class FailClosedDirectUpdateCheckerV1 final : public BriscoUpdateChecking {
public:
    DirectUpdateCheckResponse check(const UpdateTrustReference& trust) const override;
};

// The store router used until a real one is configured: answers false for every listing and opens
// nothing.
class FailClosedAppStoreUpdateRouterV1 final : public AppStoreUpdateRouting {
public:
    bool canRouteToListing(const AppStoreListing& listing) const noexcept override;
};

// The application's route before any real checker exists: for macAppStore the store adapter over
// the listing "configuration-required" and the fail-closed router (every check failed(unavailable));
// for any other channel the disk-image adapter over the trust reference "configuration-required" /
// "configuration-required" and the fail-closed checker (every check failed(invalidConfiguration)).
FrozenUpdateRoute failClosedUpdateRoute(UpdateDistributionChannel channel);

} // namespace LQBatchRename
