#pragma once

#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Utility {

struct UtilityDirectUpdateAppcastItem;
struct UtilityUpdatePromptInfo;

// Why an update is not offered although the service announced it: every field of the offer is
// bounded, and an offer that could never be installed is refused before the user is asked.
enum class UtilityUpdateOfferRefusal {
    versionUnusable,        // the package version is empty, longer than 64 characters or not a version text
    displayVersionTooLong,  // the version shown to the user passes 64 characters
    releaseNotesTooLong,    // the release notes pass 10,000 bytes
    downloadAddressUnusable, // not an http or https address with a host, or longer than 2,048 bytes
    packageNameUnusable,    // the address's last path component is not a usable file name
    signatureUnusable,      // the signature is not 1 to 200 letters of base64
    installationTypeTooLong, // the installation type passes 32 characters
    packageSizeUnusable,    // the package size is below 1 byte or above 2 GiB
    minimumSystemVersionTooLong, // the minimum system version passes 64 characters
};

inline constexpr std::array kUtilityUpdateOfferRefusalRaw{
    std::pair{UtilityUpdateOfferRefusal::versionUnusable, std::string_view{"offer-version-unusable"}},
    std::pair{UtilityUpdateOfferRefusal::displayVersionTooLong, std::string_view{"offer-display-version-too-long"}},
    std::pair{UtilityUpdateOfferRefusal::releaseNotesTooLong, std::string_view{"offer-release-notes-too-long"}},
    std::pair{UtilityUpdateOfferRefusal::downloadAddressUnusable, std::string_view{"offer-download-address-unusable"}},
    std::pair{UtilityUpdateOfferRefusal::packageNameUnusable, std::string_view{"offer-package-name-unusable"}},
    std::pair{UtilityUpdateOfferRefusal::signatureUnusable, std::string_view{"offer-signature-unusable"}},
    std::pair{UtilityUpdateOfferRefusal::installationTypeTooLong, std::string_view{"offer-installation-type-too-long"}},
    std::pair{UtilityUpdateOfferRefusal::packageSizeUnusable, std::string_view{"offer-package-size-unusable"}},
    std::pair{UtilityUpdateOfferRefusal::minimumSystemVersionTooLong,
              std::string_view{"offer-minimum-system-version-too-long"}},
};

// The fields the update prompt shows (version and release notes).
std::optional<UtilityUpdateOfferRefusal> updatePromptRefusal(const UtilityUpdatePromptInfo& prompt);
// Every field of a direct update's package description, the prompt's included.
std::optional<UtilityUpdateOfferRefusal> directUpdateOfferRefusal(const UtilityDirectUpdateAppcastItem& item,
                                                                  const UtilityUpdatePromptInfo& prompt);

// What the user reads for a refusal: Chinese, its cause and what to do.
std::string_view updateOfferRefusalUserText(UtilityUpdateOfferRefusal refusal);

// The file name an update package is saved under: the last component of the address's path (query
// and fragment dropped, trailing "/" ignored, percent escapes decoded); `fallback` when the address
// has no path. None for ".", "..", a path of only "/", a name holding "/" or NUL once decoded, a
// name beginning with "." and a name longer than 255 bytes.
std::optional<std::string> updatePackageFileName(std::string_view address, std::string_view fallback);

} // namespace Utility

template <>
struct BatchRenameCore::RawValueTable<Utility::UtilityUpdateOfferRefusal> {
    static constexpr const auto& entries = Utility::kUtilityUpdateOfferRefusalRaw;
};
