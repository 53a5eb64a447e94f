#pragma once

#include <string>

namespace Utility {

struct BriscoAppcastItem;

// Port: writes the one-item feed that describes a downloaded update package. The update session
// and the engine's adapter keep the writer as this port.
class LocalAppcastWriting {
public:
    virtual ~LocalAppcastWriting() = default;

    // Validates `item`, writes the feed into the folder `directoryURL` (a file URL text, as the
    // storage paths give them; the folder and its missing parents are created) and returns the
    // file URL text of the written feed. Throws BriscoUpdateAdapterError for an invalid item
    // (before the disk is touched) and std::system_error for a file-system failure.
    virtual std::string writeAppcast(const BriscoAppcastItem& item, const std::string& directoryURL) const = 0;
};

} // namespace Utility
