/*
 * Works out what became of an item by comparing its stored evidence record with the disk as it is
 * now. The record is looked up under both references and must belong to the item; the source and
 * target locations then each get a verdict, and a decision table turns the pair into one outcome.
 * A committed target is reported only with an identity read from it at the end. Nothing on disk is
 * locked between these steps, so each verdict holds for the moment of its own read.
 */
#include "Infrastructure/Operation/FoundationOperationRelaunchEvidenceReaderV1.h"

#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Infrastructure/Operation/FoundationOperationContentDigestV1.h"
#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceStoreV1.h"
#include "Packages/Support/FileSystemCalling.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <exception>
#include <new>
#include <optional>

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::RelaunchItemEvidenceV1;
using Snapshot = RelaunchLocationSnapshotV1;
using Kind = RelaunchItemEvidenceV1::Kind;

namespace {

// Anything at `path`, a link followed (a dangling link is nothing).
bool somethingExists(const std::string& path, FileSystemCalling& calls) {
    struct stat st {};
    return calls.statAt(AT_FDCWD, path.c_str(), &st, 0) == 0;
}

} // namespace

Snapshot FoundationOperationRelaunchEvidenceReaderV1::snapshot(const std::string& path,
                                                              const FoundationRelaunchEvidenceRecordV1& expected,
                                                              bool requireIdentityMatch) const {
    // Tested before the identity is read, since a failed read would give unavailable. With a
    // matching source, a missing target means sourceUnchanged, while an unavailable one leaves the
    // item undecided.
    if (!somethingExists(path, *m_calls)) return Snapshot::missing;
    StableFileIdentity current;
    try {
        current = m_identityReader->identity(path);
    } catch (const std::bad_alloc&) {
        // bad_alloc is itself a std::exception, so without this earlier handler a memory shortage
        // would pass for a verdict on the file.
        throw;
    } catch (const std::exception&) {
        return Snapshot::unavailable;
    }
    if (requireIdentityMatch) {
        if (expected.expectedIdentity.compare(current, IdentityComparisonPolicy::sameResource) != FileIdentityComparison::same) {
            return Snapshot::mismatch;
        }
    } else if (current.kind != expected.expectedIdentity.kind) {
        return Snapshot::mismatch;
    }
    // Comes last, so the digest is computed only for a file whose identity or kind already agrees.
    if (expected.requiresContentDigest) {
        try {
            if (FoundationOperationContentDigestV1::digest(path, *m_calls) != expected.expectedContentDigest) return Snapshot::mismatch;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            return Snapshot::unavailable;
        }
    }
    return Snapshot::matches;
}

Kind FoundationOperationRelaunchEvidenceReaderV1::decide(Snapshot target, Snapshot source, bool sourcePreserved) {
    switch (target) {
    case Snapshot::matches:
        // Both places matching is the expected end when the source is preserved; otherwise the
        // source should have gone, so the pair counts as stateChanged.
        if (source == Snapshot::matches) return sourcePreserved ? Kind::targetCommitted : Kind::stateChanged;
        return Kind::targetCommitted;
    case Snapshot::mismatch:
        return source == Snapshot::unavailable ? Kind::unavailable : Kind::stateChanged;
    case Snapshot::missing:
        if (source == Snapshot::matches) return Kind::sourceUnchanged;
        return source == Snapshot::unavailable ? Kind::unavailable : Kind::stateChanged;
    case Snapshot::unavailable:
        return Kind::unavailable;
    }
    return Kind::unavailable;
}

RelaunchItemEvidenceV1 FoundationOperationRelaunchEvidenceReaderV1::evidence(
    const BatchRenameCore::JournalItemDescriptorV1& item) {
    // The only calls whose errors leave this function.
    std::optional<FoundationRelaunchEvidenceRecordV1> bySource = m_store->record(item.sourceReference);
    std::optional<FoundationRelaunchEvidenceRecordV1> byTarget = m_store->record(item.finalTargetReference);

    if (!bySource && !byTarget) return RelaunchItemEvidenceV1::unavailable();
    // One record found alone is enough, but two must be equal: persist() renames the files one by
    // one, so an interrupted write can leave an older record under one reference.
    if (bySource && byTarget && !(*bySource == *byTarget)) return RelaunchItemEvidenceV1::unavailable();
    const FoundationRelaunchEvidenceRecordV1& record = bySource ? *bySource : *byTarget;
    if (record.itemID != item.itemID || record.sourceReference != item.sourceReference ||
        record.finalTargetReference != item.finalTargetReference) {
        return RelaunchItemEvidenceV1::unavailable();
    }

    const Snapshot source = snapshot(record.sourceURL, record, true);
    // A preserved source keeps its own identity, so the target is then held only to the kind and
    // any required digest.
    const Snapshot target = snapshot(record.targetURL, record, !record.sourcePreserved);
    switch (decide(target, source, record.sourcePreserved)) {
    case Kind::sourceUnchanged:
        return RelaunchItemEvidenceV1::sourceUnchanged();
    case Kind::stateChanged:
        return RelaunchItemEvidenceV1::stateChanged();
    case Kind::unavailable:
        return RelaunchItemEvidenceV1::unavailable();
    case Kind::targetCommitted:
        break;
    }
    StableFileIdentity finalIdentity;
    try {
        finalIdentity = m_identityReader->identity(record.targetURL);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return RelaunchItemEvidenceV1::unavailable();
    }
    // The document identity is preferred and the resource identity is the fallback; with neither,
    // a committed target is still reported as unavailable.
    if (finalIdentity.document) return RelaunchItemEvidenceV1::targetCommitted(finalIdentity.document->rawValue());
    if (finalIdentity.resource) return RelaunchItemEvidenceV1::targetCommitted(finalIdentity.resource->rawValue());
    return RelaunchItemEvidenceV1::unavailable();
}

} // namespace LQBatchRename::Infrastructure
