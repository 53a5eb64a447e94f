/*
 * Turns the answers of two update channels into one kind of result. A FrozenUpdateRoute holds one
 * of two adapters, and its check() dispatches to that adapter, which asks its shared router or
 * checker and translates the answer into an UpdateCheckResult. A null port, or an exception from
 * the direct checker, comes back as a failed result. failClosedUpdateRoute() joins the placeholder
 * ports to these same adapters, so the usual path runs but offers no update.
 */
#include "Infrastructure/Update/UpdateCoordinator.h"

#include "Packages/Support/JSONErrors.h"

namespace LQBatchRename {

using BatchRenameCore::DecodingError;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

AppStoreListing AppStoreListing::make(std::string identifier) {
    if (isBlankUpdateConfigurationText(identifier))
        throw UpdateConfigurationError(UpdateConfigurationError::Case::missingListingIdentifier);
    return AppStoreListing{std::move(identifier)};
}

JSONValue encodeAppStoreListing(const AppStoreListing& listing) {
    return JSONValue(JSONObject{{"identifier", JSONValue(listing.identifier)}});
}

// Three faults give three errors: {} is keyNotFound, {"identifier": null} is valueNotFound and
// {"identifier": 5} is typeMismatch. The null test must precede the text test, or null would be
// reported as a wrong type.
AppStoreListing decodeAppStoreListing(const JSONValue& json) {
    const JSONObject* object = json.ifObject();
    if (!object) throw DecodingError(DecodingError::Case::typeMismatch, "", "a store listing is an object");
    const auto it = object->find("identifier");
    if (it == object->end()) throw DecodingError(DecodingError::Case::keyNotFound, "identifier");
    if (it->second.isNull()) throw DecodingError(DecodingError::Case::valueNotFound, "identifier");
    const std::string* text = it->second.ifString();
    if (!text) throw DecodingError(DecodingError::Case::typeMismatch, "identifier", "expected text");
    return AppStoreListing{*text};
}

// Needs no try block because canRouteToListing() is itself noexcept. A null router gives the same
// answer as a refusal.
UpdateCheckResult AppStoreUpdateAdapter::checkForUpdates() const noexcept {
    if (m_router && m_router->canRouteToListing(m_listing)) return UpdateCheckResult::externalRouteAvailable();
    return UpdateCheckResult::failed(UpdateFailure::unavailable());
}

UpdateCheckResult DMGUpdateAdapter::checkForUpdates() const noexcept {
    try {
        if (!m_checker) return UpdateCheckResult::failed(UpdateFailure::adapterFailure());
        const DirectUpdateCheckResponse response = m_checker->check(m_trust);
        switch (response.kind()) {
        // The dereference relies on the response's factories: available() stores a version and
        // rejected() stores a failure. Copying the version may allocate, so it stays inside the
        // try block.
        case DirectUpdateCheckResponse::Case::available: return UpdateCheckResult::available(*response.version());
        case DirectUpdateCheckResponse::Case::rejected: return UpdateCheckResult::failed(*response.failure());
        case DirectUpdateCheckResponse::Case::upToDate: return UpdateCheckResult::upToDate();
        }
        // Reached only if kind() holds none of the three named cases.
        return UpdateCheckResult::failed(UpdateFailure::adapterFailure());
    } catch (const UpdateFailure& failure) {
        return UpdateCheckResult::failed(failure);
    } catch (...) {
        // Whatever else went wrong, its detail stays here.
        return UpdateCheckResult::failed(UpdateFailure::adapterFailure());
    }
}

UpdateDistributionChannel FrozenUpdateRoute::channel() const {
    return std::holds_alternative<AppStoreUpdateAdapter>(m_adapter) ? UpdateDistributionChannel::macAppStore
                                                                    : UpdateDistributionChannel::directDistributionDMG;
}

UpdateCheckResult FrozenUpdateRoute::check() const noexcept {
    return std::visit([](const auto& adapter) { return adapter.checkForUpdates(); }, m_adapter);
}

DirectUpdateCheckResponse FailClosedDirectUpdateCheckerV1::check(const UpdateTrustReference&) const {
    return DirectUpdateCheckResponse::rejected(UpdateFailure::invalidConfiguration());
}

bool FailClosedAppStoreUpdateRouterV1::canRouteToListing(const AppStoreListing&) const noexcept {
    return false;
}

FrozenUpdateRoute failClosedUpdateRoute(UpdateDistributionChannel channel) {
    // The placeholder texts must not be blank, since both make() functions throw on blank input.
    if (channel == UpdateDistributionChannel::macAppStore) {
        return FrozenUpdateRoute::appStore(AppStoreUpdateAdapter(
            AppStoreListing::make("configuration-required"), std::make_shared<FailClosedAppStoreUpdateRouterV1>()));
    }
    return FrozenUpdateRoute::directDistribution(
        DMGUpdateAdapter(UpdateTrustReference::make("configuration-required", "configuration-required"),
                         std::make_shared<FailClosedDirectUpdateCheckerV1>()));
}

} // namespace LQBatchRename
