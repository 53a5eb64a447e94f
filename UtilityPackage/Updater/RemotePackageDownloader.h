#pragma once

#include "UtilityPackage/Updater/RemotePackageDownloading.h"

#include <chrono>
#include <memory>

namespace Utility {

class BriscoUpdateDownloading;

// The package download over a streaming HTTP download port (libcurl in the application).
class RemotePackageDownloader final : public RemotePackageDownloading {
public:
    struct Limits {
        // The most bytes taken when the update answer announced no length.
        std::uint64_t maximumUnannouncedBytes = std::uint64_t{2} << 30;
        std::chrono::milliseconds timeout{30 * 60 * 1000};
    };

    // The name of a package without a path in its address.
    static constexpr std::string_view fallbackFileName = "UtilityUpdatePackage";

    explicit RemotePackageDownloader(std::shared_ptr<BriscoUpdateDownloading> session);
    RemotePackageDownloader(std::shared_ptr<BriscoUpdateDownloading> session, Limits limits);

    // Never more bytes than announced (or than the limit) are written: the transfer stops there.
    std::filesystem::path downloadPackage(const std::string& remoteURL, std::int64_t expectedContentLength,
                                          const std::filesystem::path& directory,
                                          const CachedPackageCheck& cachedPackageIsUsable,
                                          const CancellationCheck& isCancelled,
                                          const ProgressReport& progress = {}) override;

    // The file name for a package address: the last component of its path (query and fragment
    // dropped, trailing "/" ignored, percent escapes decoded); fallbackFileName when the address has
    // no path. Throws invalidPackageFileName for ".", "..", a path of only "/", a name holding "/"
    // or NUL once decoded, a name beginning with "." and a name longer than 255 bytes.
    static std::string packageFileName(std::string_view remoteURL);

private:
    std::shared_ptr<BriscoUpdateDownloading> m_session;
    Limits m_limits;
};

} // namespace Utility
