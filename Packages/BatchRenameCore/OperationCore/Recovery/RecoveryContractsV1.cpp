/*
 * Validates the undo and redo values as they are built and defines when they are equal. Each
 * constructor moves its arguments into the members and then checks the members, so a rejected
 * value throws and never comes to exist. A record also ties its mutation to its expected
 * post-state through a shared reference, which is why the guarded undo can inspect one object and
 * know that the mutation concerns the same one. The equality operators defined here compare texts
 * by canonical equivalence, so composed and decomposed Unicode spellings of a name match, while
 * digests, flags and numbers use plain equality.
 */
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryContractsV1.h"

#include "Packages/Support/ProtocolContractError.h"
#include "Packages/Support/UnicodeText.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryLifecycleErrorV1.h"

#include <algorithm>
#include <utility>

namespace BatchRenameCore {

// MARK: - RecoveryObjectSnapshotV1

RecoveryObjectSnapshotV1::RecoveryObjectSnapshotV1(std::string reference, std::string volumeID,
                                                   std::string stableIdentity, DigestV1 contentDigest,
                                                   bool isDirectory, std::optional<bool> isDirectoryEmpty)
    : m_reference(std::move(reference)), m_volumeID(std::move(volumeID)), m_stableIdentity(std::move(stableIdentity)),
      m_contentDigest(std::move(contentDigest)), m_isDirectory(isDirectory), m_isDirectoryEmpty(isDirectoryEmpty) {
    // The checks read the members because the parameters have already been moved from.
    if (m_reference.empty() || m_volumeID.empty() || m_stableIdentity.empty())
        throw ProtocolContractError::invalidValue("recovery_object_snapshot");
    // Emptiness has meaning only for a directory. Even an explicit false is refused for a file,
    // while a directory may leave the value absent.
    if (!m_isDirectory && m_isDirectoryEmpty.has_value()) throw ProtocolContractError::invalidValue("is_directory_empty");
}

bool operator==(const RecoveryObjectSnapshotV1& a, const RecoveryObjectSnapshotV1& b) {
    // An absent isDirectoryEmpty equals only another absent one, not false. The guarded undo does
    // not use this operator: it compares the fields itself, to tell an identity change from a
    // content change.
    return UnicodeText::canonicallyEqual(a.m_reference, b.m_reference) &&
           UnicodeText::canonicallyEqual(a.m_volumeID, b.m_volumeID) &&
           UnicodeText::canonicallyEqual(a.m_stableIdentity, b.m_stableIdentity) && a.m_contentDigest == b.m_contentDigest &&
           a.m_isDirectory == b.m_isDirectory && a.m_isDirectoryEmpty == b.m_isDirectoryEmpty;
}

// MARK: - UndoMutationV1

const std::string& UndoMutationV1::subjectReference() const {
    // Two cases are ruled out before std::get, so the third is the one held. The returned
    // reference points into this mutation and must not outlive it.
    if (const Rename* r = ifRename()) return r->currentReference;
    if (const RestoreAttributes* r = ifRestoreAttributes()) return r->reference;
    return std::get<RemoveOwnedOutput>(m_value).reference;
}

bool operator==(const UndoMutationV1& a, const UndoMutationV1& b) {
    // Equal kinds guarantee that the lookup on b below gives a non-null pointer whenever the one
    // on a does, so y is used without a test.
    if (a.kind() != b.kind()) return false;
    if (const auto* x = a.ifRename()) {
        const auto* y = b.ifRename();
        return UnicodeText::canonicallyEqual(x->currentReference, y->currentReference) &&
               UnicodeText::canonicallyEqual(x->restoredReference, y->restoredReference);
    }
    if (const auto* x = a.ifRestoreAttributes()) {
        const auto* y = b.ifRestoreAttributes();
        return UnicodeText::canonicallyEqual(x->reference, y->reference) && x->values == y->values;
    }
    const auto* x = a.ifRemoveOwnedOutput();
    const auto* y = b.ifRemoveOwnedOutput();
    return UnicodeText::canonicallyEqual(x->reference, y->reference) && x->kind == y->kind;
}

// MARK: - UndoRecordV1

UndoRecordV1::UndoRecordV1(UUID ownerJournalID, std::int64_t sequence, std::string itemID,
                           RecoveryObjectSnapshotV1 expectedPostState, UndoMutationV1 mutation)
    : m_ownerJournalID(ownerJournalID), m_sequence(sequence), m_itemID(std::move(itemID)),
      m_expectedPostState(std::move(expectedPostState)), m_mutation(std::move(mutation)) {
    // Null for a rename or an attribute restore, in which case the staging file rule does not
    // apply.
    const auto* removal = m_mutation.ifRemoveOwnedOutput();
    // Sequence 0 is valid. For a rename from b back to a, the post-state must describe b, where
    // the batch left the object; the restored reference a is not checked here.
    const bool invalid =
        m_sequence < 0 || m_itemID.empty() ||
        !UnicodeText::canonicallyEqual(m_mutation.subjectReference(), m_expectedPostState.reference()) ||
        (removal != nullptr && removal->kind == JournalArtifactKindV1::stagingFile);
    // Uses the member, since the itemID parameter is moved from. The text is empty when the
    // missing identifier is itself the reason.
    if (invalid) throw RecoveryLifecycleErrorV1::invalidUndoRecord(m_itemID);
}

bool operator==(const UndoRecordV1& a, const UndoRecordV1& b) {
    return a.m_ownerJournalID == b.m_ownerJournalID && a.m_sequence == b.m_sequence &&
           UnicodeText::canonicallyEqual(a.m_itemID, b.m_itemID) && a.m_expectedPostState == b.m_expectedPostState &&
           a.m_mutation == b.m_mutation;
}

bool operator==(const UndoAuthorizationV1& a, const UndoAuthorizationV1& b) {
    return a.journalID == b.journalID && a.sequence == b.sequence && UnicodeText::canonicallyEqual(a.itemID, b.itemID) &&
           a.verifiedCurrentState == b.verifiedCurrentState && a.mutation == b.mutation;
}

// MARK: - GuardedUndoReportV1

std::vector<std::string> GuardedUndoReportV1::executionOrder() const {
    // Lists refused and failed records too, so it shows the order in which records were handled,
    // not what was changed.
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const auto& entry : items) out.push_back(entry.itemID);
    return out;
}

