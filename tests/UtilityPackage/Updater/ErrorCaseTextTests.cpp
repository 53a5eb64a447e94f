// Every case of the errors below keeps its name and fixed texts byte for byte: the names are what
// logs and diagnostics carry, the texts what a user or a log reads.

#include "UtilityPackage/Updater/BriscoUpdateAdapterError.h"
#include "UtilityPackage/Updater/BriscoUpdateEngineError.h"
#include "UtilityPackage/Updater/LocalUpdateHTTPServer.h"
#include "UtilityPackage/Updater/RemotePackageDownloading.h"
#include "UtilityPackage/Updater/UpdatePackageBuilder.h"
#include "UtilityPackage/Updater/UpdatePackageInstalling.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

using namespace Utility;

// The shape shared by the tests in this suite: a table of case and text, and a loop that builds a
// default error, sets its kind and compares. Here what() must give the bare case name, not a
// sentence.
TEST(ErrorCaseTexts, UpdatePackageInstallErrorNames) {
    using Case = UpdatePackageInstallError::Case;
    // Written out by hand, with the names repeated as literals, so renaming a case in the enum
    // alone makes its row fail. A newly added case is not covered until it gets a row of its own.
    const std::pair<Case, std::string_view> expected[] = {
        {Case::invalidVersion, "invalidVersion"},
        {Case::olderThanCurrent, "olderThanCurrent"},
        {Case::unreadablePackage, "unreadablePackage"},
        {Case::unsafeEntry, "unsafeEntry"},
        {Case::packageTooLarge, "packageTooLarge"},
        {Case::tooManyEntries, "tooManyEntries"},
        {Case::missingLauncher, "missingLauncher"},
        {Case::installFailed, "installFailed"},
        {Case::launchFailed, "launchFailed"},
        {Case::failedToStartBefore, "failedToStartBefore"},
        {Case::programVersionMismatch, "programVersionMismatch"},
        {Case::programCannotStart, "programCannotStart"},
    };
    // A mismatch does not stop the loop, so one run shows all the rows that differ.
    for (const auto& [kind, text] : expected) {
        // Default construction followed by setting the kind leaves any other detail at its
        // default, so the text compared is the one that belongs to the case itself.
        UpdatePackageInstallError error;
        error.kind = kind;
        // Compared as string views, which means by characters and not by pointer.
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

// The sentence side of the same twelve cases: errorDescription() is what a person reads, while
// what() stays the short name. Both tables need a row when a case is added.
TEST(ErrorCaseTexts, UpdatePackageInstallErrorDescriptions) {
    using Case = UpdatePackageInstallError::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::invalidVersion, "The update's version cannot be used as an install folder name."},
        {Case::olderThanCurrent, "The update is older than the installed version."},
        {Case::unreadablePackage, "The update package could not be read."},
        {Case::unsafeEntry, "The update package contains an entry that cannot be installed safely."},
        {Case::packageTooLarge, "The update package is larger than allowed."},
        {Case::tooManyEntries, "The update package contains more entries than allowed."},
        {Case::missingLauncher, "The update package does not contain the application's launcher."},
        {Case::installFailed, "The update could not be installed."},
        {Case::launchFailed, "The updated application could not be started."},
        {Case::failedToStartBefore, "This version could not start on this machine before and is not installed again."},
        {Case::programVersionMismatch, "The update's program reports another version than the package was signed as."},
        {Case::programCannotStart, "The update's program cannot start on this machine."},
    };
    for (const auto& [kind, text] : expected) {
        UpdatePackageInstallError error;
        error.kind = kind;
        EXPECT_EQ(std::string_view(error.errorDescription()), text);
    }
}

