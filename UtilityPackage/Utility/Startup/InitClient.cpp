/*
 * Runs the client's launch as a chain of callbacks: gather machine facts, settle the identifiers,
 * version and package name, request load information and client ads, then settle a user where the
 * edition has one and send the system-data log. Service requests run on a background runner with
 * copies of their inputs, and their answers come back on the main executor, where the runtime
 * state, the stored record and the in-memory values change. Sign-in and logout use the same path.
 * Pending answers hold the shared state weakly and do nothing once the client is gone.
 */
#include "UtilityPackage/Utility/Startup/InitClient.h"

#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Packages/Support/BoundedFileRead.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/KeyValueStoring.h"
#include "Packages/Support/Logger.h"
#include "Packages/Support/SecureRandom.h"
#include "Packages/Support/TextTrimming.h"
#include "Packages/Support/UUID.h"
#include "Packages/Support/UnicodeText.h"
#include "UtilityPackage/Utility/API/ServiceErrorDescription.h"
#include "UtilityPackage/Utility/ClientService/UtilityClientService.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Diagnostics/UtilityDebugLogger.h"
#include "UtilityPackage/Utility/Logs/ClientActionLogRuntimeFacts.h"
#include "UtilityPackage/Utility/Logs/ClientActionLogUploader.h"
#include "UtilityPackage/Utility/Runtime/UtilityRuntimeState.h"
#include "UtilityPackage/Utility/Startup/StartupConfigStore.h"
#include "UtilityPackage/Utility/Storage/StorageFileURL.h"
#include "UtilityPackage/Utility/Storage/UtilityStorageConfiguration.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace Utility {
namespace {

using LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks;

constexpr std::string_view kTopic = "InitClient";
constexpr std::size_t kSessionIdLength = 32;

// Built on first use; the language runs the initialization of a local static once, even when
// several threads arrive together.
const BatchRenameCore::Logger& shellLog() {
    static const BatchRenameCore::Logger logger(std::string(BatchRenameCore::Logger::applicationSubsystem), "Shell");
    return logger;
}

// `message` with every occurrence of `identifier` masked: the machine identifier never reaches a log.
std::string masked(std::string message, std::string_view identifier) {
    // An empty identifier would be found at every position, so there is nothing to mask and the
    // text goes back as it came.
    if (identifier.empty()) return message;
    for (std::size_t at = message.find(identifier); at != std::string::npos; at = message.find(identifier, at)) {
        message.replace(at, identifier.size(), "<machine-id>");
    }
    return message;
}

// The numeric type covers more than decimal digits: a fraction such as ½ or a Roman numeral
// character counts as a number too.
bool isLetterOrNumber(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// The letters and numbers of `text`, lower-cased, cut to at most `limit` characters (grapheme
// clusters). Returns the text and the number of characters it holds.
std::pair<std::string, std::size_t> lettersAndNumbersLowercased(std::string_view text, std::size_t limit) {
    // ICU works on UTF-16. Malformed UTF-8 turns into U+FFFD here, which is neither a letter nor a
    // number, so the loop below drops it.
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString kept;
    for (int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        if (isLetterOrNumber(c)) kept.append(c);
        // A character beyond U+FFFF takes two UTF-16 units, so the index moves by the character's
        // own length; a fixed step of 1 would land in the middle of a pair.
        i += U16_LENGTH(c);
    }
    kept.toLower(icu::Locale::getRoot());

    // If the iterator cannot be created, `end` and `count` stay 0 and the result is empty;
    // makeSessionId then fills the whole space with random characters.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::size_t count = 0;
    int32_t end = 0;
    if (U_SUCCESS(status) && characters) {
        characters->setText(kept);
        // Each step moves `end` to the next cluster boundary, so the cut falls between whole
        // characters. With "abcde" and a limit of 3 the boundaries 1, 2 and 3 are taken, which
        // gives "abc" and a count of 3.
        for (int32_t next = characters->next(); next != icu::BreakIterator::DONE && count < limit; next = characters->next()) {
            end = next;
            ++count;
        }
    }
    std::string out;
    // The count is in characters but the text is UTF-8, so the two can differ: "é" counts as 1 and
    // takes 2 bytes.
    kept.tempSubString(0, end).toUTF8String(out);
    return {std::move(out), count};
}

BatchRenameCore::UUID randomUUID(BatchRenameCore::RandomNumberSource& random) {
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t half = 0; half < 2; ++half) {
        std::uint64_t value = random.nextUInt64();
        for (std::size_t i = 0; i < 8; ++i) {
            // Each 64-bit draw is laid out high byte first: i = 0 shifts by 56 and i = 7 by 0. The
            // same draws therefore give the same identifier on machines of either byte order.
            bytes[half * 8 + i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
        }
    }
    // The low four bits stay random and the high four become 4: 0xAB turns into 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    // The top two bits become 10 and the other six stay random: 0xFF turns into 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return BatchRenameCore::UUID(bytes);
}

} // namespace

std::string InitClient::randomAlphaNumeric(std::int64_t length, BatchRenameCore::RandomNumberSource& random) {
    std::string out;
    // makeSessionId may ask for 0 characters. The check also protects the cast below, where a
    // negative length would become a huge reservation.
    if (length <= 0) return out;
    out.reserve(static_cast<std::size_t>(length));
    for (std::int64_t i = 0; i < length; ++i) {
        out.push_back(randomAlphabet[BatchRenameCore::uniformRandomBelow(random, randomAlphabet.size())]);
    }
    return out;
}

// Puts the timestamp first and fills up to 32 characters. A 13-digit timestamp leaves 19 places; a
// given value of "AB-c" supplies "abc", and 16 random characters complete it.
std::string InitClient::makeSessionId(std::int64_t timestampMilliseconds, const std::optional<std::string>& randomValue,
                                      BatchRenameCore::RandomNumberSource& random) {
    std::string timestamp = std::to_string(timestampMilliseconds);
    // A 64-bit integer prints in at most 20 characters, so present values are not cut; the check
    // keeps the unsigned subtraction below from wrapping if the limit is ever lowered.
    if (timestamp.size() > kSessionIdLength) timestamp.resize(kSessionIdLength);
    const std::size_t wanted = kSessionIdLength - timestamp.size();
    const std::string source = randomValue ? *randomValue : randomAlphaNumeric(static_cast<std::int64_t>(wanted), random);
    auto [part, count] = lettersAndNumbersLowercased(source, wanted);
    // Filtering can shorten the source, so the missing places are topped up. These characters are
    // appended as drawn, without passing through the lower-casing.
    if (count < wanted) part += randomAlphaNumeric(static_cast<std::int64_t>(wanted - count), random);
    return timestamp + part;
}

std::string InitClient::startupSessionId(std::string_view existingSessionId, std::int64_t timestampMilliseconds,
                                         const std::optional<std::string>& randomValue,
                                         BatchRenameCore::RandomNumberSource& random) {
    // A session identifier already in memory wins, so a start that follows a recorded one in the
    // same process keeps the session instead of opening a new one.
    const std::string_view existing = trimmedWhiteSpaceAndLineBreaks(existingSessionId);
    if (!existing.empty()) return std::string(existing);
    return makeSessionId(timestampMilliseconds, randomValue, random);
}

// The cast drops the fraction of a millisecond, so 1.9 ms after the epoch counts as 1.
std::int64_t InitClient::timestampMilliseconds(const LQBatchRename::Clock& clock) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
}

