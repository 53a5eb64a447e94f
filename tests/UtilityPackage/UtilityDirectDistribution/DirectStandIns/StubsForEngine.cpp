// Stand-ins for the update engine's adapter, user driver, cycle waiter, errors and signature check,
// as their headers describe them, until the engine's sources are merged (then this file goes).

#include "UtilityPackage/Utility/Network/HTTPTransportError.h"
#include "UtilityPackage/UtilityDirectDistribution/BriscoPackageSignature.h"
#include "UtilityPackage/UtilityDirectDistribution/BriscoUpdateAdapter.h"
#include "UtilityPackage/UtilityDirectDistribution/BriscoUpdateAdapterError.h"
#include "UtilityPackage/UtilityDirectDistribution/BriscoUpdateDownloading.h"
#include "UtilityPackage/UtilityDirectDistribution/BriscoUpdateEngine.h"
#include "UtilityPackage/UtilityDirectDistribution/BriscoUpdateEngineError.h"
#include "UtilityPackage/UtilityDirectDistribution/UpdatePackageInstalling.h"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Utility {

// Drives one update cycle from trigger to completion. BriscoUpdateAdapter creates its updater on
// first use, handing it the user driver and itself as delegate, and asks it to check for updates.
// The driver holds the stage, which decides what a cancel request can still do, and publishes
// state changes to the event relay. When the updater reports the end of the cycle, the adapter
// resets the driver and lets the waiter post the stored completion to the main executor. The free
// functions turn exceptions into messages, recognise cancellation and check a package's Ed25519
// signature.
std::string briscoLocalizedDescription(std::exception_ptr error) {
    if (!error) return "Unknown error.";
    try {
        std::rethrow_exception(error);
    } catch (const BriscoUpdateAdapterError& e) {
        return e.errorDescription();
    } catch (const BriscoUpdateEngineError& e) {
        return std::string(e.errorDescription());
    } catch (const UpdatePackageInstallError& e) {
        return std::string(e.errorDescription());
    } catch (const HTTPTransportError& e) {
        return std::string(e.errorDescription());
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error.";
    }
}

// Only the engine's cancelled case counts. A null pointer and every other exception type fall
// through to false.
bool isBriscoCancellation(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const BriscoUpdateEngineError& e) {
        return e.kind == BriscoUpdateEngineError::Case::cancelled;
    } catch (...) {
    }
    return false;
}

const char* BriscoUpdateEngineError::what() const noexcept { return "BriscoUpdateEngineError"; }

// Returns views of string literals, so the text stays valid after the error object is gone.
std::string_view BriscoUpdateEngineError::errorDescription() const noexcept {
    switch (kind) {
    case Case::invalidSignature: return "The update package signature is invalid.";
    case Case::cancelled: return "The update was cancelled.";
    case Case::engineFailed: return "The update engine failed.";
    default: return "The update engine failed.";
    }
}

namespace {
// Decodes padded base64. Empty text or a length that is not a multiple of four gives nullopt.
std::optional<std::vector<unsigned char>> decode(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::vector<unsigned char> bytes(text.size() / 4 * 3);
    const int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes, so they are cut off here. A 32-byte key has 44
    // characters ending in "=": 33 decoded bytes less 1. A 64-byte signature has 88 ending in
    // "==": 66 less 2. The "==" test comes first because such text also ends with "=".
    bytes.resize(static_cast<std::size_t>(length) - (text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0));
    return bytes;
}
} // namespace

// Every failure, from an unreadable file to a malformed key, gives false and not an exception of
// its own, so the caller cannot tell the causes apart.
bool verifyBriscoPackageSignature(const std::filesystem::path& packageFile, std::string_view signature,
                                  std::string_view publicEDKey, std::uintmax_t maxBytes) {
    const auto key = decode(publicEDKey);
    const auto signatureBytes = decode(signature);
    std::ifstream input(packageFile, std::ios::binary);
    // Ed25519 has fixed sizes, 32 bytes for a raw public key and 64 for a signature; other lengths
    // are refused before OpenSSL is called.
    if (!key || key->size() != 32 || !signatureBytes || signatureBytes->size() != 64 || !input) return false;
    const std::string bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    // The limit is inclusive: a file of exactly maxBytes is still checked.
    if (bytes.size() > maxBytes) return false;
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size());
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // The digest argument stays null because Ed25519 hashes internally, and OpenSSL supports it
    // only through the one-shot EVP_DigestVerify, which is why the whole file is in memory. The &&
    // chain stops at the first failed allocation or call.
    const bool ok = pkey && context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, pkey) == 1 &&
                    EVP_DigestVerify(context, signatureBytes->data(), signatureBytes->size(),
                                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
    // Both free functions accept null, so this also cleans up after a partial failure.
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(pkey);
    return ok;
}

