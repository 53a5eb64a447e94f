#pragma once

#include "DesignSystem/Core/DesignTokens.h"
#include "Packages/Support/JSONValue.h"

#include <cstddef>
#include <functional>
#include <string>

namespace LQBatchRename {

// Where a brand image of the asset catalogue came from, who owns it, the digests that tie the
// shipped image to its source, what was done to it and how firm the record is. Data only: it
// travels with the program as a statement of origin.
struct BrandAssetProvenance {
    std::string assetName;
    std::string owner;
    // Where the source image lives, relative to the source tree (the images were drawn for this
    // program and kept with it).
    std::string sourcePath;
    // SHA-256 of the source file and of the image as shipped, 64 lowercase hexadecimal digits.
    std::string sourceSHA256;
    std::string catalogSHA256;
    std::string treatment;
    DesignEvidenceLevel evidenceLevel = DesignEvidenceLevel::assumption;

    // Members named as the fields; the level as its raw value.
    BatchRenameCore::JSONValue toJSON() const;
    // All seven members are required; throws BatchRenameCore::DecodingError otherwise.
    static BrandAssetProvenance fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const BrandAssetProvenance&, const BrandAssetProvenance&) = default;
};

// The provenance records of the two brand images.
namespace BrandAssets {

// "ProductLogo": the product logo, also the tray icon's source.
const BrandAssetProvenance& productLogo();
// "AppIcon": the application icon, also installed as the desktop entry's hicolor icon.
const BrandAssetProvenance& appIcon();

} // namespace BrandAssets

} // namespace LQBatchRename

template <>
struct std::hash<LQBatchRename::BrandAssetProvenance> {
    std::size_t operator()(const LQBatchRename::BrandAssetProvenance& value) const noexcept;
};
