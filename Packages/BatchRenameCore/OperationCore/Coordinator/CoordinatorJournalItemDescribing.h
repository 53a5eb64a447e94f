#pragma once

#include "Packages/BatchRenameCore/OperationCore/Journal/JournalTypesV1.h"

namespace BatchRenameCore {

class BatchPlanItemV1;

// Port: describes a plan item to the operation journal. Called from the runner's worker threads,
// possibly from several runs at once; implementations must tolerate that.
class CoordinatorJournalItemDescribing {
public:
    virtual ~CoordinatorJournalItemDescribing() = default;

    // Throws when the item cannot be described (OperationCoordinatorError::
    // journalDescriptorFieldMissing for the standard describer).
    virtual JournalItemDescriptorV1 descriptor(const BatchPlanItemV1& item) const = 0;
};

// The standard describer: copies the item's additional fields "volume_id", "stable_identity",
// "source_reference", "target_reference" and "final_target_reference", in that order, into the
// descriptor, with the item's identifier. Each must be a non-empty JSON string; the first that is
// absent, of another kind or empty throws journalDescriptorFieldMissing(itemID, key). Stateless.
class PlanJournalItemDescriptorV1 final : public CoordinatorJournalItemDescribing {
public:
    PlanJournalItemDescriptorV1() = default;

    JournalItemDescriptorV1 descriptor(const BatchPlanItemV1& item) const override;
};

} // namespace BatchRenameCore