// Some names, such as packageTooLarge and cancelled, also occur in the download error, so a name
// alone does not tell which type it came from.
TEST(ErrorCaseTexts, BriscoUpdateEngineErrorNames) {
    using Case = BriscoUpdateEngineError::Case;
    // The name invalidSignature also appears in the diagnostic log line that the end-to-end test
    // expects, so changing it here means changing it there.
    const std::pair<Case, std::string_view> expected[] = {
        {Case::missingFeedURL, "missingFeedURL"},
        {Case::feedUnavailable, "feedUnavailable"},
        {Case::feedTooLarge, "feedTooLarge"},
        {Case::malformedFeed, "malformedFeed"},
        {Case::feedHasNoItem, "feedHasNoItem"},
        {Case::packageUnavailable, "packageUnavailable"},
        {Case::packageTooLarge, "packageTooLarge"},
        {Case::packageLengthMismatch, "packageLengthMismatch"},
        {Case::packageTruncated, "packageTruncated"},
        {Case::invalidPublicKey, "invalidPublicKey"},
        {Case::invalidSignature, "invalidSignature"},
        {Case::versionNotNewer, "versionNotNewer"},
        {Case::packageVersionMismatch, "packageVersionMismatch"},
        {Case::cancelled, "cancelled"},
        {Case::engineFailed, "engineFailed"},
    };
    for (const auto& [kind, text] : expected) {
        BriscoUpdateEngineError error;
        error.kind = kind;
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

// The engine's sentences are its own even where a case shares its name with another type:
// packageTooLarge reads "is too large" here and "is larger than allowed" for the installer.
TEST(ErrorCaseTexts, BriscoUpdateEngineErrorDescriptions) {
    using Case = BriscoUpdateEngineError::Case;
    // Length problems have two separate texts: packageLengthMismatch is about disagreement with
    // the feed, packageTruncated about a package that is cut short. The invalidSignature sentence
    // is also part of the log line checked end to end.
    const std::pair<Case, std::string_view> expected[] = {
        {Case::missingFeedURL, "The update feed address is missing."},
        {Case::feedUnavailable, "The update feed could not be downloaded."},
        {Case::feedTooLarge, "The update feed is too large."},
        {Case::malformedFeed, "The update feed is malformed."},
        {Case::feedHasNoItem, "The update feed contains no update."},
        {Case::packageUnavailable, "The update package could not be downloaded."},
        {Case::packageTooLarge, "The update package is too large."},
        {Case::packageLengthMismatch, "The update package length does not match the feed."},
        {Case::packageTruncated, "The update package is truncated."},
        {Case::invalidPublicKey, "The update public key is not a valid Ed25519 key."},
        {Case::invalidSignature, "The update package signature is invalid."},
        {Case::versionNotNewer, "The update is not newer than the running version."},
        {Case::packageVersionMismatch, "The update package does not name the version the feed announces."},
        {Case::cancelled, "The update was cancelled."},
        {Case::engineFailed, "The update engine failed."},
    };
    for (const auto& [kind, text] : expected) {
        BriscoUpdateEngineError error;
        error.kind = kind;
        // The view is used within this one expression, so it stays valid even if
        // errorDescription() answers a temporary string.
        EXPECT_EQ(std::string_view(error.errorDescription()), text);
    }
}

// Only names are checked here. The sentences of this type can carry details such as field names or
// a scheme, and the adapter error text tests for the appcast writer cover those.
TEST(ErrorCaseTexts, BriscoUpdateAdapterErrorNames) {
    using Case = BriscoUpdateAdapterError::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::missingBriscoMetadata, "missingBriscoMetadata"},
        {Case::unsupportedInstallationType, "unsupportedInstallationType"},
        {Case::unsupportedURLScheme, "unsupportedURLScheme"},
        {Case::missingBriscoPublicKey, "missingBriscoPublicKey"},
        {Case::unresolvedPlaceholderPublicKey, "unresolvedPlaceholderPublicKey"},
        {Case::privateSigningKeyMaterialRejected, "privateSigningKeyMaterialRejected"},
        {Case::localAppcastUnavailable, "localAppcastUnavailable"},
        {Case::updateCycleAlreadyInProgress, "updateCycleAlreadyInProgress"},
    };
    for (const auto& [kind, text] : expected) {
        // No field list, scheme or type is filled in, which shows that the name does not depend on
        // such details.
        BriscoUpdateAdapterError error;
        error.kind = kind;
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

// The names keep apart using the server in the wrong state (alreadyStarted, notStarted), a file it
// cannot serve (fileUnavailable, invalidFileURL) and trouble with its own port or address.
TEST(ErrorCaseTexts, LocalUpdateHTTPServerErrorNames) {
    using Case = LocalUpdateHTTPServerError::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::fileUnavailable, "fileUnavailable"},
        {Case::failedToStart, "failedToStart"},
        {Case::alreadyStarted, "alreadyStarted"},
        {Case::notStarted, "notStarted"},
        {Case::invalidFileURL, "invalidFileURL"},
        {Case::invalidListenerPort, "invalidListenerPort"},
        {Case::invalidResponseURL, "invalidResponseURL"},
    };
    for (const auto& [kind, text] : expected) {
        LocalUpdateHTTPServerError error;
        error.kind = kind;
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

// Slow and broken transfers have names of their own: downloadStalled, downloadTooSlow and
// incompleteDownload are distinct from the general downloadFailed, so a log can tell them apart.
TEST(ErrorCaseTexts, RemotePackageDownloadErrorNames) {
    using Case = RemotePackageDownloadError::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::invalidPackageFileName, "invalidPackageFileName"},
        {Case::badServerResponse, "badServerResponse"},
        {Case::downloadFailed, "downloadFailed"},
        {Case::downloadStalled, "downloadStalled"},
        {Case::downloadTooSlow, "downloadTooSlow"},
        {Case::redirectRefused, "redirectRefused"},
        {Case::tooManyRedirects, "tooManyRedirects"},
        {Case::incompleteDownload, "incompleteDownload"},
        {Case::packageTooLarge, "packageTooLarge"},
        {Case::fileOperationFailed, "fileOperationFailed"},
        {Case::cancelled, "cancelled"},
    };
    for (const auto& [kind, text] : expected) {
        RemotePackageDownloadError error;
        error.kind = kind;
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

// These belong to making a package, not installing one. invalidVersion exists in the installer's
// error as well and has the same spelling there.
TEST(ErrorCaseTexts, UpdatePackageBuildErrorNames) {
    using Case = UpdatePackageBuildError::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::unreadableBuildFolder, "unreadableBuildFolder"},
        {Case::unsupportedEntry, "unsupportedEntry"},
        {Case::invalidVersion, "invalidVersion"},
        {Case::invalidKey, "invalidKey"},
        {Case::writeFailed, "writeFailed"},
        {Case::cryptoFailed, "cryptoFailed"},
    };
    // As in the other tables, the enum value selects the case and the literal beside it is the
    // contract; reordering the enum changes nothing here, renaming does.
    for (const auto& [kind, text] : expected) {
        UpdatePackageBuildError error;
        error.kind = kind;
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

} // namespace
