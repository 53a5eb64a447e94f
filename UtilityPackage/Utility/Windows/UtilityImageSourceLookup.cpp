/*
 * Decides which bundle an asset image is looked up in, treating a blank identifier like a missing
 * one. The result is a string of its own, independent of the source.
 */
#include "UtilityPackage/Utility/Windows/UtilityImageSourceLookup.h"

#include "Packages/Support/TextTrimming.h"

namespace Utility {

std::optional<std::string> assetBundleIdentifier(const ImageSource& source) {
    if (source.kind() != ImageSource::Case::assetName || !source.bundleIdentifier()) return std::nullopt;
    const auto trimmed = LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(*source.bundleIdentifier());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

} // namespace Utility
