#pragma once

#include "Infrastructure/Scheduling/MainExecutor.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateCheckResult.h"
#include "UtilityPackage/Utility/Update/UtilityDirectUpdateCancellationDisposition.h"
#include "UtilityPackage/Utility/Update/UtilityDirectUpdateEventRelay.h"
#include "UtilityPackage/Updater/BriscoUpdateCycleWaiter.h"
#include "UtilityPackage/Updater/BriscoUpdateFramework.h"
#include "UtilityPackage/Updater/BriscoAppcastItem.h"
#include "UtilityPackage/Updater/LocalAppcastWriting.h"
#include "UtilityPackage/Updater/PackageBriscoUserDriver.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Utility {

// The shell's one contact with the update engine: owns the engine's updater (made on first use
// through the factory), answers the engine's delegate questions, validates the configured public
// key, publishes the one-item feed through its writer under an address its caller supplies, and
// runs one update cycle at a time. Main thread only.
//
// Failures are BriscoUpdateAdapterError (key checks, feed checks, overlapping cycles); the
// updater's own start error is passed on unchanged.
class BriscoUpdateAdapter final : public BriscoUpdaterDelegate {
public:
    // Maps the written feed file (its file URL text) to the address under which it is served; may throw.
    using AppcastURLProvider = std::function<std::string(const std::string& feedFileURL)>;
    using Completion = BriscoUpdateCycleWaiter::Completion;

    // Validates the key first (validatedPublicEDKey) and throws its error, storing nothing. The
    // driver publishes its states through `eventRelay` when one is given and nowhere otherwise.
    // `updaterFactory` makes the engine's updater at the first cycle, with the validated key. The
    // executor must outlive the adapter.
    BriscoUpdateAdapter(const std::optional<std::string>& publicEDKey, std::shared_ptr<LocalAppcastWriting> appcastWriter,
                        std::shared_ptr<UtilityDirectUpdateEventRelay> eventRelay,
                        LQBatchRename::MainExecutor& mainExecutor, BriscoUpdaterFactory updaterFactory);
    // The same with the configuration's publicEDKey.
    BriscoUpdateAdapter(const BriscoDirectConfiguration& configuration, std::shared_ptr<LocalAppcastWriting> appcastWriter,
                        std::shared_ptr<UtilityDirectUpdateEventRelay> eventRelay,
                        LQBatchRename::MainExecutor& mainExecutor, BriscoUpdaterFactory updaterFactory);
    ~BriscoUpdateAdapter() override;
    BriscoUpdateAdapter(const BriscoUpdateAdapter&) = delete;
    BriscoUpdateAdapter& operator=(const BriscoUpdateAdapter&) = delete;

    // Publishes the feed and answers updateAvailable without prompt contents.
    UtilityUpdateCheckResult checkForUpdates(const BriscoAppcastItem& item, const std::string& appcastDirectoryURL,
                                             const AppcastURLProvider& appcastURLProvider);
    // Publishes the feed and starts a cycle without waiting for it.
    void performUpdate(const BriscoAppcastItem& item, const std::string& appcastDirectoryURL,
                       const AppcastURLProvider& appcastURLProvider);
    // Publishes the feed, starts a cycle and completes (on the main executor) when the cycle has
    // ended: with the feed's error, the updater's start error, updateCycleAlreadyInProgress, the
    // cycle's error, or null.
    void performUpdateAndWaitForCycle(const BriscoAppcastItem& item, const std::string& appcastDirectoryURL,
                                      const AppcastURLProvider& appcastURLProvider, Completion completion);
    // Validates the item and writes the feed into the folder (a file URL text); the file URL text
    // of the feed written.
    std::string prepareLocalAppcast(const BriscoAppcastItem& item, const std::string& appcastDirectoryURL);
    // Forwards to the user driver.
    UtilityDirectUpdateCancellationDisposition requestCancellation();

    // Starts one cycle: the updater made on first use; the driver reset and set to `preparing`
    // unless a cycle has been prepared already; the updater started once per adapter (a failed
    // start is thrown and tried again next time); then one check on the user's behalf.
    void triggerBriscoUpdate();

    // The loopback address of the feed the engine reads; none until a feed is registered.
    std::optional<std::string> localAppcastURL;
    const std::string& publicEDKey() const { return m_publicEDKey; }
    const std::shared_ptr<LocalAppcastWriting>& appcastWriter() const { return m_appcastWriter; }
    BriscoUpdateCycleWaiter& updateCycleWaiter() { return m_updateCycleWaiter; }
    PackageBriscoUserDriver& userDriver() { return m_userDriver; }
    bool hasStartedUpdater() const { return m_hasStartedUpdater; }
    // True from the preparation of a cycle until its end; whoever prepares the driver sets it.
    bool hasPreparedUserCycle = false;

    // BriscoUpdaterDelegate: the absolute text of localAppcastURL; and at a cycle's end,
    // hasPreparedUserCycle false, the driver reset, then the waiter finished with the error.
    std::optional<std::string> feedURLString(BriscoUpdater& updater) override;
    void didFinishUpdateCycle(BriscoUpdater& updater, BriscoUpdateCheck check, std::exception_ptr error) override;

    // No key, or blank: missingBriscoPublicKey; an unresolved placeholder:
    // unresolvedPlaceholderPublicKey; private key material: privateSigningKeyMaterialRejected
    // (in this order). Otherwise the key trimmed of white space and line breaks, not decoded.
    static std::string validatedPublicEDKey(const std::optional<std::string>& key);
    static bool containsPrivateSigningKeyMaterial(std::string_view text);
    // The URL's scheme, lower-cased, must be http or https; otherwise unsupportedURLScheme with
    // `field` and the lower-cased scheme (none when the text has no scheme).
    static void validateHTTPURL(std::string_view url, std::string_view field);

private:
    static bool containsUnresolvedPlaceholder(std::string_view text);
    // Validates the item, writes the feed, asks the provider for its address, checks it and stores it.
    void publishLocalAppcast(const BriscoAppcastItem& item, const std::string& appcastDirectoryURL,
                             const AppcastURLProvider& appcastURLProvider);
    BriscoUpdater& ensureUpdater();

    std::string m_publicEDKey;
    std::shared_ptr<LocalAppcastWriting> m_appcastWriter;
    LQBatchRename::MainExecutor& m_mainExecutor;
    BriscoUpdateCycleWaiter m_updateCycleWaiter;
    PackageBriscoUserDriver m_userDriver;
    BriscoUpdaterFactory m_updaterFactory;
    bool m_hasStartedUpdater = false;
    // Last, so the updater goes first: it calls back the driver and this delegate.
    std::unique_ptr<BriscoUpdater> m_updater;
};

} // namespace Utility
