/*
 * Fetches an update package into a folder, or reuses the file already there when its size matches
 * and the caller's check accepts it. The durable file writer calls the receive function, which
 * runs the transfer and passes each chunk on to the writer's sink. The transfer handlers never
 * throw for a refusal: they note a reason and return false, and the reason is thrown once the
 * transport has returned. Length, status and cancellation are checked before receive returns,
 * because a normal return is what lets the temporary file take the package's name.
 */
#include "UtilityPackage/Updater/RemotePackageDownloader.h"

#include "Packages/Support/CaseText.h"
#include "Packages/Support/DurableFileWrite.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateOfferCheck.h"

#include <array>

#include "UtilityPackage/Updater/BriscoUpdateDownloading.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Utility {
namespace {

namespace fs = std::filesystem;
using Case = RemotePackageDownloadError::Case;

// Being noreturn, it can end a function that must return a value, as in packageFileName.
[[noreturn]] void fail(Case kind, std::string detail = {}, int status = 0) {
    throw RemotePackageDownloadError(kind, std::move(detail), status);
}

// The URL's path: after "scheme://authority", before "?" or "#".
std::string_view urlPath(std::string_view url) {
    url = url.substr(0, std::min(url.find('?'), url.find('#')));
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return url;
    const std::string_view rest = url.substr(scheme + 3);
    const std::size_t slash = rest.find('/');
    return slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
}

std::optional<std::int64_t> regularFileSize(const fs::path& file) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link under the package's name counts as no file
    // and the package is downloaded anew.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

} // namespace

namespace {

constexpr std::array kRemotePackageDownloadErrorNames{
    BatchRenameCore::CaseText{RemotePackageDownloadError::Case::invalidPackageFileName, "invalidPackageFileName"},
    BatchRenameCore::CaseText{RemotePackageDownloadError::Case::badServerResponse, "badServerResponse"},
    BatchRenameCore::CaseText{RemotePackageDownloadError::Case::downloadFailed, "downloadFailed"},
    BatchRenameCore::CaseText{RemotePackageDownloadError::Case::downloadStalled, "downloadStalled"},
    BatchRenameCore::CaseText{RemotePackageDownloadError::Case::downloadTooSlow, "downloadTooSlow"},
    BatchRenameCore::CaseText{RemotePackageDownloadError::Case::redirectRefused, "redirectRefused"},
    BatchRenameCore::CaseText{RemotePackageDownloadError::Case::tooManyRedirects, "tooManyRedirects"},
    BatchRenameCore::CaseText{RemotePackageDownloadError::Case::incompleteDownload, "incompleteDownload"},
    BatchRenameCore::CaseText{RemotePackageDownloadError::Case::packageTooLarge, "packageTooLarge"},
    BatchRenameCore::CaseText{RemotePackageDownloadError::Case::fileOperationFailed, "fileOperationFailed"},
    BatchRenameCore::CaseText{RemotePackageDownloadError::Case::cancelled, "cancelled"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kRemotePackageDownloadErrorNames));

} // namespace

const char* RemotePackageDownloadError::what() const noexcept {
    // what() hands out a plain C string and data() carries no length, so the texts in the table
    // must stay null-terminated literals.
    return BatchRenameCore::caseText(kRemotePackageDownloadErrorNames, kind, "RemotePackageDownloadError").data();
}

std::string RemotePackageDownloadError::errorDescription() const {
    // There is no default label, so a compiler can warn about a case added without a sentence; the
    // return after the switch serves values outside the enumeration. The detail text is left out
    // of all these sentences.
    switch (kind) {
    case Case::invalidPackageFileName: return "The update package's address does not name a usable file.";
    case Case::badServerResponse:
        return "The update package could not be downloaded: the server answered with status " +
               std::to_string(statusCode) + ".";
    case Case::downloadFailed: return "The update package could not be downloaded.";
    case Case::downloadStalled:
        return "The update package download stalled: no data arrived for a long time. Check the network "
               "connection and try again.";
    case Case::downloadTooSlow:
        return "The update package download was stopped: the data arrived too slowly. Check the network "
               "connection and try again.";
    case Case::redirectRefused:
        return "The update package server sent the download to an address that is not followed.";
    case Case::tooManyRedirects:
        return "The update package servers sent the download on more often than is followed.";
    case Case::incompleteDownload:
        return "The update package download is incomplete: the connection ended early. Try again.";
    case Case::packageTooLarge: return "The update package is larger than announced.";
    case Case::fileOperationFailed: return "The update package could not be saved.";
    case Case::cancelled: return "The update was cancelled.";
    }
    return "The update package could not be downloaded.";
}