// Ties the stored identifier to one application; blank bundle identifiers share the key that ends
// in "default".
std::string InitClient::generatedMachineIdKey(std::string_view bundleIdentifier) {
    const std::string_view trimmed = trimmedWhiteSpaceAndLineBreaks(bundleIdentifier);
    return std::string(generatedMachineIdKeyPrefix) + std::string(trimmed.empty() ? std::string_view("default") : trimmed);
}

// Tries three sources in order: the hardware serial, the identifier stored under this
// application's key, then a new random UUID. Storing the new one lets later launches without a
// serial find the same identity again.
std::string InitClient::machineID(const UtilityHardwareInfo::Facts& facts, std::string_view bundleIdentifier,
                                  LQBatchRename::Infrastructure::KeyValueStoring& defaults,
                                  BatchRenameCore::RandomNumberSource& random) {
    if (auto serial = facts.find("serial_number"); serial != facts.end()) {
        const std::string_view trimmed = trimmedWhiteSpaceAndLineBreaks(serial->second);
        if (!trimmed.empty()) {
            UtilityDebugLogger::package(kTopic, "machine identifier from the machine facts");
            return std::string(trimmed);
        }
    }
    const std::string key = generatedMachineIdKey(bundleIdentifier);
    bool readable = true;
    try {
        // A stored value that is not a string, or is blank, counts as absent: the code falls
        // through and the new identifier takes its place under the key.
        if (std::optional<BatchRenameCore::JSONValue> stored = defaults.value(key)) {
            if (const std::string* text = stored->ifString()) {
                const std::string_view trimmed = trimmedWhiteSpaceAndLineBreaks(*text);
                if (!trimmed.empty()) {
                    UtilityDebugLogger::package(kTopic, "machine identifier from the stored generated identifier");
                    return std::string(trimmed);
                }
            }
        }
    } catch (const std::exception& error) {
        readable = false;
        shellLog().log(BatchRenameCore::LogLevel::error,
                       "The stored machine identifier could not be read (" + std::string(error.what()) +
                           "); a new one serves this launch only and nothing is written");
    } catch (...) {
        readable = false;
        shellLog().log(BatchRenameCore::LogLevel::error, "The stored machine identifier could not be read; a new one "
                                                         "serves this launch only and nothing is written");
    }
    const std::string identifier = randomUUID(random).uuidString();
    // A failed read may hide a good identifier, and writing now would replace it for good.
    if (!readable) return identifier;
    try {
        defaults.setValue(key, BatchRenameCore::JSONValue(identifier));
        UtilityDebugLogger::package(kTopic, "generated and stored a new machine identifier");
    } catch (const std::exception& error) {
        // The error text may quote the value that was being stored, so it is masked before it
        // reaches the log.
        shellLog().log(BatchRenameCore::LogLevel::error,
                       masked("The generated machine identifier could not be stored (" + std::string(error.what()) + ")",
                              identifier));
    } catch (...) {
        shellLog().log(BatchRenameCore::LogLevel::error, "The generated machine identifier could not be stored");
    }
    // Reached after a failed store as well, so this launch has an identifier either way.
    return identifier;
}

// The configuration's values are written after the collection and replace collected facts of the
// same name. The host name works the other way round: "machine_name" stands in for it only when
// the collection gave none.
UtilityHardwareInfo::Facts InitClient::systemInfo(const UtilityConfiguration& configuration,
                                                  const UtilityHardwareInfoSources& sources) {
    UtilityHardwareInfo::Facts facts = UtilityHardwareInfo::collect(sources, configuration.appIdentity.bundleIdentifier);
    facts["environment"] = configuration.apiEndpoints.environmentName;
    facts["bundleIdentifier"] = configuration.appIdentity.bundleIdentifier;
    facts["distributionMode"] = std::string(caseName(configuration.distribution.mode));
    if (facts.count("host_name") == 0) {
        if (auto machineName = facts.find("machine_name"); machineName != facts.end()) {
            facts["host_name"] = machineName->second;
        }
    }
    return facts;
}

// ---- The launch sequence, sign-in and logout ----

namespace {

using LQBatchRename::Infrastructure::FileSystemCalling;

// Text that is blank once trimmed counts as missing.
bool isBlank(std::string_view text) { return trimmedWhiteSpaceAndLineBreaks(text).empty(); }

// Returns an owned copy, so the result does not depend on the lifetime of the text it was cut
// from.
std::string trimmed(std::string_view text) { return std::string(trimmedWhiteSpaceAndLineBreaks(text)); }

// "4.2.10" becomes "4210"; the positions of the dots are lost, so the result cannot be turned back
// into a version.
std::string withoutDots(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != '.') out.push_back(c);
    }
    return out;
}

