#pragma once

#include "App/Operation/Runtime/AppOperationContractsV1.h"
#include "App/Operation/Runtime/AppOperationInterfacesV1.h"
#include "Features/Creation/CreationDomainV1.h"
#include "Infrastructure/FileAccess/FileAccessCoordinator.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace LQBatchRename {

class CreationPreparedPlanStoreV1;
class FoundationCreationEffectV1;

namespace Infrastructure {
class FileBookmarking;
class FileIdentityReading;
class FileSystemCalling;
class SecurityScopeAccessing;
class VolumeCapabilityProbing;
} // namespace Infrastructure

// The family planner of batch creation (createFiles and createFolders). From a preview command
// it reads the operation spec, checks the destination (the chosen folder or one folder directly
// inside it), reads the chosen folder's identity and makes a fresh grant for it, lists what the
// destination already holds inside the coordinator's access, builds the batch request (imported
// names, or the draft adapter's numbered names), plans it against those names, and projects the
// plan into an operation request ("create") and a sealed plan. Before it returns it registers
// the opened folder with the creation effect and replaces the request's entries in the prepared
// plan store; a failed preview stores and registers nothing.
//
// Operation spec keys (a missing key, or a value of another JSON type, takes the default):
// "kind" (kind raw value; directory for createFolders, txt for createFiles), "count" (integer,
// 1), "namingPattern" (string; "新建文件夹{序号}" or "新建文件{序号}.txt"), "sequenceWidth"
// (integer, 1), "importedNames" (array of strings only; empty means none), "nameSource" (only
// logged), "conflictPolicy" ("automatic-rename", else no-overwrite), "creationDestinationPath"
// (string; the chosen folder) and "templatePath" (string; ignored for folders or when blank).
//
// A template is read once per preview into one shared buffer of at most `templateSizeLimit`
// bytes (a larger template refuses the preview with EFBIG), so the items of a batch never hold
// more than one copy of it.
//
// A value: copies share the store, the effect and the ports.
class CreationOperationPlannerV1 final : public AppOperationFamilyPlanningV1 {
public:
    // What the planner reaches the disk with. standard(calls): the Linux adapters over `calls`.
    // The constructor fills a null port but `calls` from standard(calls); `calls` is required.
    struct Environment {
        std::shared_ptr<const Infrastructure::FileIdentityReading> identityReader;
        std::shared_ptr<const Infrastructure::FileBookmarking> bookmarks;
        std::shared_ptr<const Infrastructure::SecurityScopeAccessing> scopeAccessor;
        std::shared_ptr<const Infrastructure::VolumeCapabilityProbing> volumeProbe;
        std::uint64_t templateSizeLimit = defaultTemplateSizeLimit;
        // The calls that look at the chosen folder and the destination and read the template.
        Infrastructure::FileSystemCalling* calls = nullptr;

        static Environment standard(Infrastructure::FileSystemCalling& calls);
    };

    static constexpr std::uint64_t defaultTemplateSizeLimit = std::uint64_t{256} << 20;
    // The reference identifier of the template of a preview.
    static constexpr std::string_view templateReferenceID = "creation-template";
    // Per preview, at most this many items of each kind are logged one by one.
    static constexpr std::size_t rejectedItemLogLimit = 32;
    static constexpr std::size_t occupiedNameLogLimit = 8;
    static constexpr std::size_t renamedItemLogLimit = 8;

    CreationOperationPlannerV1(std::shared_ptr<CreationPreparedPlanStoreV1> itemStore,
                               std::shared_ptr<FoundationCreationEffectV1> effect,
                               BatchRenameCore::RenameDiagnosticsV1 diagnostics,
                               Infrastructure::FileAccessCoordinator accessCoordinator,
                               Environment environment);

    // Throws AppOperationRuntimeErrorV1 (operationFamilyUnavailable for another family,
    // invalidTargetName("creation-target-required"), creationTargetInvalidKind(source item),
    // sourceIdentityUnverifiable(source item)), or the error of the identity reader, bookmarks,
    // coordinator, the look at the chosen folder or the destination (a failure other than
    // "nothing there" is never taken as a plain or missing folder), listing, template read, draft adapter (CreationDraftErrorV1), pure planner
    // (CreationPlanErrorV1) or contract initialisers, unchanged.
    AppOperationPreviewProjectionV1 makePreview(const AppOperationPreviewCommandV1& command,
                                                const BatchRenameCore::UUID& requestID) override;

    // The template of a spec for a kind: nothing for folders or without a usable "templatePath";
    // else the reference and the payload (reference identifier "creation-template", the SHA-256
    // of the file's bytes). Throws std::system_error (EFBIG above `sizeLimit`; EISDIR, EINVAL
    // for what is not a regular file). Reads through `calls`.
    static std::optional<std::pair<CreationTemplateReferenceV1, CreationTemplatePayloadV1>>
    loadAuthorizedTemplate(const std::optional<BatchRenameCore::JSONObject>& spec, CreationOutputKindV1 kind,
                           std::uint64_t sizeLimit, Infrastructure::FileSystemCalling& calls);

    // The payload digest of a batch request: SHA-256 of its canonical JSON.
    static BatchRenameCore::DigestV1 digest(const CreationBatchRequestV1& request);

    const std::shared_ptr<CreationPreparedPlanStoreV1>& itemStore() const { return m_itemStore; }
    const std::shared_ptr<FoundationCreationEffectV1>& effect() const { return m_effect; }

private:
    // One preview in progress; its stages are the steps of makePreview.
    struct PreviewRun;

    std::shared_ptr<CreationPreparedPlanStoreV1> m_itemStore;
    std::shared_ptr<FoundationCreationEffectV1> m_effect;
    BatchRenameCore::RenameDiagnosticsV1 m_diagnostics;
    Infrastructure::FileAccessCoordinator m_accessCoordinator;
    Environment m_environment;
};

} // namespace LQBatchRename