BriscoUpdateCycleWaiter::BriscoUpdateCycleWaiter(LQBatchRename::MainExecutor& mainExecutor) : m_mainExecutor(mainExecutor) {}

// Holds one completion at a time; a non-empty m_continuation means a cycle is running. Completions
// are posted to the main executor and not called from here, so a caller never sees its own run
// inside this call unless the executor itself runs posted work at once.
void BriscoUpdateCycleWaiter::waitForCycle(std::function<void()> start, Completion completion) {
    const auto post = [this](Completion done, std::exception_ptr error) {
        if (done) m_mainExecutor.post([done = std::move(done), error] { done(error); });
    };
    if (m_continuation) {
        // The second caller gets the error through its own completion; the running cycle and its
        // stored completion are untouched, and start is not called.
        post(std::move(completion), std::make_exception_ptr(BriscoUpdateAdapterError::updateCycleAlreadyInProgress()));
        return;
    }
    // An empty completion is replaced by one that does nothing, because an empty m_continuation
    // would look like no cycle at all.
    m_continuation = completion ? std::move(completion) : Completion([](std::exception_ptr) {});
    try {
        if (start) start();
    } catch (...) {
        // start may have called finish() before throwing. The completion is then already taken,
        // and this test keeps it from being posted twice.
        if (m_continuation) post(std::exchange(m_continuation, nullptr), std::current_exception());
    }
}

void BriscoUpdateCycleWaiter::finish(std::exception_ptr error) {
    if (!m_continuation) return;
    // The exchange empties the slot before the completion can run, so the completion may itself
    // start the next cycle. A repeated finish() finds the slot empty and does nothing.
    m_mainExecutor.post([done = std::exchange(m_continuation, nullptr), error] { done(error); });
}

PackageBriscoUserDriver::PackageBriscoUserDriver(StateDidChange stateDidChange)
    : m_stateDidChange(std::move(stateDidChange)) {}

// Stores the state before notifying, so a listener that looks at the driver finds the new state.
void PackageBriscoUserDriver::publish(const UtilityUpdateProcessState& state) {
    m_currentState = state;
    if (m_stateDidChange) m_stateDidChange(state);
}

// The stage decides the answer: nothing to cancel when idle, an immediate stop while checking or
// downloading, a recorded request in the later stages, and a refusal once installing has begun.
UtilityDirectUpdateCancellationDisposition PackageBriscoUserDriver::requestCancellation() {
    switch (stage) {
    case Stage::idle: return UtilityDirectUpdateCancellationDisposition::inactive;
    case Stage::checking:
    case Stage::downloading: {
        m_cancellationRequested = true;
        publish(UtilityUpdateProcessState::cancelling());
        // Taken out of the member before the call, so it runs at most once even if it re-enters
        // the driver or the user cancels again.
        if (auto cancellation = std::exchange(m_stageCancellation, nullptr)) cancellation();
        return UtilityDirectUpdateCancellationDisposition::requested;
    }
    case Stage::preparing:
    case Stage::extracting:
    case Stage::readyToInstall:
        // No callback is invoked in these stages; the request is only flagged and shown as
        // cancelling.
        m_cancellationRequested = true;
        publish(UtilityUpdateProcessState::cancelling());
        return UtilityDirectUpdateCancellationDisposition::deferred;
    case Stage::installing: return UtilityDirectUpdateCancellationDisposition::installationCommitted;
    }
    return UtilityDirectUpdateCancellationDisposition::inactive;
}

// Clears the state without publishing, so listeners are not told about the reset.
void PackageBriscoUserDriver::resetForNewCycle() {
    stage = Stage::idle;
    m_cancellationRequested = false;
    m_stageCancellation = nullptr;
    m_expectedContentLength = 0;
    m_receivedContentLength = 0;
    m_currentState.reset();
    m_hasRetriedTermination = false;
}

// The reply and acknowledgement functions passed to these show methods are dropped uncalled; of
// this group only dismissUpdateInstallation() changes the driver.
void PackageBriscoUserDriver::showUpdatePermissionRequest(std::function<void(BriscoUpdatePermissionResponse)>) {}
void PackageBriscoUserDriver::showUserInitiatedUpdateCheck(std::function<void()>) {}
void PackageBriscoUserDriver::showUpdateFound(const BriscoFeedItem&, std::function<void(BriscoUserUpdateChoice)>) {}
void PackageBriscoUserDriver::showUpdateReleaseNotes(const std::string&) {}
void PackageBriscoUserDriver::showUpdateReleaseNotesFailedToDownload(std::exception_ptr) {}
void PackageBriscoUserDriver::showUpdateNotFound(std::exception_ptr, std::function<void()>) {}
void PackageBriscoUserDriver::showUpdaterError(std::exception_ptr, std::function<void()>) {}
void PackageBriscoUserDriver::showDownloadInitiated(std::function<void()>) {}
void PackageBriscoUserDriver::showDownloadDidReceiveExpectedContentLength(std::uint64_t) {}
void PackageBriscoUserDriver::showDownloadDidReceiveData(std::uint64_t) {}
void PackageBriscoUserDriver::showDownloadDidStartExtractingUpdate() {}
void PackageBriscoUserDriver::showExtractionReceivedProgress(double) {}
void PackageBriscoUserDriver::showReadyToInstallAndRelaunch(std::function<void(BriscoUserUpdateChoice)>) {}
void PackageBriscoUserDriver::showInstallingUpdate(bool, std::function<void()>) {}
void PackageBriscoUserDriver::showUpdateInstalledAndRelaunched(bool, std::function<void()>) {}
void PackageBriscoUserDriver::showUpdateInFocus() {}
void PackageBriscoUserDriver::dismissUpdateInstallation() { resetForNewCycle(); }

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