// The "serial_number" machine fact of the runtime state, when it has one.
const std::string* serialNumber(const UtilityRuntimeStateReadable::SystemInfo& facts) {
    const auto found = facts.find("serial_number");
    // The pointer leads into the caller's map and is valid only as long as that entry exists.
    return found == facts.end() ? nullptr : &found->second;
}

// The result of background work. inBackground fills one of the two members, so a null `error`
// means that `value` can be read without a further check.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

} // namespace

// The state and steps behind InitClient, which owns it through a shared pointer. Posted work
// refers to it weakly, which is why it derives from enable_shared_from_this. The objects held by
// raw pointer belong to whoever built the client and must outlive it.
struct InitClient::Shared : std::enable_shared_from_this<Shared> {
    using Continuation = std::function<void(Shared&)>;
    using UserContinuation = std::function<void(Shared&, std::optional<UserData>)>;
    using BoolContinuation = std::function<void(Shared&, bool)>;

    explicit Shared(UtilityConfiguration value) : configuration(std::move(value)) {}

    UtilityConfiguration configuration;
    UtilityRuntimeState* runtimeState = nullptr;
    std::shared_ptr<UtilityClientService> clientService;
    // Null when the startup storage could not be set up. start() and the logout refresh then
    // answer false, and a sign-in refresh gives no record.
    std::shared_ptr<StartupConfigStore> store;
    SystemInfoProvider systemInfoProvider;
    PackageNameProvider packageNameProvider;
    InstalledPackageNameProvider installedPackageNameProvider;
    LQBatchRename::MainExecutor* mainExecutor = nullptr;
    const LQBatchRename::Clock* clock = nullptr;
    LQBatchRename::Infrastructure::KeyValueStoring* defaults = nullptr;
    BatchRenameCore::RandomNumberSource* random = nullptr;
    BackgroundRunner backgroundRunner;
    DebugLog debugLog;
    // An empty function counts as no consent.
    SharingConsent sharingConsent;
    // Declared before the uploader, which reads the facts through it.
    std::unique_ptr<RuntimeStateClientActionLogFacts> logFacts;
    std::unique_ptr<ClientActionLogUploader> uploader;

    // A debug line; the machine identifier of this launch never appears in one.
    void log(std::string message) const {
        // Looked up for each line, so masking takes effect as soon as launchWithFacts has recorded
        // the identifier in the runtime state.
        if (const std::string* machine = serialNumber(runtimeState->systemInfo())) message = masked(std::move(message), *machine);
        debugLog(kTopic, message);
    }

    // Runs `work` on the background runner, then `next` with its value or its failure on the main
    // executor, unless the launch client is gone by then. `work` must not touch this state.
    template <class T, class Work, class Next>
    void inBackground(Work work, Next next) {
        std::weak_ptr<Shared> weak = weak_from_this();
        // Copied out because the background side posts through it without locking the state. The
        // executor must therefore outlive running work, even work whose client is already gone.
        LQBatchRename::MainExecutor* executor = mainExecutor;
        backgroundRunner([weak, executor, work = std::move(work), next = std::move(next)]() mutable {
            Outcome<T> outcome;
            try {
                outcome.value.emplace(work());
            } catch (...) {
                // An exception leaving the function of a plain thread would end the process, so it
                // is carried to the main executor as a value and handled by `next`.
                outcome.error = std::current_exception();
            }
            executor->post([weak, outcome = std::move(outcome), next = std::move(next)]() mutable {
                // Locked here and not on the background side, so a background thread never holds
                // the last reference and never destroys the state there. The lock also keeps the
                // state alive until `next` returns.
                const std::shared_ptr<Shared> self = weak.lock();
                if (!self) return; // the launch client is gone with its owner
                next(*self, std::move(outcome));
            });
        });
    }

    // Runs `next` on the main executor later: an answer that is known at once is still never given
    // from inside the call.
    void later(Continuation next) {
        std::weak_ptr<Shared> weak = weak_from_this();
        mainExecutor->post([weak, next = std::move(next)] {
            // The lock lasts for the whole call, so `next` can use the state even if the owner
            // lets go of it meanwhile.
            if (const std::shared_ptr<Shared> self = weak.lock()) next(*self);
        });
    }

    // Changes "config.json" only when its record could be read, so a passing read fault never
    // replaces the stored record with the default one.
    void updateConfig(std::string_view what, const std::function<void(StartupConfig&)>& change) const {
        // A refused update is logged and not reported to the caller, which goes on with the value
        // it holds in memory.
        if (!store->updateConfig(change)) log("config.json not updated (" + std::string(what) + ")");
    }

    std::string machineIdOrEmpty() const {
        const std::string* machine = serialNumber(runtimeState->systemInfo());
        return machine ? *machine : std::string();
    }

    // The machine identifier and the package name leave the machine only while the user consents
    // to usage data being shared; asked afresh for every request.
    bool sharesIdentity() const { return sharingConsent && sharingConsent(); }
    // Without consent the request is still made, with an empty text in place of the identifying
    // value.
    std::string sendable(const std::string& identifying) const {
        return sharesIdentity() ? identifying : std::string();
    }

    // ---- start() ----

    void start(BoolCompletion completion) {
        // Read before the facts are gathered, so a slow collection does not shift the recorded
        // start. launchWithFacts stores this same instant in the runtime memory.
        const LQBatchRename::Clock::TimePoint launchInstant = clock->now();
        runtimeState->setAppStartTime(launchInstant);
        // The later steps read and write the store without checking it, so a launch without one
        // must end here.
        if (!store) {
            later([completion = std::move(completion)](Shared&) {
                if (completion) completion(false);
            });
            return;
        }
        // No value is given for the part after the timestamp, so a new session identifier gets
        // random characters there.
        const std::string sessionId = InitClient::startupSessionId(
            store->runtimeMemory.sessionId, InitClient::timestampMilliseconds(*clock), std::nullopt, *random);
        runtimeState->setSessionId(sessionId);
        // The provider is captured by copy, because the background work must not reach into this
        // state.
        inBackground<UtilityHardwareInfo::Facts>(
            [provider = systemInfoProvider] { return provider(); },
            [launchInstant, sessionId, completion = std::move(completion)](
                Shared& self, Outcome<UtilityHardwareInfo::Facts> facts) mutable {
                if (facts.error) self.log("system info failed: " + describeServiceError(facts.error));
                // Failing to gather facts does not stop the launch. It goes on with an empty map,
                // and machineID then uses the stored or a newly generated identifier.
                self.launchWithFacts(launchInstant, sessionId, facts.value.value_or(UtilityHardwareInfo::Facts{}),
                                     std::move(completion));
            });
    }

