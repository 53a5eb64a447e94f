/*
 * Turns one feed item into a published local feed and, on request, into a run of the update
 * engine. The item is validated and written, and the address it is served under is checked and
 * kept in localAppcastURL, which the updater later reads through feedURLString. A trigger then
 * prepares the driver, starts the updater if it has not been started, and asks for a check. The
 * engine reports the end through didFinishUpdateCycle, which clears the cycle's state and releases
 * the waiter. Publishing must come before the trigger, or the updater finds no address or an older
 * one.
 */
#include "UtilityPackage/Updater/BriscoUpdateAdapter.h"

#include "UtilityPackage/Utility/Diagnostics/UtilityDebugLogger.h"
#include "UtilityPackage/Updater/BriscoUpdateAdapterError.h"
#include "UtilityPackage/Updater/BriscoUpdateEngineError.h"

#include <algorithm>
#include <utility>

namespace Utility {

namespace {

bool briscoUpdateAdapterIsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string briscoUpdateAdapterTrimmed(std::string_view text) {
    while (!text.empty() && briscoUpdateAdapterIsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && briscoUpdateAdapterIsBlank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Changes ASCII letters only, whatever the locale; other bytes pass through as they are.
std::string uppercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string lowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

} // namespace

// The relay is moved into the driver's callback, which shares ownership of it, so the adapter
// needs no member for it. The key is validated before the writer, waiter and driver members are
// built, since m_publicEDKey is declared ahead of them.
BriscoUpdateAdapter::BriscoUpdateAdapter(const std::optional<std::string>& publicEDKey,
                                         std::shared_ptr<LocalAppcastWriting> appcastWriter,
                                         std::shared_ptr<UtilityDirectUpdateEventRelay> eventRelay,
                                         LQBatchRename::MainExecutor& mainExecutor, BriscoUpdaterFactory updaterFactory)
    : m_publicEDKey(validatedPublicEDKey(publicEDKey)),
      m_appcastWriter(std::move(appcastWriter)),
      m_mainExecutor(mainExecutor),
      m_updateCycleWaiter(mainExecutor),
      m_userDriver([relay = std::move(eventRelay)](const UtilityUpdateProcessState& state) {
          if (relay) relay->publish(state);
      }),
      m_updaterFactory(std::move(updaterFactory)) {}

BriscoUpdateAdapter::BriscoUpdateAdapter(const BriscoDirectConfiguration& configuration,
                                         std::shared_ptr<LocalAppcastWriting> appcastWriter,
                                         std::shared_ptr<UtilityDirectUpdateEventRelay> eventRelay,
                                         LQBatchRename::MainExecutor& mainExecutor, BriscoUpdaterFactory updaterFactory)
    : BriscoUpdateAdapter(configuration.publicEDKey, std::move(appcastWriter), std::move(eventRelay), mainExecutor,
                          std::move(updaterFactory)) {}

BriscoUpdateAdapter::~BriscoUpdateAdapter() {
    // The updater calls back the driver and this delegate: it goes before either.
    m_updater.reset();
}

// The order decides which error a text matching several checks gets: "YOUR_PRIVATE_KEY" holds both
// a placeholder and a private-key marker and is reported as a placeholder.
std::string BriscoUpdateAdapter::validatedPublicEDKey(const std::optional<std::string>& key) {
    if (!key) throw BriscoUpdateAdapterError::missingBriscoPublicKey();
    std::string text = briscoUpdateAdapterTrimmed(*key);
    if (text.empty()) throw BriscoUpdateAdapterError::missingBriscoPublicKey();
    if (containsUnresolvedPlaceholder(text)) throw BriscoUpdateAdapterError::unresolvedPlaceholderPublicKey();
    if (containsPrivateSigningKeyMaterial(text)) throw BriscoUpdateAdapterError::privateSigningKeyMaterialRejected();
    return text;
}

bool BriscoUpdateAdapter::containsUnresolvedPlaceholder(std::string_view text) {
    const std::string upper = uppercased(text);
    if (contains(text, "$(")) return true; // an unexpanded build-setting reference
    // The property name is mixed case, so it is raised to upper case to match the raised text. A
    // key field still holding "BriscoPublicEDKey" is thus seen as unfilled.
    if (contains(upper, uppercased(kBriscoPublicEDKeyPropertyName))) return true;
    if (contains(upper, "BRISCO_PUBLIC_ED_KEY")) return true;
    for (std::string_view marker : {"REPLACE", "PLACEHOLDER", "YOUR_"})
        if (contains(upper, marker)) return true;
    return text.starts_with("<") && text.ends_with(">");
}

bool BriscoUpdateAdapter::containsPrivateSigningKeyMaterial(std::string_view text) {
    const std::string upper = uppercased(text);
    // Markers must be written in upper case because they are sought in the raised text. The dotted
    // ones catch file names: "key.p8" becomes "KEY.P8" and matches ".P8".
    for (std::string_view marker : {"PRIVATE_KEY", "BRISCO_PRIVATE_KEY", "PRIVATE SIGNING KEY", "BRISCO PRIVATE",
                                    "BEGIN PRIVATE KEY", "BEGIN OPENSSH PRIVATE KEY", ".P8", ".P12", ".CER"})
        if (contains(upper, marker)) return true;
    return false;
}

void BriscoUpdateAdapter::validateHTTPURL(std::string_view url, std::string_view field) {
    const std::optional<std::string> scheme = urlScheme(url);
    const std::optional<std::string> lowered = scheme ? std::optional<std::string>(lowercased(*scheme)) : std::nullopt;
    // An empty optional equals neither string, so a text without a scheme goes on to the throw.
    // "HTTPS" passes because it was lowered first.
    if (lowered == "http" || lowered == "https") return;
    throw BriscoUpdateAdapterError::unsupportedURLScheme(std::string(field), lowered);
}

// Each step may throw, and localAppcastURL is assigned last, so a failure leaves the previous
// address in place. A feed file may already have been written by then, as the address is asked for
// and checked after writing.
void BriscoUpdateAdapter::publishLocalAppcast(const BriscoAppcastItem& item, const std::string& appcastDirectoryURL,
                                              const AppcastURLProvider& appcastURLProvider) {
    BriscoUpdateMetadataValidator::validate(item);
    const std::string feedFileURL = m_appcastWriter->writeAppcast(item, appcastDirectoryURL);
    const std::string address = appcastURLProvider(feedFileURL);
    validateHTTPURL(address, "appcastFeedURL");
    localAppcastURL = address;
}

UtilityUpdateCheckResult BriscoUpdateAdapter::checkForUpdates(const BriscoAppcastItem& item,
                                                              const std::string& appcastDirectoryURL,
                                                              const AppcastURLProvider& appcastURLProvider) {
    publishLocalAppcast(item, appcastDirectoryURL, appcastURLProvider);
    return UtilityUpdateCheckResult::updateAvailable(std::nullopt);
}

void BriscoUpdateAdapter::performUpdate(const BriscoAppcastItem& item, const std::string& appcastDirectoryURL,
                                        const AppcastURLProvider& appcastURLProvider) {
    // Errors from publishing, from making the updater or from its start reach the caller directly.
    // The waiter is not involved in starting this cycle, though didFinishUpdateCycle still calls
    // its finish.
    publishLocalAppcast(item, appcastDirectoryURL, appcastURLProvider);
    triggerBriscoUpdate();
}

void BriscoUpdateAdapter::performUpdateAndWaitForCycle(const BriscoAppcastItem& item,
                                                       const std::string& appcastDirectoryURL,
                                                       const AppcastURLProvider& appcastURLProvider,
                                                       Completion completion) {
    try {
        publishLocalAppcast(item, appcastDirectoryURL, appcastURLProvider);
    } catch (...) {
        // Posted, so the completion never runs inside this call.
        if (completion)
            m_mainExecutor.post([completion = std::move(completion), error = std::current_exception()] { completion(error); });
        return;
    }
    // The feed is published before the waiter receives the trigger, so the updater can read the
    // new address as soon as it runs. The lambda holds a bare this and relies on the adapter still
    // existing when it is called.
    m_updateCycleWaiter.waitForCycle([this] { triggerBriscoUpdate(); }, std::move(completion));
}

// Leaves localAppcastURL alone, so the updater is not pointed at the feed written here.
std::string BriscoUpdateAdapter::prepareLocalAppcast(const BriscoAppcastItem& item, const std::string& appcastDirectoryURL) {
    BriscoUpdateMetadataValidator::validate(item);
    return m_appcastWriter->writeAppcast(item, appcastDirectoryURL);
}

UtilityDirectUpdateCancellationDisposition BriscoUpdateAdapter::requestCancellation() {
    return m_userDriver.requestCancellation();
}

// An empty factory and one that returns null end in the same engineFailed error. m_updater then
// stays null, so the next call asks the factory again.
BriscoUpdater& BriscoUpdateAdapter::ensureUpdater() {
    if (!m_updater) {
        if (m_updaterFactory) m_updater = m_updaterFactory(m_userDriver, *this, m_publicEDKey);
        if (!m_updater) throw BriscoUpdateEngineError(BriscoUpdateEngineError::Case::engineFailed, "no updater");
    }
    return *m_updater;
}

// The updater is obtained first, so a failure there leaves the driver and hasPreparedUserCycle
// unchanged. If start throws, the cycle stays marked as prepared while m_hasStartedUpdater stays
// false; the next call then retries the start without resetting the driver.
void BriscoUpdateAdapter::triggerBriscoUpdate() {
    BriscoUpdater& updater = ensureUpdater();
    if (!hasPreparedUserCycle) {
        m_userDriver.resetForNewCycle();
        m_userDriver.stage = PackageBriscoUserDriver::Stage::preparing;
        hasPreparedUserCycle = true;
    }
    if (!m_hasStartedUpdater) {
        updater.start();
        m_hasStartedUpdater = true;
    }
    updater.checkForUpdates();
}

std::optional<std::string> BriscoUpdateAdapter::feedURLString(BriscoUpdater&) { return localAppcastURL; }

// The flag and the driver are cleared before the waiter is told, so a cycle begun in response is
// prepared afresh and not wiped by this reset. m_hasStartedUpdater is kept, so later cycles go
// straight to the check.
void BriscoUpdateAdapter::didFinishUpdateCycle(BriscoUpdater&, BriscoUpdateCheck, std::exception_ptr error) {
    hasPreparedUserCycle = false;
    m_userDriver.resetForNewCycle();
    m_updateCycleWaiter.finish(error);
}

} // namespace Utility
