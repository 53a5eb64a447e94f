#pragma once

#include <cstdint>

namespace Utility {

// The direct installer's answer to a cancel request.
enum class UtilityDirectUpdateCancellationDisposition : std::uint8_t {
    inactive,              // nothing is running that could be cancelled
    requested,             // passed to the update engine at once (checking or downloading)
    deferred,              // recorded; takes effect when the current step ends (preparing,
                           // extracting, ready to install)
    installationCommitted, // the installation has begun and can no longer be cancelled
};

} // namespace Utility