    void launchWithFacts(LQBatchRename::Clock::TimePoint launchInstant, const std::string& sessionId,
                         UtilityHardwareInfo::Facts facts, BoolCompletion completion) {
        const AppIdentity& identity = configuration.appIdentity;
        const std::string machineId = InitClient::machineID(facts, identity.bundleIdentifier, *defaults, *random);
        // Written back before the facts are published, so they carry the chosen identifier whether
        // it came from the hardware or was generated. The log masking and machineIdOrEmpty read it
        // from there.
        facts["serial_number"] = machineId;
        runtimeState->setSystemInfo(UtilityRuntimeStateReadable::SystemInfo(facts.begin(), facts.end()));

        const std::string version = InitClient::versionInfo(identity);
        runtimeState->setVersionInfo(version);

        // Resolved after setSystemInfo, because a failing provider is reported through log(),
        // which takes the identifier to mask from those facts.
        const std::string packageName = resolvePackageName();
        runtimeState->setPackageName(packageName);
        log("package_name=" + (packageName.empty() ? std::string("(empty)") : packageName));

        StartupRuntimeMemory& memory = store->runtimeMemory;
        // An instant before the clock's epoch would be negative and is stored as 0.
        memory.appStartTime = std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(launchInstant.time_since_epoch()).count());
        memory.sessionId = sessionId;
        memory.machineId = machineId;
        memory.systemInfo = facts;
        memory.versionInfo = version;
        memory.version = identity.marketingVersion;
        memory.channel = identity.channel;
        memory.packageName = packageName;

