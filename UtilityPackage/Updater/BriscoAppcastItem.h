#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Utility {

// The largest local feed the update engine reads. The writer keeps every feed within it, cutting
// the release notes when they would not fit.
inline constexpr std::uint64_t kLocalAppcastMaxBytes = 1024u * 1024u;

// One update package as the local feed describes it. Every field goes into the feed (see
// LocalAppcastWriter::appcastXML); only BriscoUpdateMetadataValidator decides whether the item
// can describe an installable update.
struct BriscoAppcastItem {
    // Where the update engine fetches the package: an absolute URL text, written into the feed
    // unchanged (apart from XML escaping). Normally the loopback server's address of the package.
    std::string downloadURL;
    std::string version;      // machine-readable (e.g. a build number): "brisco:version"
    std::string shortVersion; // shown to people: the item title "Version <shortVersion>"
    std::string releaseNotes; // plain text, line feeds kept: the item's description
    std::string edSignature;  // the package's Ed25519 signature as text, passed through unchanged
    std::string installationType; // "application" or "package", in any letter case
    std::int64_t fileSize = 0;     // the package's length in bytes
    std::optional<std::string> minimumSystemVersion; // written trimmed, when not blank
    std::chrono::system_clock::time_point publicationDate;

    friend bool operator==(const BriscoAppcastItem&, const BriscoAppcastItem&) = default;
};

// The scheme of an absolute URL text: the letters, digits, "+", "-" and "." before the first ":",
// starting with a letter, as written (not lower-cased). Nothing when the text has no such scheme.
std::optional<std::string> urlScheme(std::string_view url);

// Whether an item can describe an installable update. No side effects.
struct BriscoUpdateMetadataValidator {
    // Throws BriscoUpdateAdapterError, checking in this order:
    // 1. missingBriscoMetadata listing, in this order, "downloadURL" (no scheme), "edSignature" and
    //    "installationType" (blank after trimming white space and line breaks) and "fileSize" (< 1);
    // 2. unsupportedURLScheme("downloadURL", lower-cased scheme) unless the scheme is http or https
    //    in any letter case;
    // 3. unsupportedInstallationType(installationType as given) unless it is "application" or
    //    "package" in any letter case (not trimmed: " package" is refused).
    // Versions, release notes, the minimum system version and the date are never checked.
    static void validate(const BriscoAppcastItem& item);
};

} // namespace Utility
