#pragma once

#include "App/Operation/Runtime/AppOperationContractsV1.h"
#include "App/Operation/Runtime/AppOperationInterfacesV1.h"
#include "App/Operation/Attributes/AttributePreparedPlanStoreV1.h"
#include "Features/Attributes/Domain/AttributeExecutionContracts.h"
#include "Features/Attributes/Domain/AttributeTimestamps.h"
#include "Infrastructure/FileAccess/FileAccessCoordinator.h"
#include "Packages/Support/JSONValue.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace LQBatchRename {

namespace Infrastructure {
class AttributeMetadataReading;
class FileBookmarking;
class FileIdentityReading;
class FileSystemCalling;
class SecurityScopeAccessing;
class VolumeCapabilityProbing;
} // namespace Infrastructure

// The planner of the attributes family. For each source, in order: the identity (it must be
// verifiable and match the requested scope), a new grant, one access through the coordinator that
// reads the item's timestamps and non-target metadata and its volume's capabilities. Then the
// sealed attribute plan, the core request ("attributes", preview, payload digest = plan digest)
// and its sealed batch plan, and one prepared item per source in the store. Changes nothing on
// disk; a failure at any step stores nothing.
//
// Operation spec: "mutations" (required: objects with "kind", "seconds" and optional
// "nanoseconds"), "precisionNanoseconds" (2,000,000 when absent, not an integer or negative),
// "requestedScope" ("folder", else the file scope).
//
// Items whose volume blocks a requested timestamp (read-only, unknown) are `blocked`; one with a
// timestamp the system cannot set (the creation time on Linux) or a conditional one is `warning`
// and runs, writing the other timestamps; the preview still succeeds and each such item carries
// "ineligibility_reason".
class AttributeOperationPlannerV1 final : public AppOperationFamilyPlanningV1 {
public:
    static constexpr std::int64_t defaultToleranceNanoseconds = 2'000'000;

    // The ports besides the named collaborators; `standard()` gives the Linux adapters.
    struct Environment {
        std::shared_ptr<const Infrastructure::FileBookmarking> bookmarks;
        std::shared_ptr<const Infrastructure::SecurityScopeAccessing> scopeAccessor;
        std::shared_ptr<const Infrastructure::AttributeMetadataReading> metadataReader;
        std::shared_ptr<const Infrastructure::VolumeCapabilityProbing> capabilityProbe;

        static Environment standard(std::shared_ptr<const Infrastructure::FileIdentityReading> identityReader,
                                    Infrastructure::FileSystemCalling& calls);
    };

    AttributeOperationPlannerV1(std::shared_ptr<AttributePreparedPlanStoreV1> itemStore,
                                std::shared_ptr<const Infrastructure::FileIdentityReading> identityReader,
                                Infrastructure::FileAccessCoordinator accessCoordinator, Environment environment);

    // Throws operationFamilyUnavailable (first, for any other family), invalidTargetName with
    // "attribute-mutations-missing", "attribute-mutation-invalid" or "attribute-nanoseconds-invalid",
    // sourceIdentityUnverifiable(itemID), AttributePlanningError, and the errors of the identity
    // reader, bookmarks, the coordinator, the metadata reader and the probe, unchanged.
    AppOperationPreviewProjectionV1 makePreview(const AppOperationPreviewCommandV1& command,
                                                const BatchRenameCore::UUID& requestID) override;

    // The spec's mutations in spec order. A "nanoseconds" count within one second either side of
    // the valid range (a date rounded to the nearest nanosecond, or a date before 1970 written as
    // truncated seconds and a negative rest) is normalised into the second with the excess carried
    // into the seconds; any other invalid count is left for the plan builder to refuse.
    static std::vector<AttributeTimestampMutation> parseMutations(const std::optional<BatchRenameCore::JSONObject>& spec);
    // The spec's "itemMutations": per item ID, mutations (read as above) that item gets in place of
    // the spec's; used to give each item its own earlier times back. Empty when absent.
    static std::map<std::string, std::vector<AttributeTimestampMutation>>
    parseItemMutations(const std::optional<BatchRenameCore::JSONObject>& spec);
    static std::int64_t tolerance(const std::optional<BatchRenameCore::JSONObject>& spec);
    static AttributeRequestedScope requestedScope(const std::optional<BatchRenameCore::JSONObject>& spec);

private:
    std::shared_ptr<AttributePreparedPlanStoreV1> m_itemStore;
    std::shared_ptr<const Infrastructure::FileIdentityReading> m_identityReader;
    Infrastructure::FileAccessCoordinator m_accessCoordinator;
    Environment m_environment;
};

} // namespace LQBatchRename