        // Sends 1 only when the record holds "1", which launchWithDoLoadInfo writes after a
        // successful request. It writes "2" after a failed one, and "2" or any other value sends 2
        // here.
        const std::int64_t install = store->loadConfig().fsi == "1" ? 1 : 2;
        // sendable() runs while the captures are built, so consent is asked on the main executor
        // at the moment of the request and not later on the background thread.
        inBackground<DoLoadInfoData>(
            [service = clientService, install, sentMachineId = sendable(machineId), sentPackageName = sendable(packageName),
             version] { return service->fetchDoLoadInfo(install, sentMachineId, sentPackageName, version); },
            [machineId, packageName, version, completion = std::move(completion)](
                Shared& self, Outcome<DoLoadInfoData> answer) mutable {
                self.launchWithDoLoadInfo(std::move(answer), machineId, packageName, version, std::move(completion));
            });
    }

    void launchWithDoLoadInfo(Outcome<DoLoadInfoData> answer, const std::string& machineId,
                              const std::string& packageName, const std::string& version, BoolCompletion completion) {
        // A failed request ends the launch: no client ads, no user and no system-data log follow,
        // and the completion gets false.
        if (answer.error) {
            log("doLoadInfo failed: " + describeServiceError(answer.error));
            updateConfig("fsi", [](StartupConfig& config) { config.fsi = "2"; });
            // Falls back to the load information held in memory, so the runtime state matches what
            // the store's memory has.
            runtimeState->setDoLoadInfo(store->runtimeMemory.doLoadInfo);
            if (completion) completion(false);
            return;
        }
        const DoLoadInfoData info = std::move(*answer.value);
        runtimeState->setDoLoadInfo(info);
        updateConfig("fsi", [](StartupConfig& config) { config.fsi = "1"; });
        store->runtimeMemory.doLoadInfo = info;

        // The user step is handed over as a continuation because the ads may need a request of
        // their own. It runs whether that request succeeds, fails or is not needed.
        requestClientAdIfNeeded(info, machineId, version,
                                [machineId, packageName, version, completion = std::move(completion)](Shared& self) mutable {
                                    self.launchUser(machineId, packageName, version, std::move(completion));
                                });
    }

    void launchUser(const std::string& machineId, const std::string& packageName, const std::string& version,
                    BoolCompletion completion) {
        // Both conditions must hold: a direct edition on channel "300" skips the user step, as
        // does any other edition, and goes straight to the system-data log.
        const bool initializesUser = configuration.distribution.mode == DistributionMode::directDistribution &&
                                     configuration.appIdentity.channel != "300";
        // `completion` is copied and not moved, because the path for a failed user step below
        // calls it as well.
        Continuation finish = [completion](Shared& self) {
            // Success is reported once the log attempt has ended. An error in sending it is
            // written to the debug log and does not turn the launch into a failure.
            self.sendSystemDataLog([completion] {
                if (completion) completion(true);
            });
        };
        if (!initializesUser) {
            finish(*this);
            return;
        }
        initializeUserData(machineId, packageName, version,
                           [completion, finish = std::move(finish)](Shared& self, bool initialized) {
                               // Without a user the launch counts as failed, and the system-data
                               // log is not sent.
                               if (!initialized) {
                                   if (completion) completion(false);
                                   return;
                               }
                               finish(self);
                           });
    }

    // The stored package name; else the installed marker (direct edition only); else the
    // provider's name. A newly resolved name is stored.
    std::string resolvePackageName() {
        const StartupConfig config = store->loadConfig();
        // The stored name wins, so a name resolved once stays the same after an update, although
        // the default name contains the version.
        if (!isBlank(config.packageName)) return config.packageName;
        if (configuration.distribution.mode == DistributionMode::directDistribution) {
            const std::optional<std::string> marker =
                installedPackageNameProvider(configuration.appIdentity.bundleIdentifier);
            if (marker && !isBlank(*marker)) {
                updateConfig("packagename", [&](StartupConfig& stored) { stored.packageName = *marker; });
                return *marker;
            }
        }
        std::string name;
        // If the provider throws, `name` stays empty and the launch goes on with an empty package
        // name.
        try {
            name = packageNameProvider();
        } catch (...) {
            log("package name provider failed: " + describeServiceError(std::current_exception()));
        }
        // An empty name may be stored here. It reads as blank on the next launch, which then
        // resolves the name again.
        updateConfig("packagename", [&](StartupConfig& stored) { stored.packageName = name; });
        return name;
    }

    void requestClientAdIfNeeded(const DoLoadInfoData& info, const std::string& machineId, const std::string& version,
                                 Continuation next) {
        if (!info.isClientAdEnabled()) {
            runtimeState->setClientAdInfo({});
            // Called directly and not through later(): this code already runs in an answer posted
            // to the main executor, so start() is not waiting on it.
            next(*this);
            return;
        }
        inBackground<std::vector<UtilityClientAdInfo>>(
            [service = clientService, sentMachineId = sendable(machineId), version] {
                return service->fetchClientAd(sentMachineId, version);
            },
            [next = std::move(next)](Shared& self, Outcome<std::vector<UtilityClientAdInfo>> answer) {
                if (answer.error) {
                    // Ads are optional to the launch. A failed request clears the list, so no
                    // earlier ads stay in the runtime state, and the next step still runs.
                    self.runtimeState->setClientAdInfo({});
                    self.log("clientAd failed: " + describeServiceError(answer.error));
                } else {
                    self.runtimeState->setClientAdInfo(std::move(*answer.value));
                }
                next(self);
            });
    }

    // ---- The user of this machine at launch ----

    void initializeUserData(const std::string& machineId, const std::string& packageName, const std::string& version,
                            BoolContinuation done) {
        const std::string storedUserId = trimmed(store->loadConfig().userId);
        const StartupRuntimeMemory& memory = store->runtimeMemory;
        // Copied, because the continuations below run after a request, when the runtime memory may
        // hold other values.
        const std::string deviceUserId = memory.deviceUserId;
        const std::string loginUserId = memory.loginUserId;
        const std::string token = memory.token;

        // Whether the stored user is the device account, for a launch that fetches the stored user.
        auto storedUserIsDevice = [storedUserId, deviceUserId, loginUserId, token](Shared& self) {
            // With login user "7", a stored "7" is not the device account. A stored "9" is, if the
            // device account is "9"; if it matches neither, the token decides, and an empty token
            // means the device account.
            if (!loginUserId.empty()) {
                if (storedUserId == loginUserId) return false;
                if (!deviceUserId.empty() && storedUserId == deviceUserId) return true;
                return token.empty();
            }
            if (!deviceUserId.empty()) {
                if (storedUserId == deviceUserId) return true;
                // A stored user that differs from the known device account is taken as signed in
                // and recorded as the login user. This check can therefore change the runtime
                // memory and is not a pure query.
                self.store->runtimeMemory.loginUserId = storedUserId;
                return false;
            }
            return token.empty();
        };

        if (!sharesIdentity()) {
            // Without consent nothing tied to the machine leaves it: no device login, and no device
            // account known from before (a consented launch stored it) is fetched. A user who signed
            // in is fetched; else the launch goes on without a user, as an edition without a device
            // account does: the account reads "未登录" until the user signs in.
            if (!storedUserId.empty() && !storedUserIsDevice(*this)) {
                fetchLaunchUser(storedUserId, false, token, machineId, packageName, version, std::move(done));
                return;
            }
            log("device login skipped: usage data sharing not consented");
            // True lets launchUser go on to the system-data log; false would end the launch as
            // failed.
            later([done = std::move(done)](Shared& self) { done(self, true); });
            return;
        }
        // A known device account makes the device login unnecessary. The service is told that it
        // was skipped, and the user's record is fetched afterwards.
        if (!deviceUserId.empty()) {
            logSkippedDeviceLogin(machineId, packageName, version, "cached_device_user_id",
                                  [=, done = std::move(done)](Shared& self) {
                                      // The stored user is preferred; the device account is
                                      // fetched only when no user is stored.
                                      if (storedUserId.empty()) {
                                          self.fetchLaunchUser(deviceUserId, true, token, machineId, packageName,
                                                               version, done);
                                      } else {
                                          self.fetchLaunchUser(storedUserId, storedUserIsDevice(self), token, machineId,
                                                               packageName, version, done);
                                      }
                                  });
            return;
        }
        // Neither a device account nor a stored user is known, so the service is asked for a
        // device account. The raw values may be sent because consent was checked above.
        if (storedUserId.empty()) {
            inBackground<std::string>(
                [service = clientService, machineId, packageName, version] {
                    return service->fetchDeviceUserId(machineId, packageName, version);
                },
                [=, done = std::move(done)](Shared& self, Outcome<std::string> answer) {
                    if (answer.error) {
                        self.log("device user initialization failed: " + describeServiceError(answer.error));
                        done(self, false);
                        return;
                    }
                    const std::string& identifier = *answer.value;
                    // An empty answer does not overwrite the memory but is still passed on: the
                    // fetched record may carry an identifier that fetchLaunchUser can use.
                    if (!identifier.empty()) self.store->runtimeMemory.deviceUserId = identifier;
                    self.fetchLaunchUser(identifier, true, token, machineId, packageName, version, done);
                });
            return;
        }
        // A stored user without a known device account is enough to go on, so no device login is
        // made here either.
        logSkippedDeviceLogin(machineId, packageName, version, "cached_config_user_id",
                              [=, done = std::move(done)](Shared& self) {
                                  self.fetchLaunchUser(storedUserId, storedUserIsDevice(self), token, machineId,
                                                       packageName, version, done);
                              });
    }

    void logSkippedDeviceLogin(const std::string& machineId, const std::string& packageName,
                               const std::string& version, const std::string& reason, Continuation next) {
        inBackground<bool>(
            [service = clientService, machineId, packageName, version, reason] {
                service->logSkippedDeviceLogin(machineId, packageName, version, reason);
                // inBackground needs a value to carry, and an optional cannot hold void; the
                // `true` itself is not read.
                return true;
            },
            [reason, next = std::move(next)](Shared& self, Outcome<bool> outcome) {
                // The notice does not decide anything: the user's record is fetched even when it
                // could not be delivered.
                if (outcome.error) self.log("reason=" + reason + "; request unavailable: " + describeServiceError(outcome.error));
                next(self);
            });
    }

    void fetchLaunchUser(const std::string& userId, bool isDeviceAccount, const std::string& token,
                         const std::string& machineId, const std::string& packageName, const std::string& version,
                         BoolContinuation done) {
        // The user identifier and the token are sent either way; the machine identifier and
        // package name are blanked without consent.
        inBackground<UserData>(
            [service = clientService, userId, token, sentMachineId = sendable(machineId),
             sentPackageName = sendable(packageName), version] {
                return service->fetchUserData(userId, token, sentMachineId, sentPackageName, version);
            },
            [userId, isDeviceAccount, done = std::move(done)](Shared& self, Outcome<UserData> answer) {
                if (answer.error) {
                    self.log("user data initialization failed: " + describeServiceError(answer.error));
                    done(self, false);
                    return;
                }
                const UserData& record = *answer.value;
                self.runtimeState->recordUserData(record);
                // The identifier in the record wins unless it is missing or blank. For a request
                // with "12" and a record without one, "12" is recorded.
                const std::string resolved =
                    record.userId && !isBlank(*record.userId) ? *record.userId : userId;
                // Both can be empty after a device login that returned no identifier. The runtime
                // state then has the record, but no empty identifier is written to config.json,
                // and the step still counts as done.
                if (!resolved.empty()) {
                    self.runtimeState->recordUserId(resolved, isDeviceAccount);
                    self.updateConfig("user_id", [&](StartupConfig& config) { config.userId = resolved; });
                    self.store->runtimeMemory.userInfo = record;
                    // The record of a signed-in user leaves the device record as it was.
                    if (isDeviceAccount) self.store->runtimeMemory.deviceUserInfo = record;
                }
                done(self, true);
            });
    }

    // ---- The system-data log ----

    void sendSystemDataLog(Completion completion) {
        std::weak_ptr<Shared> weak = weak_from_this();
        // The completion tells that the attempt has ended, not that it succeeded, and it is not
        // called if the client is gone by then. The identifier is passed without sendable(); the
        // uploader was given its own copy of the consent function.
        uploader->sendSystemDataLog(machineIdOrEmpty(), [weak, completion = std::move(completion)](std::exception_ptr error) {
            const std::shared_ptr<Shared> self = weak.lock();
            if (!self) return;
            if (error) self->log("postSystemData failed: " + describeServiceError(error));
            if (completion) completion();
        });
    }

    // ---- Sign-in and logout ----

    void refreshLoginUserData(const std::string& userId, const std::string& token, const std::string& logContext,
                              bool recordRequestedUserBeforeFetch, UserContinuation next) {
        const std::string requested = trimmed(userId);
        // A blank identifier ends the refresh without a request and without touching the recorded
        // user.
        if (requested.empty()) {
            log(logContext + " user data refresh skipped: missing userId");
            later([next = std::move(next)](Shared& self) { next(self, std::nullopt); });
            return;
        }
        // Done before the store check and the request, so the runtime state names the user even
        // when either of them fails.
        if (recordRequestedUserBeforeFetch) runtimeState->recordUserId(requested, false);
        if (!store) {
            log(logContext + " user data refresh skipped: startup storage is unavailable");
            later([next = std::move(next)](Shared& self) { next(self, std::nullopt); });
            return;
        }
        // An empty token from the caller falls back to the one in memory.
        const std::string sentToken = token.empty() ? store->runtimeMemory.token : token;
        inBackground<UserData>(
            [service = clientService, requested, sentToken, machineId = sendable(machineIdOrEmpty()),
             packageName = sendable(runtimeState->packageName()), version = runtimeState->versionInfo()] {
                return service->fetchUserData(requested, sentToken, machineId, packageName, version);
            },
            [requested, logContext, next = std::move(next)](Shared& self, Outcome<UserData> answer) {
                // A failed request leaves config.json and the runtime memory as they were; the
                // empty answer tells the caller that no record came.
                if (answer.error) {
                    self.log(logContext + " user data refresh failed: " + describeServiceError(answer.error));
                    next(self, std::nullopt);
                    return;
                }
                const UserData& record = *answer.value;
                self.runtimeState->recordUserData(record);
                // Trimmed before it is used: a request for "12" answered with " 15 " records "15",
                // while a blank identifier in the record keeps "12".
                const std::string fromRecord = record.userId ? trimmed(*record.userId) : std::string();
                const std::string resolved = fromRecord.empty() ? requested : fromRecord;
                self.runtimeState->recordUserId(resolved, false);
                self.updateConfig("user_id", [&](StartupConfig& config) { config.userId = resolved; });
                self.store->runtimeMemory.loginUserId = resolved;
                self.store->runtimeMemory.userInfo = record;
                next(self, record);
            });
    }

    // Drops the sign-in but keeps the device account's identifier and record in memory, so the
    // refresh after a logout can fall back to them.
    void clearLoginInformation() {
        if (store) {
            store->runtimeMemory.token.clear();
            store->runtimeMemory.loginUserId.clear();
            store->runtimeMemory.userInfo.reset();
            // Without this the next launch would read the signed-out user from config.json and
            // fetch that record again.
            updateConfig("user_id", [](StartupConfig& config) { config.userId.clear(); });
        }
        // Outside the store check, so the runtime state is cleared even when there is no startup
        // storage.
        runtimeState->clearUserData();
    }

    void refreshDeviceUser(BoolCompletion completion) {
        if (!store) {
            later([completion = std::move(completion)](Shared&) {
                if (completion) completion(false);
            });
            return;
        }
        const std::string* machine = serialNumber(runtimeState->systemInfo());
        // When the runtime state has no machine identifier, the device account's identifier takes
        // its place in the login request.
        const std::string loginMachineId = machine ? *machine : store->runtimeMemory.deviceUserId;
        const std::string packageName = runtimeState->packageName();
        const std::string version = runtimeState->versionInfo();
        const std::string previousDeviceUserId = store->runtimeMemory.deviceUserId;
        if (!sharesIdentity()) {
            // No device login without consent, and the device account known from before is not
            // asked for either (its identifier is the machine's): the user stays signed out ("未登录").
            log("logout device login skipped: usage data sharing not consented");
            later([completion = std::move(completion)](Shared&) {
                // Staying signed out for lack of consent is an expected end and not a failure, so
                // the answer is true.
                if (completion) completion(true);
            });
            return;
        }
        // The machine identifier and package name go out as they are, because consent was asked
        // just above.
        inBackground<std::string>(
            [service = clientService, loginMachineId, packageName, version] {
                return service->fetchDeviceUserId(loginMachineId, packageName, version);
            },
            [packageName, version, previousDeviceUserId, completion = std::move(completion)](
                Shared& self, Outcome<std::string> answer) mutable {
                // A failed or empty login answer is not final: the device account known from
                // before is used, and its record is still requested.
                std::string deviceUserId = previousDeviceUserId;
                if (answer.error) {
                    self.log("logout device user refresh failed: " + describeServiceError(answer.error));
                } else if (!answer.value->empty()) {
                    deviceUserId = *answer.value;
                    self.store->runtimeMemory.deviceUserId = deviceUserId;
                }
                self.fetchDeviceUserRecord(deviceUserId, packageName, version, std::move(completion));
            });
    }

    void fetchDeviceUserRecord(const std::string& deviceUserId, const std::string& packageName,
                               const std::string& version, BoolCompletion completion) {
        inBackground<UserData>(
            [service = clientService, deviceUserId, machineId = sendable(machineIdOrEmpty()),
             packageName = sendable(packageName), version] {
                // The token is empty because this request concerns the device account after a
                // logout, not a signed-in user.
                return service->fetchUserData(deviceUserId, "", machineId, packageName, version);
            },
            [deviceUserId, completion = std::move(completion)](Shared& self, Outcome<UserData> answer) {
                if (answer.error) {
                    self.log("logout user data refresh failed: " + describeServiceError(answer.error));
                    if (completion) completion(false);
                    return;
                }
                const UserData& record = *answer.value;
                self.runtimeState->recordUserData(record);
                const std::string resolved =
                    record.userId && !isBlank(*record.userId) ? *record.userId : deviceUserId;
                // With no identifier from either source, config.json and the runtime memory stay
                // unchanged, and the completion still gets true.
                if (!resolved.empty()) {
                    self.runtimeState->recordUserId(resolved, true);
                    self.updateConfig("user_id", [&](StartupConfig& config) { config.userId = resolved; });
                    self.store->runtimeMemory.userInfo = record;
                    // With nobody signed in, the current user is the device account, so both
                    // records hold the same data.
                    self.store->runtimeMemory.deviceUserInfo = record;
                }
                if (completion) completion(true);
            });
    }
};

