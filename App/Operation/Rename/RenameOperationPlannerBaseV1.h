#pragma once

#include "App/Operation/Rename/RenamePlanningSupportV1.h"
#include "App/Operation/Rename/RenamePreviewStepsV1.h"
#include "App/Operation/Runtime/AppOperationContractsV1.h"
#include "App/Operation/Runtime/AppOperationInterfacesV1.h"
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Runtime/OperationPlanningSupportV1.h"
#include "Infrastructure/FileAccess/FileAccessCoordinator.h"
#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineProcessor.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/Support/UUID.h"

#include <cassert>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename {

namespace Infrastructure {
class FileBookmarking;
class FileIdentityReading;
class FileSystemCalling;
class InMemoryProcessingDestinationGrantStoreV1;
class SecurityScopeAccessing;
} // namespace Infrastructure

// What a rename planner reaches besides its named collaborators; the defaults are the Linux
// adapters, the system clock and the host's time zone.
struct RenamePlannerEnvironmentV1 {
    std::shared_ptr<const Infrastructure::FileBookmarking> bookmarks;
    std::shared_ptr<const Infrastructure::SecurityScopeAccessing> scopeAccessor;
    std::function<BatchRenameCore::RuleDate()> now;
    std::function<BatchRenameCore::RuleTimeZone()> timeZone;
    // The calls that read the sources' dates and content; never null.
    Infrastructure::FileSystemCalling* calls = nullptr;

    // The Linux bookmarks and scope accessor, the system clock and time zone, over `calls`.
    static RenamePlannerEnvironmentV1 standard(Infrastructure::FileSystemCalling& calls);
};

// One source of a rename preview once it is checked: its candidate (the command's own, which
// outlives the preview), where its identity was read and its grant is made (empty: at the source's
// own location), the name the preview gives it, its identity, and why the rules could not name it
// (it is then planned blocked).
struct RenamePreviewEntryV1 {
    const AppOperationSourceCandidateV1& source;
    std::string grantURL;
    std::string finalName;
    Infrastructure::StableFileIdentity identity;
    std::optional<std::string> ineligibilityReason;

    const std::string& grantLocation() const { return grantURL.empty() ? source.sourceURL : grantURL; }
};

// What the file and the folder rename planner share: their collaborators, and the two ends of
// every rename preview. `openPreview` checks the command and reads the context before any source
// is looked at; `sealPreview` turns the checked entries, in plan order, into the digested request,
// one granted access per entry (in which the planner plans its item) and the sealed plan. Each
// planner keeps what lies between (which sources it accepts, how it names them, their order) and
// its own plan item. A value: copies share the store, the coordinator's ports and the grant store.
template <class ItemStore>
class RenameOperationPlannerBaseV1 : public AppOperationFamilyPlanningV1 {
public:
    using Environment = RenamePlannerEnvironmentV1;

    RenameOperationPlannerBaseV1(std::shared_ptr<ItemStore> itemStore,
                                 std::shared_ptr<const Infrastructure::FileIdentityReading> identityReader,
                                 Infrastructure::FileAccessCoordinator accessCoordinator,
                                 std::shared_ptr<const Infrastructure::InMemoryProcessingDestinationGrantStoreV1> destinationGrantStore,
                                 BatchRenameCore::RulePipelineProcessor ruleProcessor, Environment environment)
        : m_itemStore(std::move(itemStore)), m_identityReader(std::move(identityReader)),
          m_accessCoordinator(std::move(accessCoordinator)), m_destinationGrantStore(std::move(destinationGrantStore)),
          m_ruleProcessor(std::move(ruleProcessor)), m_environment(std::move(environment)) {
        assert(m_environment.calls);
    }

    const std::shared_ptr<ItemStore>& itemStore() const { return m_itemStore; }

protected:
    // The opening of a preview of `family`: operationFamilyUnavailable for another family,
    // invalidTargetName("missing-rule-pipeline") without a pipeline; then the context with its
    // destination settled (`namedDestination` reads the one the operation spec names), the sequence step
    // (`step`), and the refusal of repeated item identifiers and of source paths that are not text.
    RenamePlanningSupport::RenamePlanningContext
    openPreview(const AppOperationPreviewCommandV1& command, const BatchRenameCore::UUID& requestID,
                AppOperationFamilyV1 family, RenamePlanningSupport::NamedDestinationReading namedDestination,
                std::int64_t& step) const {
        return RenamePlanningSupport::openRenamePreview(command, requestID, family, operationOf(family), namedDestination,
                                                        m_destinationGrantStore.get(), m_accessCoordinator,
                                                        *m_environment.calls, step);
    }

