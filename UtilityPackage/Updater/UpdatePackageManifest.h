#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Utility {

// Every update package binds the version it holds into its signed bytes: its first entry is a
// small JSON file at the package's top, {"version":"<version text>"}. The signature covers the
// whole package, so the version named there cannot be changed without breaking the signature;
// the engine compares it with the version the feed announces before anything is installed.
inline constexpr std::string_view kUpdatePackageManifestName = "update-manifest.json";
inline constexpr std::size_t kUpdatePackageManifestMaximumBytes = 4096;

// The manifest's bytes for a version.
std::string updatePackageManifestText(std::string_view version);

// The version the package's manifest names. None when the package cannot be read, its first entry
// is not a regular file named kUpdatePackageManifestName at the top (a leading "./" allowed),
// is larger than kUpdatePackageManifestMaximumBytes, or does not hold a JSON object whose
// "version" is a non-empty string. Only the first entry is read.
std::optional<std::string> readUpdatePackageManifestVersion(const std::filesystem::path& packageFile);

} // namespace Utility
