#pragma once

#include "App/Operation/Attributes/AttributePreparedPlanStoreV1.h"
#include "Features/Attributes/Domain/AttributeExecutionContracts.h"
#include "Infrastructure/FileAccess/FileAccessCoordinator.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionItemAdaptingV1.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace LQBatchRename {

namespace Infrastructure {
class AttributeMetadataReading;
class FileSystemCalling;
class AttributeTimestampWriting;
class FileIdentityReading;
class VolumeCapabilityProbing;
} // namespace Infrastructure

// The item adapter of the "attributes" operation. For one plan item it finds what the planner
// prepared, opens the item under the preview's grant, has a fresh attribute executor write and
// verify the item's timestamps, and answers:
//   - every field written and verified: committed (final identity: the document token of the
//     planned identity, else its resource token), undoable. A time the system cannot set at all
//     (planned `unsupported`, the creation time on Linux) does not count against the item: written
//     the others, it is committed too, and the preview's reason tells that time stayed;
//   - otherwise failed with "attribute.<stage>.<outcome>" of the first failing field, a time that
//     cannot be set only when nothing else failed ("attribute.effect-failed" without one),
//     retryable only for permission-denied. A partial item
//     (some timestamps changed, then a failure) gets the prefix "attribute.partial." and stays
//     undoable: it records its undo snapshot like a committed one and is flagged undo-eligible;
//   - no prepared item: "preview-state-missing"; no plan item: "attribute-result-missing"; the
//     coordinator's refusal: "attribute.authorize.permission-denied" (retryable) or
//     "attribute.authorize.stale-source".
// The undo snapshot holds the timestamps the plan recorded at preview for the kinds that were
// actually written; a kind the volume cannot set (the creation time on Linux) or whose write was
// refused has nothing to restore. Only an access failure the coordinator does not classify is
// thrown.
//
// The volume of the items is probed once per batch (BatchVolumeCapabilityProbe.h): the adapter
// keeps the records of the request it last ran an item of, and starts afresh with another request.
// Besides those and the store it keeps nothing; the engine calls it for one item at a time per
// request.
class AttributeBatchExecutionAdapterV1 final : public BatchRenameCore::BatchExecutionItemAdaptingV1 {
public:
    // The executor's ports; `standard()` gives the Linux probe, reader and writer. Tests inject
    // failing ones.
    struct Environment {
        std::shared_ptr<const Infrastructure::VolumeCapabilityProbing> capabilityProbe;
        std::shared_ptr<const Infrastructure::AttributeMetadataReading> metadataReader;
        std::shared_ptr<const Infrastructure::AttributeTimestampWriting> timestampWriter;

        static Environment standard(std::shared_ptr<const Infrastructure::FileIdentityReading> identityReader,
                                    Infrastructure::FileSystemCalling& calls);
    };

    AttributeBatchExecutionAdapterV1(std::shared_ptr<AttributePreparedPlanStoreV1> itemStore,
                                     Infrastructure::FileAccessCoordinator accessCoordinator,
                                     BatchRenameCore::RenameDiagnosticsV1 diagnostics, Environment environment);

    BatchRenameCore::CoordinatorItemExecutionV1
    execute(const BatchRenameCore::OperationRequestV1& request, const BatchRenameCore::BatchPlanItemV1& item,
            const BatchRenameCore::JournalSideEffectAuthorizationV1& authorization) override;

    // The code of an item the executor did not report succeeded (see above); with the plan item,
    // a time that cannot be set yields to another failure.
    static std::string itemErrorCode(const AttributeItemResult& result, const AttributePlanItem* item = nullptr);
    // `field` ended unchanged because its time cannot be set on the item's volume at all.
    static bool isUnsettable(const AttributePlanItem& item, const AttributeFieldResult& field);
    // The failure an item reports: its first failing field, preferring one that is not unsettable.
    static const AttributeFieldResult* reportedFailure(const AttributeItemResult& result, const AttributePlanItem* item);
    // Every time that can be set was written and verified.
    static bool wroteEverythingSettable(const AttributePlanItem& item, const AttributeItemResult& result);
    // The timestamps to restore for an executed item: the plan's recorded values of the kinds whose
    // write went through (their fields ended at verification, successful or not). A blocked or
    // refused write changed nothing and has nothing to restore.
    static AttributeTimestampSnapshot undoTimestamps(const AttributePlanItem& item, const AttributeItemResult& result);

private:
    // The probe of `requestID`'s batch: the one kept when the request is the last one seen, else a
    // new one replacing it.
    std::shared_ptr<const Infrastructure::VolumeCapabilityProbing> batchProbe(const BatchRenameCore::UUID& requestID);

    std::shared_ptr<AttributePreparedPlanStoreV1> m_itemStore;
    Infrastructure::FileAccessCoordinator m_accessCoordinator;
    BatchRenameCore::RenameDiagnosticsV1 m_diagnostics;
    Environment m_environment;
    std::mutex m_batchMutex;
    std::optional<BatchRenameCore::UUID> m_batchRequestID;
    std::shared_ptr<const Infrastructure::VolumeCapabilityProbing> m_batchProbe;
};

} // namespace LQBatchRename
