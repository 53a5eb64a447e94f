#pragma once

#include "Features/Attributes/Domain/AttributeExecutionContracts.h"
#include "Features/Attributes/Domain/AttributePlan.h"
#include "Infrastructure/FileSystem/AuthorizedFileResource.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename::Infrastructure {

class FileSystemCalling;
class VolumeCapabilityProbing;
class AttributeMetadataReading;
class AttributeTimestampWriting;

// Carries out the timestamp changes of an attribute plan, item by item.
//
// For one item it checks, in this order, that the object matches the requested scope, that the
// resource is still the planned object, that its volume still has the planned capabilities and
// that a fresh reading is still compatible with the planned metadata; then it writes every
// requested timestamp the plan allows (a blocked or failed field never stops the others), reads
// the item back once and verifies every written timestamp, the non-target metadata and the
// timestamps that were not requested (AttributeWriteVerification.h). Every failed check becomes
// field results with an outcome and a stage ("preflight", "authorize", "capability", "snapshot",
// "write", "verify"), a diagnostic event and a log line. Nothing is retried and nothing is rolled
// back: fields written before a failure stay written and the item is partial.
//
// The item is held for the pass (AttributeHeldItem.h): its folder, opened without following a
// symbolic link, and the item itself are opened once, by the reading before the writes, and its
// status and identity are read once; every write first checks that the item's path still leads to
// the held item and then changes the held item through its descriptor, and the reading back checks
// that the folder's path still leads to the held folder and the item's name to the held item. A
// folder on the path swapped for a link or for another folder, or another object put at the item's
// name, before a write fails that field "stale-source" at "write"; whenever it happens, nothing
// outside the planned item changes.
//
// Neither operation throws. The executor keeps no state between calls and its ports are
// stateless, so calls may run on any thread, also at the same time; the adapter makes one
// executor per item anyway.
class AttributeExecutor {
public:
    AttributeExecutor(std::shared_ptr<const VolumeCapabilityProbing> capabilityProbe,
                      std::shared_ptr<const AttributeMetadataReading> metadataReader,
                      std::shared_ptr<const AttributeTimestampWriting> timestampWriter,
                      BatchRenameCore::RenameDiagnosticsV1 diagnostics);

    // The executor over the Linux probe, reader (statx, Linux identities) and writer (utimensat).
    static std::unique_ptr<AttributeExecutor> makeLinux(BatchRenameCore::RenameDiagnosticsV1 diagnostics, FileSystemCalling& calls);

    // One plan item, opened under its grant. Only the tolerance of `precision` is used.
    AttributeItemResult execute(const AttributePlanItem& item, const AuthorizedFileResource& resource,
                                const AttributePrecisionPolicy& precision,
                                const AttributeExecutionContext& context) const;

    // A whole plan. A plan that fails validation touches nothing: every field is "invalid-plan"
    // at "preflight" and the batch is rejected. An item without a resource is "stale-source" at
    // "authorize". Without a context: the plan's request, scope file, entrypoint "gui".
    AttributeBatchResult execute(const AttributePlan& plan,
                                 const std::map<BatchRenameCore::UUID, AuthorizedFileResource>& resourcesByGrantID,
                                 const std::optional<AttributeExecutionContext>& context = std::nullopt) const;

    // The kinds whose write returned without error, in field order: exactly the fields that ended
    // at "verify", whatever the verification said. After a partial or failed item these are the
    // timestamps that may have changed on disk.
    static std::vector<AttributeTimestampKind> writtenKinds(const AttributeItemResult& result);

    // The outcome a failed read, probe or system call stands for: the metadata reader's cases;
    // errors in the POSIX domain by errno (EPERM/EACCES permissionDenied, ENOENT/ESTALE/ENOTDIR
    // staleSource, EROFS/EOPNOTSUPP unsupported, others effectFailed); anything else effectFailed.
    static AttributeFieldOutcome systemOutcome(const std::exception_ptr& error);
    // The errno of an error in the POSIX domain whose code fits 32 bits; absent otherwise.
    static std::optional<std::int32_t> rawErrno(const std::string& domain, std::int64_t code);

private:
    const std::shared_ptr<const VolumeCapabilityProbing> m_capabilityProbe;
    const std::shared_ptr<const AttributeMetadataReading> m_metadataReader;
    const std::shared_ptr<const AttributeTimestampWriting> m_timestampWriter;
    const BatchRenameCore::RenameDiagnosticsV1 m_diagnostics;
};

} // namespace LQBatchRename::Infrastructure