// Fills the shared state and supplies a default for each provider or callback that is missing. The
// order counts: the configuration, service and background runner must be in place before the
// uploader is built from them. The arguments taken by reference are not copied and must outlive
// the client.
InitClient::InitClient(UtilityConfiguration configuration, UtilityRuntimeState& runtimeState,
                       std::shared_ptr<UtilityClientService> clientService,
                       std::shared_ptr<StartupConfigStore> startupConfigStore,
                       std::optional<SystemInfoProvider> systemInfoProvider,
                       std::optional<PackageNameProvider> packageNameProvider,
                       std::optional<InstalledPackageNameProvider> installedPackageNameProvider,
                       LQBatchRename::MainExecutor& mainExecutor, const LQBatchRename::Clock& clock,
                       LQBatchRename::Infrastructure::KeyValueStoring& defaults,
                       BatchRenameCore::RandomNumberSource& random,
                       LQBatchRename::Infrastructure::FileSystemCalling& files, BackgroundRunner backgroundRunner,
                       DebugLog debugLog, SharingConsent sharingConsent)
    : m_shared(std::make_shared<Shared>(std::move(configuration))) {
    Shared& shared = *m_shared;
    shared.runtimeState = &runtimeState;
    shared.clientService = std::move(clientService);
    shared.mainExecutor = &mainExecutor;
    shared.clock = &clock;
    shared.defaults = &defaults;
    shared.random = &random;
    // The default runner gives each piece of work its own detached thread. Nothing waits for such
    // a thread at shutdown, so the work must own what it uses.
    shared.backgroundRunner = backgroundRunner ? std::move(backgroundRunner) : BackgroundRunner([](std::function<void()> work) {
        std::thread(std::move(work)).detach();
    });
    shared.debugLog = debugLog ? std::move(debugLog) : DebugLog([](std::string_view topic, std::string_view message) {
        UtilityDebugLogger::package(topic, message);
    });
    // Copied, because the uploader takes the original by move further down.
    shared.sharingConsent = sharingConsent;
    shared.logFacts = std::make_unique<RuntimeStateClientActionLogFacts>(runtimeState);
    // Gets the facts by reference and a copy of the background runner, so replacing the runner in
    // the shared state later would not reach it.
    shared.uploader = std::make_unique<ClientActionLogUploader>(shared.clientService, *shared.logFacts,
                                                                shared.configuration.signingKeys.wcKey, std::nullopt,
                                                                mainExecutor, clock, shared.backgroundRunner,
                                                                std::move(sharingConsent));
    // An optional that holds an empty function counts as missing too, so the stored provider can
    // be called without a check.
    shared.systemInfoProvider = systemInfoProvider && *systemInfoProvider
                                    ? std::move(*systemInfoProvider)
                                    : defaultSystemInfoProvider(shared.configuration, nullptr, files);
    if (packageNameProvider && *packageNameProvider) {
        shared.packageNameProvider = std::move(*packageNameProvider);
    } else {
        // The identity is copied into the function, so the provider does not refer back to the
        // shared state.
        shared.packageNameProvider = [identity = shared.configuration.appIdentity] { return defaultPackageName(identity); };
    }
    if (installedPackageNameProvider && *installedPackageNameProvider) {
        shared.installedPackageNameProvider = std::move(*installedPackageNameProvider);
    } else {
        // The file-system calls are captured by reference and are used again whenever a marker is
        // looked up.
        shared.installedPackageNameProvider = [&files](const std::string& bundleIdentifier) {
            return readInstalledPackageNameMarker(bundleIdentifier,
                                                  InstalledPackageNameMarker::defaultSystemApplicationSupportDirectory(),
                                                  files);
        };
    }
    // The result can still be null when the storage cannot be built, which is why the methods test
    // `store` first.
    shared.store = startupConfigStore ? std::move(startupConfigStore) : makeStartupConfigStore(shared.configuration, files);
}

