#pragma once

#include "Packages/Support/LQError.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace Utility {

// Why the update package could not be fetched into the update cache. Two errors are equal when
// their cases are; `statusCode` (badServerResponse) and `detail` are for the message and for
// developers. what() is the case name; errorDescription() the English sentence a user sees.
struct RemotePackageDownloadError : BatchRenameCore::LQError {
    enum class Case {
        invalidPackageFileName, // the address's last path component is ".", "..", "/", hidden or unusable
        badServerResponse,      // an answer with a status outside 200 to 299
        downloadFailed,         // the exchange broke (connection, time limit)
        downloadStalled,        // no data arrived for the downloader's stall time
        downloadTooSlow,        // the data came slower than the downloader's low-speed floor
        redirectRefused,        // the server sent the download to an address that is not followed
        tooManyRedirects,       // the servers sent the download on more often than is followed
        incompleteDownload,     // fewer bytes arrived than the answer or the update announced
        packageTooLarge,        // more bytes than announced (or than the limit when none was announced)
        fileOperationFailed,    // the cache folder or the package file could not be made
        cancelled,              // the run was cancelled
    };

    Case kind = Case::downloadFailed;
    int statusCode = 0;
    std::string detail;

    RemotePackageDownloadError() = default;
    explicit RemotePackageDownloadError(Case k, std::string d = {}, int status = 0)
        : kind(k), statusCode(status), detail(std::move(d)) {}

    const char* what() const noexcept override;
    std::string errorDescription() const;

    friend bool operator==(const RemotePackageDownloadError& a, const RemotePackageDownloadError& b) noexcept {
        return a.kind == b.kind;
    }
};

// Port: fetches the update package into the update cache. Blocking; called on a background runner.
class RemotePackageDownloading {
public:
    // Whether a package already in the cache may be used as it is (its signature verifies).
    using CachedPackageCheck = std::function<bool(const std::filesystem::path& packageFile)>;
    // Asked before and while the package downloads; true stops the download (cancelled).
    using CancellationCheck = std::function<bool()>;
    // Told as the package streams in: the bytes received so far and the announced length, at most
    // about a hundred times per download (at each further percent) and once at the end.
    using ProgressReport = std::function<void(std::uint64_t received, std::uint64_t expected)>;

    virtual ~RemotePackageDownloading() = default;

    // Makes `directory` (with its parents) and answers the package file in it, named after the
    // address's last path component. A file already there is used without downloading only when
    // `expectedContentLength` is 1 or more, the file has exactly that length and
    // `cachedPackageIsUsable` accepts it; otherwise the package is downloaded to a temporary file in
    // the folder and renamed over the destination once complete, so a failed download leaves no
    // partial package. Throws RemotePackageDownloadError.
    virtual std::filesystem::path downloadPackage(const std::string& remoteURL, std::int64_t expectedContentLength,
                                                  const std::filesystem::path& directory,
                                                  const CachedPackageCheck& cachedPackageIsUsable,
                                                  const CancellationCheck& isCancelled,
                                                  const ProgressReport& progress = {}) = 0;
};

} // namespace Utility
