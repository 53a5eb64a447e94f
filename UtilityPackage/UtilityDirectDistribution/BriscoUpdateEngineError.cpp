/*
 * Turns the kind of an update engine error into two fixed texts: a short name from what() and an
 * English sentence from errorDescription(). Both read only `kind` and return string literals, so
 * they allocate nothing, cannot throw, and hand out text that stays valid after the error object
 * is gone. The two switches list the same cases, and a new case needs a line in both.
 */
#include "UtilityPackage/UtilityDirectDistribution/BriscoUpdateEngineError.h"

namespace Utility {

// Each name is spelled like its enumerator, so a printed name can be searched for in the code.
const char* BriscoUpdateEngineError::what() const noexcept {
    switch (kind) {
    case Case::missingFeedURL: return "missingFeedURL";
    case Case::feedUnavailable: return "feedUnavailable";
    case Case::feedTooLarge: return "feedTooLarge";
    case Case::malformedFeed: return "malformedFeed";
    case Case::feedHasNoItem: return "feedHasNoItem";
    case Case::packageUnavailable: return "packageUnavailable";
    case Case::packageTooLarge: return "packageTooLarge";
    case Case::packageLengthMismatch: return "packageLengthMismatch";
    case Case::packageTruncated: return "packageTruncated";
    case Case::invalidPublicKey: return "invalidPublicKey";
    case Case::invalidSignature: return "invalidSignature";
    case Case::versionNotNewer: return "versionNotNewer";
    case Case::packageVersionMismatch: return "packageVersionMismatch";
    case Case::cancelled: return "cancelled";
    case Case::engineFailed: return "engineFailed";
    }
    // Reached only by a value outside the listed cases. The switch has no default, which lets a
    // compiler that checks enum switches warn about a case left out.
    return "engineFailed";
}

std::string_view BriscoUpdateEngineError::errorDescription() const noexcept {
    switch (kind) {
    case Case::missingFeedURL: return "The update feed address is missing.";
    case Case::feedUnavailable: return "The update feed could not be downloaded.";
    case Case::feedTooLarge: return "The update feed is too large.";
    case Case::malformedFeed: return "The update feed is malformed.";
    case Case::feedHasNoItem: return "The update feed contains no update.";
    case Case::packageUnavailable: return "The update package could not be downloaded.";
    case Case::packageTooLarge: return "The update package is too large.";
    case Case::packageLengthMismatch: return "The update package length does not match the feed.";
    case Case::packageTruncated: return "The update package is truncated.";
    case Case::invalidPublicKey: return "The update public key is not a valid Ed25519 key.";
    case Case::invalidSignature: return "The update package signature is invalid.";
    case Case::versionNotNewer: return "The update is not newer than the running version.";
    case Case::packageVersionMismatch: return "The update package does not name the version the feed announces.";
    case Case::cancelled: return "The update was cancelled.";
    case Case::engineFailed: return "The update engine failed.";
    }
    // The same fallback as in what(): an unlisted value reads as engineFailed in both texts.
    return "The update engine failed.";
}

} // namespace Utility