InitClient::~InitClient() = default;

void InitClient::start(BoolCompletion completion) { m_shared->start(std::move(completion)); }

void InitClient::sendSystemDataLog(Completion completion) { m_shared->sendSystemDataLog(std::move(completion)); }

void InitClient::recordLoginAndRefreshUserData(std::string token, std::string userId, BoolCompletion completion) {
    // Recorded before the request, so the login is handed to the store whatever the service
    // answers.
    if (m_shared->store) m_shared->store->recordLogin(token, userId);
    m_shared->refreshLoginUserData(userId, token, "login", true,
                                   [completion = std::move(completion)](Shared&, std::optional<UserData> record) {
                                       // False means that no record came back; the user identifier
                                       // given to the runtime state before the request stays
                                       // there.
                                       if (completion) completion(record.has_value());
                                   });
}

void InitClient::clearLoginInformation() { m_shared->clearLoginInformation(); }

void InitClient::refreshDeviceUserAfterLoginInformationClear(BoolCompletion completion) {
    m_shared->refreshDeviceUser(std::move(completion));
}

const std::shared_ptr<StartupConfigStore>& InitClient::startupConfigStore() const { return m_shared->store; }

std::shared_ptr<StartupConfigStore> InitClient::makeStartupConfigStore(
    const UtilityConfiguration& configuration, const UtilityStoragePathProvider::Environment& environment,
    LQBatchRename::Infrastructure::FileSystemCalling& files) {
    // An exception from building the storage configuration, the paths or the store becomes a null
    // result, so the client can still be constructed and start() reports the failure through its
    // completion.
    try {
        const UtilityStorageConfiguration storage(configuration.storage, configuration.distribution.mode);
        return std::make_shared<StartupConfigStore>(
            storage, UtilityStoragePathProvider::systemDefault(configuration.storage, environment), files);
    } catch (const std::exception& error) {
        UtilityDebugLogger::package(kTopic, "startup storage unavailable: " + std::string(error.what()));
    } catch (...) {
        UtilityDebugLogger::package(kTopic, "startup storage unavailable");
    }
    return nullptr;
}

