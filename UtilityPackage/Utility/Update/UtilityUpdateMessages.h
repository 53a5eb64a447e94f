#pragma once

#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <string_view>
#include <utility>

namespace Utility {

// What the user is told when an update check or installation cannot give an answer or fails. The
// raw value is the code written to the diagnostic log beside the cause; the user reads only the
// text of `updateUserText`.
enum class UtilityUpdateMessage {
    serviceNotConfigured,    // no update service to ask (the built-in service answers on the machine)
    serviceUnreachable,      // the update service could not be reached, or nothing was learnt from it
    serviceRefused,          // the update service answered with an error
    directUpdateUnavailable, // this build cannot install updates itself (no valid key, facts missing)
    downloadFailed,
    downloadStalled,
    downloadTooSlow,         // the data came too slowly for too long: the download was stopped
    redirectRefused,         // the download server sent it somewhere that is not followed
    redirectLoop,            // the download servers sent it on and on
    downloadIncomplete,
    packageTooLarge,
    signatureInvalid,
    versionNotNewer,
    packageInvalid,          // the package or its feed is malformed, unsafe or not the announced version
    fileWriteFailed,         // the update could not be saved or installed on disk
    launchFailed,
    programCannotStart,      // the new version's program does not start on this machine: not installed
    versionFailedBefore,     // the new version could not start here before: not installed again
    updateInProgress,
    updateFailed,            // anything else
};

inline constexpr std::array kUtilityUpdateMessageRaw{
    std::pair{UtilityUpdateMessage::serviceNotConfigured, std::string_view{"service-not-configured"}},
    std::pair{UtilityUpdateMessage::serviceUnreachable, std::string_view{"service-unreachable"}},
    std::pair{UtilityUpdateMessage::serviceRefused, std::string_view{"service-refused"}},
    std::pair{UtilityUpdateMessage::directUpdateUnavailable, std::string_view{"direct-update-unavailable"}},
    std::pair{UtilityUpdateMessage::downloadFailed, std::string_view{"download-failed"}},
    std::pair{UtilityUpdateMessage::downloadStalled, std::string_view{"download-stalled"}},
    std::pair{UtilityUpdateMessage::downloadTooSlow, std::string_view{"download-too-slow"}},
    std::pair{UtilityUpdateMessage::redirectRefused, std::string_view{"redirect-refused"}},
    std::pair{UtilityUpdateMessage::redirectLoop, std::string_view{"redirect-loop"}},
    std::pair{UtilityUpdateMessage::downloadIncomplete, std::string_view{"download-incomplete"}},
    std::pair{UtilityUpdateMessage::packageTooLarge, std::string_view{"package-too-large"}},
    std::pair{UtilityUpdateMessage::signatureInvalid, std::string_view{"signature-invalid"}},
    std::pair{UtilityUpdateMessage::versionNotNewer, std::string_view{"version-not-newer"}},
    std::pair{UtilityUpdateMessage::packageInvalid, std::string_view{"package-invalid"}},
    std::pair{UtilityUpdateMessage::fileWriteFailed, std::string_view{"file-write-failed"}},
    std::pair{UtilityUpdateMessage::launchFailed, std::string_view{"launch-failed"}},
    std::pair{UtilityUpdateMessage::programCannotStart, std::string_view{"program-cannot-start"}},
    std::pair{UtilityUpdateMessage::versionFailedBefore, std::string_view{"version-failed-before"}},
    std::pair{UtilityUpdateMessage::updateInProgress, std::string_view{"update-in-progress"}},
    std::pair{UtilityUpdateMessage::updateFailed, std::string_view{"update-failed"}},
};

// The user's text of each message: Chinese, saying what happened and what to do.
std::string_view updateUserText(UtilityUpdateMessage message);

} // namespace Utility

template <>
struct BatchRenameCore::RawValueTable<Utility::UtilityUpdateMessage> {
    static constexpr const auto& entries = Utility::kUtilityUpdateMessageRaw;
};