// The updater was given references to m_userDriver and to this adapter, so it is destroyed here
// while all members are still alive.
BriscoUpdateAdapter::~BriscoUpdateAdapter() { m_updater.reset(); }

std::string BriscoUpdateAdapter::validatedPublicEDKey(const std::optional<std::string>& key) {
    if (!key) throw BriscoUpdateAdapterError::missingBriscoPublicKey();
    const auto first = key->find_first_not_of(" \t\r\n");
    if (first == std::string::npos) throw BriscoUpdateAdapterError::missingBriscoPublicKey();
    // Trims both ends: for "  abc\n" first is 2 and the last kept index is 4, giving 3 characters.
    // Whether the key is valid base64 is not checked here.
    return key->substr(first, key->find_last_not_of(" \t\r\n") - first + 1);
}

void BriscoUpdateAdapter::validateHTTPURL(std::string_view url, std::string_view field) {
    std::optional<std::string> scheme = urlScheme(url);
    if (scheme)
        for (char& c : *scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // An empty optional equals neither literal, so a URL without a scheme also reaches the throw,
    // and its description shows "(nil)".
    if (scheme == "http" || scheme == "https") return;
    throw BriscoUpdateAdapterError::unsupportedURLScheme(std::string(field), scheme);
}

UtilityDirectUpdateCancellationDisposition BriscoUpdateAdapter::requestCancellation() {
    return m_userDriver.requestCancellation();
}

// Creates the updater once and keeps it for later cycles. A missing factory and a factory that
// returns null end in the same engineFailed error.
BriscoUpdater& BriscoUpdateAdapter::ensureUpdater() {
    if (!m_updater && m_updaterFactory) m_updater = m_updaterFactory(m_userDriver, *this, m_publicEDKey);
    if (!m_updater) throw BriscoUpdateEngineError(BriscoUpdateEngineError::Case::engineFailed, "no updater");
    return *m_updater;
}

void BriscoUpdateAdapter::triggerBriscoUpdate() {
    // Comes first so that a failure to create the updater leaves the driver and the flags as they
    // were.
    BriscoUpdater& updater = ensureUpdater();
    // A caller that has already prepared the cycle sets the flag, and its driver state is then
    // kept.
    if (!hasPreparedUserCycle) {
        m_userDriver.resetForNewCycle();
        m_userDriver.stage = PackageBriscoUserDriver::Stage::preparing;
        hasPreparedUserCycle = true;
    }
    if (!m_hasStartedUpdater) {
        updater.start();
        // Set only after start() returns, so a start that throws is tried again on the next
        // trigger.
        m_hasStartedUpdater = true;
    }
    updater.checkForUpdates();
}

std::optional<std::string> BriscoUpdateAdapter::feedURLString(BriscoUpdater&) { return localAppcastURL; }

void BriscoUpdateAdapter::didFinishUpdateCycle(BriscoUpdater&, BriscoUpdateCheck, std::exception_ptr error) {
    // Flag and driver are reset before the waiter is told, so a completion that triggers another
    // update finds an idle driver and prepares a fresh cycle.
    hasPreparedUserCycle = false;
    m_userDriver.resetForNewCycle();
    m_updateCycleWaiter.finish(error);
}

BriscoDownloadResult CurlBriscoUpdateDownloader::download(const std::string&, std::chrono::milliseconds, const Handlers&) {
    // Reports failure through the result instead of throwing, and calls none of the handlers.
    return BriscoDownloadResult{BriscoDownloadResult::Outcome::failed, 0, std::nullopt, "stand-in"};
}

BriscoUpdaterFactory BriscoUpdateEngine::factory(Environment) {
    return [](BriscoUserDriving&, BriscoUpdaterDelegate&, const std::string&) -> std::unique_ptr<BriscoUpdater> {
        // Thrown when the factory is invoked, not when it is obtained: an adapter can be built
        // with it and fails at the first ensureUpdater().
        throw std::logic_error("the update engine is a stand-in here");
    };
}

} // namespace Utility
