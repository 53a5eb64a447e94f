#include "UtilityPackage/Utility/Startup/InitClient.h"

#include "Infrastructure/Bundle/TextTrimming.h"
#include "Infrastructure/FileAccess/KeyValueStoring.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "Packages/BatchRenameCore/OperationContracts/Logger.h"
#include "Packages/BatchRenameCore/OperationContracts/SecureRandom.h"
#include "Packages/BatchRenameCore/OperationContracts/UUID.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Diagnostics/UtilityDebugLogger.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <chrono>
#include <exception>
#include <memory>

namespace Utility {
namespace {

using LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks;

constexpr std::string_view kTopic = "InitClient";
constexpr std::size_t kSessionIdLength = 32;

const BatchRenameCore::Logger& shellLog() {
    static const BatchRenameCore::Logger logger(std::string(BatchRenameCore::Logger::applicationSubsystem), "Shell");
    return logger;
}

// `message` with every occurrence of `identifier` masked: the machine identifier never reaches a log.
std::string masked(std::string message, std::string_view identifier) {
    if (identifier.empty()) return message;
    for (std::size_t at = message.find(identifier); at != std::string::npos; at = message.find(identifier, at)) {
        message.replace(at, identifier.size(), "<machine-id>");
    }
    return message;
}

bool isLetterOrNumber(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// The letters and numbers of `text`, lower-cased, cut to at most `limit` characters (grapheme
// clusters). Returns the text and the number of characters it holds.
std::pair<std::string, std::size_t> lettersAndNumbersLowercased(std::string_view text, std::size_t limit) {
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString kept;
    for (int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        if (isLetterOrNumber(c)) kept.append(c);
        i += U16_LENGTH(c);
    }
    kept.toLower(icu::Locale::getRoot());

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::size_t count = 0;
    int32_t end = 0;
    if (U_SUCCESS(status) && characters) {
        characters->setText(kept);
        for (int32_t next = characters->next(); next != icu::BreakIterator::DONE && count < limit; next = characters->next()) {
            end = next;
            ++count;
        }
    }
    std::string out;
    kept.tempSubString(0, end).toUTF8String(out);
    return {std::move(out), count};
}

BatchRenameCore::UUID randomUUID(BatchRenameCore::RandomNumberSource& random) {
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t half = 0; half < 2; ++half) {
        std::uint64_t value = random.nextUInt64();
        for (std::size_t i = 0; i < 8; ++i) {
            bytes[half * 8 + i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
        }
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return BatchRenameCore::UUID(bytes);
}

} // namespace

std::string InitClient::randomAlphaNumeric(std::int64_t length, BatchRenameCore::RandomNumberSource& random) {
    std::string out;
    if (length <= 0) return out;
    out.reserve(static_cast<std::size_t>(length));
    for (std::int64_t i = 0; i < length; ++i) {
        out.push_back(randomAlphabet[BatchRenameCore::uniformRandomBelow(random, randomAlphabet.size())]);
    }
    return out;
}

std::string InitClient::makeSessionId(std::int64_t timestampMilliseconds, const std::optional<std::string>& randomValue,
                                      BatchRenameCore::RandomNumberSource& random) {
    std::string timestamp = std::to_string(timestampMilliseconds);
    if (timestamp.size() > kSessionIdLength) timestamp.resize(kSessionIdLength);
    const std::size_t wanted = kSessionIdLength - timestamp.size();
    const std::string source = randomValue ? *randomValue : randomAlphaNumeric(static_cast<std::int64_t>(wanted), random);
    auto [part, count] = lettersAndNumbersLowercased(source, wanted);
    if (count < wanted) part += randomAlphaNumeric(static_cast<std::int64_t>(wanted - count), random);
    return timestamp + part;
}

std::string InitClient::startupSessionId(std::string_view existingSessionId, std::int64_t timestampMilliseconds,
                                         const std::optional<std::string>& randomValue,
                                         BatchRenameCore::RandomNumberSource& random) {
    const std::string_view existing = trimmedWhiteSpaceAndLineBreaks(existingSessionId);
    if (!existing.empty()) return std::string(existing);
    return makeSessionId(timestampMilliseconds, randomValue, random);
}

std::int64_t InitClient::timestampMilliseconds(const LQBatchRename::Clock& clock) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
}

std::string InitClient::generatedMachineIdKey(std::string_view bundleIdentifier) {
    const std::string_view trimmed = trimmedWhiteSpaceAndLineBreaks(bundleIdentifier);
    return std::string(generatedMachineIdKeyPrefix) + std::string(trimmed.empty() ? std::string_view("default") : trimmed);
}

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
    if (!readable) return identifier;
    try {
        defaults.setValue(key, BatchRenameCore::JSONValue(identifier));
        UtilityDebugLogger::package(kTopic, "generated and stored a new machine identifier");
    } catch (const std::exception& error) {
        shellLog().log(BatchRenameCore::LogLevel::error,
                       masked("The generated machine identifier could not be stored (" + std::string(error.what()) + ")",
                              identifier));
    } catch (...) {
        shellLog().log(BatchRenameCore::LogLevel::error, "The generated machine identifier could not be stored");
    }
    return identifier;
}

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

} // namespace Utility
