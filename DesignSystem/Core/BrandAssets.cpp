/*
 * Keeps the provenance records of two brand images and converts such records to and from JSON. The
 * records are built in code, with one owner text shared by both and one digest per image filling
 * both digest fields. The hash at the end combines the same seven fields that the JSON carries, so
 * a new field has to be added to the writer, the reader and the hash together.
 */
#include "DesignSystem/Core/BrandAssets.h"

#include "Packages/Support/JSONObjectReader.h"

namespace LQBatchRename {

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONObjectReader;
using BatchRenameCore::JSONValue;

JSONValue BrandAssetProvenance::toJSON() const {
    // The evidence level is written as its raw text, which requiredEnum turns back into the enum
    // on reading. The keys here must stay identical to those in fromJSON, or a written record no
    // longer reads back.
    return JSONObject{
        {"assetName", assetName},
        {"owner", owner},
        {"sourcePath", sourcePath},
        {"sourceSHA256", sourceSHA256},
        {"catalogSHA256", catalogSHA256},
        {"treatment", treatment},
        {"evidenceLevel", std::string(BatchRenameCore::rawValue(evidenceLevel))},
    };
}

BrandAssetProvenance BrandAssetProvenance::fromJSON(const JSONValue& json, const std::string& path) {
    // The path goes to the reader along with the value. All seven keys are read as required, with
    // no defaults filled in here.
    const JSONObjectReader reader(json, path);
    BrandAssetProvenance value;
    value.assetName = reader.requiredString("assetName");
    value.owner = reader.requiredString("owner");
    value.sourcePath = reader.requiredString("sourcePath");
    value.sourceSHA256 = reader.requiredString("sourceSHA256");
    value.catalogSHA256 = reader.requiredString("catalogSHA256");
    value.treatment = reader.requiredString("treatment");
    value.evidenceLevel = reader.requiredEnum<DesignEvidenceLevel>("evidenceLevel");
    return value;
}

namespace BrandAssets {

namespace {

constexpr const char* kOwner = "岚桥软件（用户声明拥有或已获授权）";

// The digests are of the files as shipped in the resources; the images were drawn for this
// program, so the source file and the shipped file are the same bytes.
constexpr const char* kProductLogoSHA256 = "dc7d4349e56634b4a5c32e04c89a8a265bfc0ca3aa9c6e16c283bc6bdd74f24e";
constexpr const char* kAppIconSHA256 = "850ad8f285d65f82f1c563e737446a53a3bee005df45d76ed37daa970607be3f";

} // namespace

const BrandAssetProvenance& productLogo() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // Initialization of a function static is thread-safe.
    static const BrandAssetProvenance value{
        "ProductLogo",
        kOwner,
        "DesignSystem/Views/Resources/assets/ProductLogo.svg",
        kProductLogoSHA256,
        kProductLogoSHA256,
        "Replaced with the authorized Mac design-directory fillet logo; catalog bytes match the supplied source exactly.",
        DesignEvidenceLevel::measured,
    };
    return value;
}

const BrandAssetProvenance& appIcon() {
    static const BrandAssetProvenance value{
        "AppIcon",
        kOwner,
        "packaging/icons/hicolor/scalable/apps/lqbatchrename.svg",
        kAppIconSHA256,
        kAppIconSHA256,
        "Mac AppIcon sizes are deterministic downscales of the supplied authorized fillet app icon.",
        DesignEvidenceLevel::measured,
    };
    return value;
}

} // namespace BrandAssets

} // namespace LQBatchRename

std::size_t std::hash<LQBatchRename::BrandAssetProvenance>::operator()(
    const LQBatchRename::BrandAssetProvenance& value) const noexcept {
    std::size_t seed = 0;
    // Mixing in the shifted seed makes the result depend on order, so two fields that swap their
    // texts normally hash differently. A plain XOR would also cancel out equal neighbours, such as
    // the two identical digests of each record above.
    const auto combine = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    for (const std::string* field : {&value.assetName, &value.owner, &value.sourcePath, &value.sourceSHA256,
                                     &value.catalogSHA256, &value.treatment}) {
        combine(std::hash<std::string>{}(*field));
    }
    combine(std::hash<std::string_view>{}(BatchRenameCore::rawValue(value.evidenceLevel)));
    return seed;
}