RemotePackageDownloader::RemotePackageDownloader(std::shared_ptr<BriscoUpdateDownloading> session)
    : RemotePackageDownloader(std::move(session), Limits{}) {}

RemotePackageDownloader::RemotePackageDownloader(std::shared_ptr<BriscoUpdateDownloading> session, Limits limits)
    : m_session(std::move(session)), m_limits(limits) {}

std::string RemotePackageDownloader::packageFileName(std::string_view remoteURL) {
    if (std::optional<std::string> name = updatePackageFileName(remoteURL, fallbackFileName)) return std::move(*name);
    std::string_view path = urlPath(remoteURL);
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    fail(Case::invalidPackageFileName, std::string(path.substr(path.rfind('/') + 1).substr(0, 255)));
}

fs::path RemotePackageDownloader::downloadPackage(const std::string& remoteURL, std::int64_t expectedContentLength,
                                                  const fs::path& directory,
                                                  const CachedPackageCheck& cachedPackageIsUsable,
                                                  const CancellationCheck& isCancelled,
                                                  const ProgressReport& progress) {
    const auto cancelled = [&] { return isCancelled && isCancelled(); };
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) fail(Case::fileOperationFailed, "create cache folder: " + error.message());
    const std::string name = packageFileName(remoteURL);
    const fs::path destination = directory / name;

    // The cheap size comparison comes before the caller's check, which may have to read the whole
    // file. A missing file gives nullopt, which equals no length. An empty check function means
    // the cached file is not reused. A usable cached package is returned even when a cancel is
    // pending, since that is asked only afterwards.
    if (expectedContentLength >= 1 && regularFileSize(destination) == expectedContentLength && cachedPackageIsUsable &&
        cachedPackageIsUsable(destination))
        return destination;
    if (cancelled()) fail(Case::cancelled);
    if (!m_session) fail(Case::downloadFailed, "no download session");

    // An announced length is also the ceiling: 5000 allows 5000 bytes. A length of 0 or less
    // counts as not announced and falls back to the configured maximum.
    const std::uint64_t limit = expectedContentLength >= 1 ? static_cast<std::uint64_t>(expectedContentLength)
                                                          : m_limits.maximumUnannouncedBytes;
    // The package is streamed into a temporary file beside its name (".<name>.download-" and random
    // digits) and renamed over it only once the download is complete.
    LQBatchRename::Infrastructure::DurableWriteOptions options;
    options.temporaryPrefix = "." + name + ".download-";
    // Whatever this throws leaves through writeFileDurably. The catch below matches
    // DurableWriteError alone, so a RemotePackageDownloadError raised here is not rewritten there
    // as fileOperationFailed.
    const auto receive = [&](const std::function<void(std::string_view)>& write) {
        std::uint64_t received = 0;
        std::uint64_t reported = 0;
        std::optional<std::uint64_t> answered; // the answer's Content-Length
        int status = 0;
        // Set by a handler just before it returns false. It is looked at before the transport's
        // own outcome, which knows only that the transfer was stopped and not why.
        std::optional<Case> stoppedFor;
        std::string stopDetail;
        BriscoUpdateDownloading::Handlers handlers;
        handlers.head = [&](int statusCode, std::optional<std::uint64_t> contentLength) {
            status = statusCode;
            if (statusCode < 200 || statusCode > 299) {
                stoppedFor = Case::badServerResponse;
                return false;
            }
            // An oversized answer is refused before any of its body is written. A smaller
            // Content-Length passes here and is caught by the incomplete check at the end; an
            // absent one leaves the counting to the body handler.
            if (contentLength && *contentLength > limit) {
                stoppedFor = Case::packageTooLarge;
                return false;
            }
            answered = contentLength;
            return true;
        };
        handlers.body = [&](std::string_view bytes) {
            // received never exceeds limit, so the subtraction cannot wrap, while received +
            // bytes.size() might. With a limit of 1000 and 900 received, 100 more bytes pass and
            // 101 stop the download with none of that chunk written.
            if (bytes.size() > limit - received) {
                stoppedFor = Case::packageTooLarge;
                return false;
            }
            received += bytes.size();
            try {
                write(bytes);
            } catch (...) {
                // Not thrown through the transport's callback: the download stops and says why.
                const int error = errno;
                stoppedFor = Case::fileOperationFailed;
                stopDetail = "write: " + std::string(std::strerror(error));
                return false;
            }
            // Progress against the announced length, at each further percent.
            const std::uint64_t expected = answered ? *answered : expectedContentLength >= 1 ? static_cast<std::uint64_t>(expectedContentLength) : 0;
            // Whole percents are compared. With 2000 expected and nothing reported yet, 19 bytes
            // are still 0 percent and stay silent, while 20 bytes reach 1 percent and are
            // reported.
            if (progress && expected > 0 && (received * 100 / expected > reported * 100 / expected || received == expected)) {
                reported = received;
                progress(received, expected);
            }
            return true;
        };
        handlers.keepGoing = [&] {
            if (!cancelled()) return true;
            stoppedFor = Case::cancelled;
            return false;
        };

        const BriscoDownloadResult result = m_session->download(remoteURL, m_limits.timeout, handlers);
        if (stoppedFor) fail(*stoppedFor, stopDetail, status);
        // A status of 0 in the result means it has none to give, so the one noted by the head
        // handler stays.
        if (result.statusCode != 0) status = result.statusCode;
        // Fewer bytes than the answer or the update announced: the download broke off, whatever the
        // transport made of it (a package cut short would otherwise fail its signature check).
        const std::optional<std::uint64_t> announced =
            answered ? answered
                     : expectedContentLength >= 1 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(expectedContentLength))
                                                  : std::nullopt;
        // Both lengths must be reached. If the update announced 5000 but the answer said 4000 and
        // delivered 4000, the first test is satisfied and the second still finds the package
        // short. With no length from either side, nothing counts as incomplete.
        const auto incomplete = [&] {
            return (announced && received < *announced) ||
                   (expectedContentLength >= 1 && received < static_cast<std::uint64_t>(expectedContentLength));
        };
        if (result.outcome != BriscoDownloadResult::Outcome::completed) {
            // A cancel is asked about first, so a transfer that broke while one was pending is
            // reported as cancelled and not as a network error.
            if (cancelled()) fail(Case::cancelled);
            if (result.outcome == BriscoDownloadResult::Outcome::stalled) fail(Case::downloadStalled, result.detail);
            if (result.outcome == BriscoDownloadResult::Outcome::tooSlow) fail(Case::downloadTooSlow, result.detail);
            if (result.outcome == BriscoDownloadResult::Outcome::refusedRedirect) fail(Case::redirectRefused, result.detail);
            if (result.outcome == BriscoDownloadResult::Outcome::tooManyRedirects) fail(Case::tooManyRedirects, result.detail);
            // A broken transfer is called incomplete only when some bytes had arrived; a
            // connection that never delivered anything is a plain downloadFailed.
            if (received > 0 && incomplete())
                fail(Case::incompleteDownload, std::to_string(received) + " bytes: " + result.detail);
            fail(Case::downloadFailed, result.detail);
        }
        // Also covers a transfer that completed without any status being reported: status is then
        // still 0.
        if (status < 200 || status > 299) fail(Case::badServerResponse, {}, status);
        // The last point at which a cancel is heeded; once receive returns, the file is put in
        // place without asking again.
        if (cancelled()) fail(Case::cancelled);
        if (incomplete()) fail(Case::incompleteDownload, std::to_string(received) + " bytes");
    };
    try {
        // The writer gets an absolute path with "." and ".." folded away as text, without
        // resolving links; the caller gets destination as it was built from directory.
        LQBatchRename::Infrastructure::writeFileDurably(LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared(),
                                         fs::absolute(destination).lexically_normal().string(), receive, options);
    } catch (const LQBatchRename::Infrastructure::DurableWriteError& error) {
        // A failed sync of the folder is reported too: the package may not survive a crash.
        fail(Case::fileOperationFailed, error.what());
    }
    return destination;
}

} // namespace Utility
