/*
 * Supplies the attribute tests with values the plan builder accepts as they come, so that a test
 * changes just the part it is about. command() takes items from planningItem(), which fills in
 * volume(). Identity tokens are hashed from seed strings, so equal seeds give equal tokens, while
 * grant and request IDs are random on each call.
 */
#pragma once

// Small builders of attribute values shared by the attribute domain tests.

#include "Features/Attributes/Domain/AttributePlan.h"
#include "Features/Attributes/Domain/AttributeTimestamps.h"

#include <string>

namespace LQBatchRename::AttributeTestValues {

inline Infrastructure::StableIdentityToken token(const std::string& seed) {
    return Infrastructure::StableIdentityToken::hashing(seed);
}

inline AttributeTimestampValue at(std::int64_t seconds, std::int32_t nanoseconds = 0) { return {seconds, nanoseconds}; }

inline Infrastructure::VolumeCapabilities volume(const std::string& seed = "volume") {
    Infrastructure::VolumeCapabilities v;
    v.volumeIdentity = token(seed);
    v.isReadOnly = false;
    // On a writable volume a creation mutation is therefore planned as unsupported.
    v.creationTime = Infrastructure::CapabilityStatus::unsupported;
    v.modificationTime = Infrastructure::CapabilityStatus::supported;
    v.accessTime = Infrastructure::CapabilityStatus::supported;
    return v;
}

inline AttributePlanningItem planningItem(const std::string& itemID, const std::string& volumeSeed = "volume") {
    AttributePlanningItem item;
    item.itemID = itemID;
    item.grantID = BatchRenameCore::UUID::random();
    // The same seed goes into the capabilities below; the builder refuses an item whose two volume
    // tokens differ.
    item.expectedIdentity.volume = token(volumeSeed);
    item.expectedIdentity.resource = token("resource:" + itemID);
    item.expectedIdentity.kind = Infrastructure::FileObjectKind::file;
    item.expectedMetadata.timestamps.modification = at(1'000, 5);
    item.expectedMetadata.timestamps.access = at(2'000, 6);
    item.expectedMetadata.nonTarget = {12, 0100644, 1000, 1000, 0, 1};
    item.volumeCapabilities = volume(volumeSeed);
    return item;
}

// The default tolerance of 2'000'000 ns is 2 ms, inside the accepted range of 0 to 1 s.
inline AttributePlanCommand command(std::vector<AttributePlanningItem> items,
                                    std::vector<AttributeTimestampMutation> mutations,
                                    std::int64_t tolerance = 2'000'000) {
    AttributePlanCommand c;
    c.requestID = BatchRenameCore::UUID::random();
    c.items = std::move(items);
    c.mutations = std::move(mutations);
    c.precision = {tolerance};
    return c;
}

} // namespace LQBatchRename::AttributeTestValues
