#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorJournalItemDescribing.h"

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/OperationCoordinatorError.h"

#include <string>
#include <string_view>

namespace BatchRenameCore {

namespace {

// The item's additional field `key` as a non-empty string, else the error naming the key.
const std::string& requiredField(const BatchPlanItemV1& item, std::string_view key) {
    const JSONObject& fields = item.additionalFields();
    const auto found = fields.find(key);
    const std::string* text = found == fields.end() ? nullptr : found->second.ifString();
    if (text == nullptr || text->empty()) {
        throw OperationCoordinatorError::journalDescriptorFieldMissing(item.itemID(), std::string(key));
    }
    return *text;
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
