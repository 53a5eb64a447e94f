/*
 * Turns a caught failure of a direct update into the one message the user sees and into a fuller
 * line for the log. The error travels as an exception_ptr and is rethrown inside each function
 * that needs its type, which leaves the pointer usable for the next one. updateFailureMessage
 * picks the table for the error's type, and both the user's text and the log line start from its
 * answer, so the two agree. The log adds the case and the English cause, which the user's text
 * leaves out.
 */
#include "UtilityPackage/Updater/UpdateFailureMessage.h"

#include "UtilityPackage/Utility/Diagnostics/UtilityUpdateLog.h"
#include "UtilityPackage/Utility/Network/HTTPTransportError.h"
#include "UtilityPackage/Updater/BriscoUpdateAdapterError.h"
#include "UtilityPackage/Updater/BriscoUpdateEngineError.h"
#include "UtilityPackage/Updater/BriscoUpdateFramework.h"
#include "UtilityPackage/Updater/LocalUpdateHTTPServer.h"
#include "UtilityPackage/Updater/RemotePackageDownloading.h"
#include "UtilityPackage/Updater/UpdatePackageInstalling.h"

#include <system_error>

namespace Utility {

namespace {

using Message = UtilityUpdateMessage;

// Many engine cases share one message, so the exact case can be told only from the log line.
Message engineMessage(BriscoUpdateEngineError::Case kind) {
    using Case = BriscoUpdateEngineError::Case;
    // Without a default label, a compiler that warns about unhandled enumerators can point at a
    // newly added case. The return after the switch covers values that match none.
    switch (kind) {
    case Case::feedUnavailable:
    case Case::packageUnavailable: return Message::downloadFailed;
    case Case::packageTooLarge: return Message::packageTooLarge;
    case Case::packageTruncated:
    case Case::packageLengthMismatch: return Message::downloadIncomplete;
    // Kept apart from invalidPublicKey below: here the package's signature is at fault, there the
    // key it would be checked with.
    case Case::invalidSignature: return Message::signatureInvalid;
    case Case::invalidPublicKey: return Message::directUpdateUnavailable;
    case Case::versionNotNewer: return Message::versionNotNewer;
    // Faults in the feed's content are shown as an invalid package, while a feed that cannot be
    // fetched counts as a failed download.
    case Case::feedTooLarge:
    case Case::malformedFeed:
    case Case::feedHasNoItem:
    case Case::packageVersionMismatch: return Message::packageInvalid;
    case Case::missingFeedURL:
    case Case::cancelled:
    case Case::engineFailed: return Message::updateFailed;
    }
    return Message::updateFailed;
}

// Unlike the other tables, this one falls back to downloadFailed for a value that matches no case.
Message downloadMessage(RemotePackageDownloadError::Case kind) {
    using Case = RemotePackageDownloadError::Case;
    switch (kind) {
    case Case::downloadStalled: return Message::downloadStalled;
    case Case::downloadTooSlow: return Message::downloadTooSlow;
    case Case::redirectRefused: return Message::redirectRefused;
    case Case::tooManyRedirects: return Message::redirectLoop;
    case Case::incompleteDownload: return Message::downloadIncomplete;
    case Case::packageTooLarge: return Message::packageTooLarge;
    case Case::fileOperationFailed: return Message::fileWriteFailed;
    case Case::invalidPackageFileName:
    case Case::badServerResponse:
    case Case::downloadFailed: return Message::downloadFailed;
    // Cancelling has no message of its own and gets the general one, as in engineMessage.
    case Case::cancelled: return Message::updateFailed;
    }
    return Message::downloadFailed;
}

Message installMessage(UpdatePackageInstallError::Case kind) {
    using Case = UpdatePackageInstallError::Case;
    switch (kind) {
    case Case::olderThanCurrent: return Message::versionNotNewer;
    case Case::packageTooLarge:
    // Too many entries is the unpacker's second size limit, so the user sees the same message as
    // for too many bytes.
    case Case::tooManyEntries: return Message::packageTooLarge;
    case Case::invalidVersion:
    // unreadablePackage and unsafeEntry come from the unpacker: a damaged archive and a refused
    // entry both read as an invalid package, and the detail in the log tells them apart.
    case Case::unreadablePackage:
    case Case::unsafeEntry:
    case Case::missingLauncher:
    case Case::programVersionMismatch: return Message::packageInvalid;
    case Case::programCannotStart: return Message::programCannotStart;
    case Case::failedToStartBefore: return Message::versionFailedBefore;
    // The unpacker reports failed system calls, such as mkdir or write, under this case.
    case Case::installFailed: return Message::fileWriteFailed;
    case Case::launchFailed: return Message::launchFailed;
    }
    return Message::updateFailed;
}

Message adapterMessage(BriscoUpdateAdapterError::Case kind) {
    using Case = BriscoUpdateAdapterError::Case;
    switch (kind) {
    case Case::updateCycleAlreadyInProgress: return Message::updateInProgress;
    case Case::localAppcastUnavailable: return Message::fileWriteFailed;
    // These cases lie in how the installation is set up rather than in one download, so they share
    // the message that direct updates are not available.
    case Case::missingBriscoMetadata:
    case Case::unsupportedInstallationType:
    case Case::unsupportedURLScheme:
    case Case::missingBriscoPublicKey:
    case Case::unresolvedPlaceholderPublicKey:
    case Case::privateSigningKeyMaterialRejected: return Message::directUpdateUnavailable;
    }
    return Message::updateFailed;
}

// The English cause with the detail some errors carry.
std::string cause(std::exception_ptr error) {
    std::string text = briscoLocalizedDescription(error);
    try {
        // Rethrowing is the way to learn the type behind an exception_ptr. A null pointer must not
        // be rethrown, so it keeps the general description.
        if (error) std::rethrow_exception(error);
    } catch (const UpdatePackageInstallError& failure) {
        // An empty detail adds nothing, which avoids a bare "()" at the end of the line.
        if (!failure.detail.empty()) text += " (" + failure.detail + ")";
    } catch (const HTTPTransportError& failure) {
        if (!failure.detail.empty()) text += " (" + failure.detail + ")";
    } catch (const RemotePackageDownloadError& failure) {
        // This type replaces the general description with its own text before the detail is added.
        text = failure.errorDescription();
        if (!failure.detail.empty()) text += " (" + failure.detail + ")";
    } catch (...) {
    }
    return text;
}

// Uses what() as the case name. A null pointer and a thrown object that is not a std::exception
// both give "unknown".
std::string caseName(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
    }
    return "unknown";
}

} // namespace