// If item x was applied and item y ended as contentChanged, this gives only x, and isComplete is
// false.
std::vector<std::string> GuardedUndoReportV1::appliedItemIDs() const {
    std::vector<std::string> out;
    for (const auto& entry : items) {
        if (entry.state == GuardedUndoItemStateV1::applied) out.push_back(entry.itemID);
    }
    return out;
}

bool GuardedUndoReportV1::isComplete() const {
    return std::all_of(items.begin(), items.end(),
                       [](const GuardedUndoItemResultV1& entry) { return entry.state == GuardedUndoItemStateV1::applied; });
}

// MARK: - RedoSourceV1

RedoSourceV1::RedoSourceV1(OperationRequestV1 originalRequest, DigestV1 originalPlanDigest, DigestV1 stateDigestAtUndo,
                           std::vector<std::string> stateReferences)
    : m_originalRequest(std::move(originalRequest)), m_originalPlanDigest(std::move(originalPlanDigest)),
      m_stateDigestAtUndo(std::move(stateDigestAtUndo)), m_stateReferences(std::move(stateReferences)) {
    // An empty list makes any_of return false, so the condition below has to test for it
    // separately.
    const bool anyEmpty = std::any_of(m_stateReferences.begin(), m_stateReferences.end(),
                                      [](const std::string& reference) { return reference.empty(); });
    if (m_stateReferences.empty() || anyEmpty) throw ProtocolContractError::invalidValue("redo_state_references");
}

} // namespace BatchRenameCore