// Does the same without a given environment, leaving that choice to systemDefault; it fails in the
// same way, with null.
std::shared_ptr<StartupConfigStore> InitClient::makeStartupConfigStore(const UtilityConfiguration& configuration,
                                                                       LQBatchRename::Infrastructure::FileSystemCalling& files) {
    try {
        const UtilityStorageConfiguration storage(configuration.storage, configuration.distribution.mode);
        return std::make_shared<StartupConfigStore>(storage, UtilityStoragePathProvider::systemDefault(configuration.storage),
                                                    files);
    } catch (const std::exception& error) {
        UtilityDebugLogger::package(kTopic, "startup storage unavailable: " + std::string(error.what()));
    } catch (...) {
        UtilityDebugLogger::package(kTopic, "startup storage unavailable");
    }
    return nullptr;
}

InitClient::SystemInfoProvider InitClient::defaultSystemInfoProvider(
    const UtilityConfiguration& configuration, std::shared_ptr<const UtilityDisplayMetricsProviding> display,
    LQBatchRename::Infrastructure::FileSystemCalling& files) {
    if (!display) display = std::make_shared<NoDisplayMetrics>();
    // The configuration and the display source are held by value, because the provider runs later
    // on a background thread. The file-system calls are held by reference and must still exist
    // then.
    return [configuration, display = std::move(display), &files] {
        // Local to each call, so two runs of the provider share no probe.
        LinuxHardwareSystemProbe system;
        const UtilityHardwareInfoSources sources{files, system, *display};
        return systemInfo(configuration, sources);
    };
}

// A build name of " Tools ", channel "100" and version "4.2.1" give "Tools_100_421". A missing or
// blank build name is replaced by the display name.
std::string InitClient::defaultPackageName(const AppIdentity& identity) {
    std::string prefix = trimmed(identity.buildName.value_or(std::string()));
    if (prefix.empty()) prefix = identity.displayName;
    return prefix + "_" + identity.channel + "_" + withoutDots(identity.marketingVersion);
}

// A gID of "g5", version "4.2.1" and channel "100" give "g5421100"; there is no separator between
// the parts.
std::string InitClient::versionInfo(const AppIdentity& identity) {
    return identity.gID + withoutDots(identity.marketingVersion) + identity.channel;
}

std::optional<std::string> InitClient::readInstalledPackageNameMarker(const std::string& bundleIdentifier,
                                                                      const std::string& markerDirectoryURL,
                                                                      FileSystemCalling& files) {
    // The bundle identifier names one folder inside the marker folder, never a way out of it.
    if (bundleIdentifier.empty() || bundleIdentifier == "." || bundleIdentifier == ".." ||
        bundleIdentifier.find('/') != std::string::npos || bundleIdentifier.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    // A location that yields no path, or an empty one, means that there is no marker.
    std::optional<std::string> folder = StorageFileURL::path(markerDirectoryURL);
    if (!folder || folder->empty()) return std::nullopt;
    // Both "/x" and "/x/" lead to "/x/app/packagename.dat" for the bundle identifier "app".
    if (folder->back() != '/') folder->push_back('/');
    LQBatchRename::Infrastructure::BoundedFileRead read = LQBatchRename::Infrastructure::readSmallRegularFile(
        files, AT_FDCWD, *folder + bundleIdentifier + "/packagename.dat", maximumMarkerBytes);
    // An incomplete read, an empty file and bytes that are not valid UTF-8 count as no marker, so
    // resolvePackageName goes on to the package name provider.
    if (!read.isComplete() || read.bytes.empty() || !BatchRenameCore::UnicodeText::isValidUTF8(read.bytes)) return std::nullopt;
    // The move is written out because returning a member of a local object would copy it.
    return std::move(read.bytes);
}

} // namespace Utility
