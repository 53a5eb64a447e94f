#pragma once

#include "Packages/Support/LQError.h"

#include <string>
#include <string_view>

namespace Utility {

// Why the update engine ended a cycle without installing. Two errors are equal when their cases
// are; `detail` is for developers (a status code, a transport's text) and takes no part in the
// comparison or in the user's message. what() is the case name; errorDescription() the English
// sentence a user sees.
struct BriscoUpdateEngineError : BatchRenameCore::LQError {
    enum class Case {
        missingFeedURL,        // the delegate named no feed address
        feedUnavailable,       // the feed could not be fetched (transport failure, status outside 2xx)
        feedTooLarge,          // the feed passed its size limit
        malformedFeed,         // the feed is not a one-channel RSS document the engine can read
        feedHasNoItem,         // the feed names no update
        packageUnavailable,    // the package could not be fetched (transport failure, status outside 2xx)
        packageTooLarge,       // the announced length passes the package size limit
        packageLengthMismatch, // more bytes than announced, or the server announced another length
        packageTruncated,      // fewer bytes than announced
        invalidPublicKey,      // the configured key is not base64 of a 32-byte Ed25519 public key
        invalidSignature,      // the signature is malformed or does not verify over the package bytes
        versionNotNewer,       // the feed's version is not newer than the running version
        packageVersionMismatch, // the package's signed manifest is missing or names another version
        cancelled,             // the cycle was cancelled or the update declined
        engineFailed,          // any other failure of the engine (its staging folder, file writes)
    };

    Case kind = Case::engineFailed;
    std::string detail;

    BriscoUpdateEngineError() = default;
    explicit BriscoUpdateEngineError(Case k, std::string d = {}) : kind(k), detail(std::move(d)) {}

    const char* what() const noexcept override;
    // "The update feed address is missing.", "The update feed could not be downloaded.",
    // "The update feed is too large.", "The update feed is malformed.", "The update feed contains no
    // update.", "The update package could not be downloaded.", "The update package is too large.",
    // "The update package length does not match the feed.", "The update package is truncated.",
    // "The update public key is not a valid Ed25519 key.", "The update package signature is
    // invalid.", "The update is not newer than the running version.", "The update package does not
    // name the version the feed announces.", "The update was cancelled.", "The update engine failed."
    std::string_view errorDescription() const noexcept;

    friend bool operator==(const BriscoUpdateEngineError& a, const BriscoUpdateEngineError& b) noexcept {
        return a.kind == b.kind;
    }
};

} // namespace Utility
