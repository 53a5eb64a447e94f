/*
 * Converts a volume's capability record to a JSON object and back. The two directions spell out
 * the same keys separately, so a field that is added or renamed has to change in both. Enum values
 * travel as the texts of the header's raw value tables, not as numbers, so changing a text there
 * changes the stored form.
 */
#include "Infrastructure/FileSystem/VolumeCapabilities.h"

#include "Packages/Support/JSONObjectReader.h"

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

namespace {

// One template serves both enum types, each through its own raw value table: `byteExact` becomes
// "byte-exact", `conditional` becomes "conditional".
template <class E>
JSONValue volumeCapabilitiesRaw(E value) {
    return JSONValue(std::string(BatchRenameCore::rawValue(value)));
}

} // namespace

JSONValue VolumeCapabilities::toJSON() const {
    JSONObject object;
    BatchRenameCore::setIfPresent(object, "volumeIdentity", volumeIdentity,
                                  [](const StableIdentityToken& t) { return t.toJSON(); });
    // Leaving the key out keeps "not reported" apart from a reported false, so the whole-record
    // comparison still tells them apart after a round trip.
    BatchRenameCore::setIfPresent(object, "isReadOnly", isReadOnly, [](bool b) { return JSONValue(b); });
    BatchRenameCore::setIfPresent(object, "isCaseSensitive", isCaseSensitive, [](bool b) { return JSONValue(b); });
    // From here on the keys are written even when the value is `unknown`, because `fromJSON`
    // requires them.
    object.insert_or_assign("unicodeComparison", volumeCapabilitiesRaw(unicodeComparison));
    object.insert_or_assign("sameVolumeRename", volumeCapabilitiesRaw(sameVolumeRename));
    object.insert_or_assign("crossVolumeRename", volumeCapabilitiesRaw(crossVolumeRename));
    object.insert_or_assign("creationTime", volumeCapabilitiesRaw(creationTime));
    object.insert_or_assign("modificationTime", volumeCapabilitiesRaw(modificationTime));
    object.insert_or_assign("accessTime", volumeCapabilitiesRaw(accessTime));
    object.insert_or_assign("providerMaterialization", volumeCapabilitiesRaw(providerMaterialization));
    return JSONValue(std::move(object));
}

VolumeCapabilities VolumeCapabilities::fromJSON(const JSONValue& json, const std::string& path) {
    BatchRenameCore::JSONObjectReader reader(json, path);
    VolumeCapabilities capabilities;
    if (const JSONValue* token = reader.optional("volumeIdentity")) {
        // The nested token is decoded with the path of its own member, not that of the enclosing
        // record.
        capabilities.volumeIdentity = StableIdentityToken::fromJSON(*token, reader.memberPath("volumeIdentity"));
    }
    capabilities.isReadOnly = reader.optionalBool("isReadOnly");
    capabilities.isCaseSensitive = reader.optionalBool("isCaseSensitive");
    // The field's default of `unknown` does not stand in for a missing key here.
    capabilities.unicodeComparison = reader.requiredEnum<UnicodeComparisonForm>("unicodeComparison");
    capabilities.sameVolumeRename = reader.requiredEnum<CapabilityStatus>("sameVolumeRename");
    capabilities.crossVolumeRename = reader.requiredEnum<CapabilityStatus>("crossVolumeRename");
    capabilities.creationTime = reader.requiredEnum<CapabilityStatus>("creationTime");
    capabilities.modificationTime = reader.requiredEnum<CapabilityStatus>("modificationTime");
    capabilities.accessTime = reader.requiredEnum<CapabilityStatus>("accessTime");
    capabilities.providerMaterialization = reader.requiredEnum<CapabilityStatus>("providerMaterialization");
    return capabilities;
}

} // namespace LQBatchRename::Infrastructure
