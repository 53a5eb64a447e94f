/*
 * Gives the kind of an engine error its text, from two compile-time tables: one with the case
 * names, one with the sentences a user reads. what() and errorDescription() look the same `kind`
 * up in their own table, so the two strings describe the same case. Neither reads `detail`, so a
 * status code or transport text put there does not reach the user through them. The tables are
 * constant, so the lookups need no lock and no order. A new case needs a row in both tables.
 */
#include "UtilityPackage/Updater/BriscoUpdateEngineError.h"

#include "Packages/Support/CaseText.h"

#include <array>

namespace Utility {

namespace {

// The texts are string literals, and what() depends on that: it hands out a bare pointer, which
// needs the terminating null that a literal has.
constexpr std::array kBriscoUpdateEngineErrorNames{
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::missingFeedURL, "missingFeedURL"},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::feedUnavailable, "feedUnavailable"},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::feedTooLarge, "feedTooLarge"},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::malformedFeed, "malformedFeed"},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::feedHasNoItem, "feedHasNoItem"},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::packageUnavailable, "packageUnavailable"},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::packageTooLarge, "packageTooLarge"},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::packageLengthMismatch, "packageLengthMismatch"},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::packageTruncated, "packageTruncated"},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::invalidPublicKey, "invalidPublicKey"},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::invalidSignature, "invalidSignature"},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::versionNotNewer, "versionNotNewer"},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::packageVersionMismatch, "packageVersionMismatch"},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::cancelled, "cancelled"},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::engineFailed, "engineFailed"},
};
// Checked while compiling, so a case added to the enum without its row stops the build instead of
// showing up as the fallback text.
static_assert(BatchRenameCore::hasEachCaseOnce(kBriscoUpdateEngineErrorNames));

// Same cases as the name table, but with full sentences, because these reach the user.
constexpr std::array kBriscoUpdateEngineErrorDescriptions{
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::missingFeedURL, "The update feed address is missing."},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::feedUnavailable,
                              "The update feed could not be downloaded."},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::feedTooLarge, "The update feed is too large."},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::malformedFeed, "The update feed is malformed."},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::feedHasNoItem, "The update feed contains no update."},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::packageUnavailable,
                              "The update package could not be downloaded."},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::packageTooLarge, "The update package is too large."},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::packageLengthMismatch,
                              "The update package length does not match the feed."},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::packageTruncated, "The update package is truncated."},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::invalidPublicKey,
                              "The update public key is not a valid Ed25519 key."},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::invalidSignature,
                              "The update package signature is invalid."},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::versionNotNewer,
                              "The update is not newer than the running version."},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::packageVersionMismatch,
                              "The update package does not name the version the feed announces."},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::cancelled, "The update was cancelled."},
    BatchRenameCore::CaseText{BriscoUpdateEngineError::Case::engineFailed, "The update engine failed."},
};
// A separate check, since the two tables are edited independently: a row added to one says nothing
// about the other.
static_assert(BatchRenameCore::hasEachCaseOnce(kBriscoUpdateEngineErrorDescriptions));

} // namespace

// For a kind of packageTruncated this gives "packageTruncated", while errorDescription() gives
// "The update package is truncated."
const char* BriscoUpdateEngineError::what() const noexcept {
    // The last argument covers a kind without a row, such as an integer cast to Case. It repeats
    // the text of engineFailed, the default kind.
    return BatchRenameCore::caseText(kBriscoUpdateEngineErrorNames, kind, "engineFailed").data();
}

// The view points at constant text, not into the error, so it stays usable after the error is
// gone.
std::string_view BriscoUpdateEngineError::errorDescription() const noexcept {
    return BatchRenameCore::caseText(kBriscoUpdateEngineErrorDescriptions, kind, "The update engine failed.");
}

} // namespace Utility