UtilityUpdateMessage updateFailureMessage(std::exception_ptr error) {
    // Handlers are tried from top to bottom, so a new type that derives from one listed here has
    // to stand above it.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const BriscoUpdateEngineError& failure) {
        return engineMessage(failure.kind);
    } catch (const RemotePackageDownloadError& failure) {
        return downloadMessage(failure.kind);
    } catch (const UpdatePackageInstallError& failure) {
        return installMessage(failure.kind);
    } catch (const BriscoUpdateAdapterError& failure) {
        return adapterMessage(failure.kind);
    } catch (const HTTPTransportError&) {
        return Message::downloadFailed;
    } catch (const LocalUpdateHTTPServerError&) {
        // Failures of the local server get the general message, unlike transport errors, which
        // count as a failed download.
        return Message::updateFailed;
    } catch (const std::system_error&) {
        return Message::fileWriteFailed;
    } catch (...) {
    }
    // Reached for a null pointer and for types without a handler, so the caller gets a message in
    // each case.
    return Message::updateFailed;
}

std::string updateFailureUserText(std::exception_ptr error) {
    return std::string(updateUserText(updateFailureMessage(error)));
}

void logUpdateFailure(std::string_view topic, std::exception_ptr error) {
    // The line reads: message code, space, case name, colon, cause. The error is examined
    // separately for each part.
    UtilityUpdateLog::failure(topic, std::string(BatchRenameCore::rawValue(updateFailureMessage(error))) + " " +
                                         caseName(error) + ": " + cause(error));
}

} // namespace Utility