    // The end of a preview over `entries` in plan order: the request of `operation` binding each
    // item to its identity and name (its payload digest `imposedDigest` when given), then for each
    // entry a grant made at its grant location and one access through the coordinator, in which
    // `planOne(entry, grant, resource)` returns its plan item (a long list's entries on several
    // threads at once: `planOne` must be safe to call so); then the sealed plan and the preview
    // names. A `stop` asked for ends it between entries with previewStopped. `folders` holds what
    // this pass read of the entries' folders.
    template <class PlanOne>
    AppOperationPreviewProjectionV1 sealPreview(const BatchRenameCore::UUID& requestID, AppOperationFamilyV1 family,
                                                std::string_view operation,
                                                const std::optional<BatchRenameCore::JSONObject>& spec,
                                                const std::vector<RenamePreviewEntryV1>& entries,
                                                std::optional<BatchRenameCore::DigestV1> imposedDigest,
                                                const std::stop_token& stop, RenamePlanningSupport::RenamePassFolders& folders,
                                                PlanOne planOne) const {
        // The bindings (a copy of every identifier and name) go once the request is made, before
        // the items are planned.
        BatchRenameCore::OperationRequestV1 request = [&] {
            std::vector<RenamePlanningSupport::RenamePreviewBinding> bindings;
            bindings.reserve(entries.size());
            for (const RenamePreviewEntryV1& entry : entries) bindings.push_back({entry.source.itemID, &entry.identity, entry.finalName});
            return RenamePlanningSupport::makeRenamePreviewRequest(requestID, operation, spec, bindings, std::move(imposedDigest));
        }();

        // Each entry is granted, opened and planned on its own: a long list on several threads at
        // once, each item into its own place; the first failure in plan order is the one thrown.
        std::vector<std::optional<BatchRenameCore::BatchPlanItemV1>> planned(entries.size());
        RenamePlanningSupport::forEachIndexInParallel(entries.size(), [&](std::size_t i) {
            if (stop.stop_requested()) throw AppOperationRuntimeErrorV1::previewStopped();
            const RenamePreviewEntryV1& entry = entries[i];
            // Not const: once the access is open, `planOne` may take the grant over for its item.
            Infrastructure::FileAccessGrant grant = RenamePlanningSupport::makePassGrant(
                *m_environment.bookmarks, *m_environment.scopeAccessor, entry.grantLocation(), entry.identity, folders);
            planned[i] = m_accessCoordinator.withAccess(
                grant, {requestID, entry.source.itemID, operationOf(family)},
                [&](const Infrastructure::AuthorizedFileResource& resource) { return planOne(entry, grant, resource); });
        });
        std::vector<BatchRenameCore::BatchPlanItemV1> planItems;
        planItems.reserve(entries.size());
        for (auto& item : planned) planItems.push_back(std::move(*item));
        // The emptied places go before the plan is sealed.
        std::vector<std::optional<BatchRenameCore::BatchPlanItemV1>>().swap(planned);

        BatchRenameCore::BatchPlanV1 plan = BatchRenameCore::BatchPlanDigestV1::makePlan(
            request, std::move(planItems), BatchRenameCore::ConflictPolicyV1::noOverwrite);

        std::map<std::string, std::string> previewNames;
        for (const RenamePreviewEntryV1& entry : entries) previewNames.emplace(entry.source.itemID, entry.finalName);
        return {std::move(request), std::move(plan), std::move(previewNames)};
    }

    static BatchRenameCore::RenameDiagnosticOperationV1 operationOf(AppOperationFamilyV1 family) {
        return family == AppOperationFamilyV1::folderRename ? BatchRenameCore::RenameDiagnosticOperationV1::folderRename
                                                            : BatchRenameCore::RenameDiagnosticOperationV1::fileRename;
    }

    std::shared_ptr<ItemStore> m_itemStore;
    std::shared_ptr<const Infrastructure::FileIdentityReading> m_identityReader;
    Infrastructure::FileAccessCoordinator m_accessCoordinator;
    std::shared_ptr<const Infrastructure::InMemoryProcessingDestinationGrantStoreV1> m_destinationGrantStore;
    BatchRenameCore::RulePipelineProcessor m_ruleProcessor;
    Environment m_environment;
};

} // namespace LQBatchRename
