#pragma once

#include "UtilityPackage/Utility/Core/UtilityHardwareInfo.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace BatchRenameCore {
class RandomNumberSource;
}
namespace LQBatchRename {
class Clock;
}
namespace LQBatchRename::Infrastructure {
class KeyValueStoring;
}

namespace Utility {

struct UtilityConfiguration;

// The launch client. Here: the identifiers it sends with every launch (session and machine) and the
// machine facts it reports. Its other members come with the launch sequence.
class InitClient {
public:
    // The key prefix of the generated machine identifier in the standard user defaults.
    static constexpr std::string_view generatedMachineIdKeyPrefix = "velmora.utility.generated-machine-id.";
    // Lower-case letters and digits that drawn random parts are made of.
    static constexpr std::string_view randomAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";

    // `length` characters drawn independently and uniformly from randomAlphabet; empty for 0 or less.
    static std::string randomAlphaNumeric(std::int64_t length, BatchRenameCore::RandomNumberSource& random);

    // 32 characters: the decimal timestamp, then a random part of lower-case letters and digits.
    // `randomValue`, when given, supplies the random part: only its letters and numbers, lower-cased,
    // cut to length or topped up with drawn characters.
    static std::string makeSessionId(std::int64_t timestampMilliseconds, const std::optional<std::string>& randomValue,
                                     BatchRenameCore::RandomNumberSource& random);

    // The existing identifier trimmed of white space and line breaks, or a new one when that leaves nothing.
    static std::string startupSessionId(std::string_view existingSessionId, std::int64_t timestampMilliseconds,
                                        const std::optional<std::string>& randomValue,
                                        BatchRenameCore::RandomNumberSource& random);

    // Milliseconds since 1970 by the clock: the timestamp of a session identifier made now.
    static std::int64_t timestampMilliseconds(const LQBatchRename::Clock& clock);

    // The key of the generated machine identifier: the prefix and the trimmed bundle identifier, or
    // "default" when that is blank.
    static std::string generatedMachineIdKey(std::string_view bundleIdentifier);

    // The machine identifier: the facts' "serial_number" (trimmed) when it is not blank; else the
    // generated identifier stored in `defaults` (trimmed) when it is not blank; else a new random UUID,
    // stored under the key. When the store cannot be read the new identifier serves this launch only
    // and nothing is written, so a transient failure never replaces the stored identifier. Never throws.
    static std::string machineID(const UtilityHardwareInfo::Facts& facts, std::string_view bundleIdentifier,
                                 LQBatchRename::Infrastructure::KeyValueStoring& defaults,
                                 BatchRenameCore::RandomNumberSource& random);

    // The machine facts of this launch: the gathered facts plus "environment", "bundleIdentifier" and
    // "distributionMode" from the configuration, and "host_name" copied from "machine_name" when it
    // is missing. Reads the machine: call it away from the main executor.
    static UtilityHardwareInfo::Facts systemInfo(const UtilityConfiguration& configuration,
                                                 const UtilityHardwareInfoSources& sources);
};

} // namespace Utility
