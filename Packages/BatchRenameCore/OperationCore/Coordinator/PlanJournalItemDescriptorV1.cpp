#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorJournalItemDescribing.h"

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/OperationCoordinatorError.h"

#include <string>
#include <string_view>

namespace BatchRenameCore {

namespace {

// The item's additional field `key` as a non-empty string, else the error naming the key.
std::string requiredField(const BatchPlanItemV1& item, std::string_view key) {
    const std::optional<std::string_view> text = item.stringField(key);
    if (!text || text->empty()) {
        throw OperationCoordinatorError::journalDescriptorFieldMissing(item.itemID(), std::string(key));
    }
    return std::string(*text);
}

} // namespace

JournalItemDescriptorV1 PlanJournalItemDescriptorV1::descriptor(const BatchPlanItemV1& item) const {
    // Read in this order so the error names the first missing key.
    JournalItemDescriptorV1 descriptor;
    descriptor.itemID = item.itemID();
    descriptor.volumeID = requiredField(item, "volume_id");
    descriptor.stableIdentity = requiredField(item, "stable_identity");
    descriptor.sourceReference = requiredField(item, "source_reference");
    descriptor.targetReference = requiredField(item, "target_reference");
    descriptor.finalTargetReference = requiredField(item, "final_target_reference");
    return descriptor;
}

} // namespace BatchRenameCore
