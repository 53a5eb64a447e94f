#pragma once

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalEnumsV1.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// Values handed between the core and the application's undo and redo bridges. None of them is
// encoded or stored. A "reference" is the application's own string locating one file-system
// object; the core only compares references (by canonical equivalence) and never parses them.

namespace BatchRenameCore {

// The observed identity and content of one file-system object.
class RecoveryObjectSnapshotV1 {
public:
    // Throws ProtocolContractError::invalidValue("recovery_object_snapshot") when the reference,
    // the volume or the stable identity is empty, then invalidValue("is_directory_empty") when a
    // non-directory carries isDirectoryEmpty.
    RecoveryObjectSnapshotV1(std::string reference, std::string volumeID, std::string stableIdentity,
                             DigestV1 contentDigest, bool isDirectory, std::optional<bool> isDirectoryEmpty);

    const std::string& reference() const { return m_reference; }
    const std::string& volumeID() const { return m_volumeID; }
    const std::string& stableIdentity() const { return m_stableIdentity; }
    const DigestV1& contentDigest() const { return m_contentDigest; }
    bool isDirectory() const { return m_isDirectory; }
    // For a directory: whether it is empty, absent when the inspector cannot tell.
    const std::optional<bool>& isDirectoryEmpty() const { return m_isDirectoryEmpty; }

    // All six fields; texts by canonical equivalence.
    friend bool operator==(const RecoveryObjectSnapshotV1& a, const RecoveryObjectSnapshotV1& b);

private:
    std::string m_reference;
    std::string m_volumeID;
    std::string m_stableIdentity;
    DigestV1 m_contentDigest;
    bool m_isDirectory;
    std::optional<bool> m_isDirectoryEmpty;
};

// What undoing one change does.
class UndoMutationV1 {
public:
    enum class Kind { rename, restoreAttributes, removeOwnedOutput };

    // Move the object now at currentReference back to restoredReference.
    struct Rename {
        std::string currentReference;
        std::string restoredReference;
    };
    // Write recorded attribute values back onto the object at reference.
    struct RestoreAttributes {
        std::string reference;
        JSONObject values;
    };
    // Remove an output the batch itself created at reference.
    struct RemoveOwnedOutput {
        std::string reference;
        JournalArtifactKindV1 kind;
    };

    static UndoMutationV1 renameMutation(std::string currentReference, std::string restoredReference) {
        return UndoMutationV1(Rename{std::move(currentReference), std::move(restoredReference)});
    }
    static UndoMutationV1 restoreAttributes(std::string reference, JSONObject values) {
        return UndoMutationV1(RestoreAttributes{std::move(reference), std::move(values)});
    }
    static UndoMutationV1 removeOwnedOutput(std::string reference, JournalArtifactKindV1 kind) {
        return UndoMutationV1(RemoveOwnedOutput{std::move(reference), kind});
    }

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    // currentReference of a rename, reference otherwise.
    const std::string& subjectReference() const;

    // The case's values, or null for another case.
    const Rename* ifRename() const { return std::get_if<Rename>(&m_value); }
    const RestoreAttributes* ifRestoreAttributes() const { return std::get_if<RestoreAttributes>(&m_value); }
    const RemoveOwnedOutput* ifRemoveOwnedOutput() const { return std::get_if<RemoveOwnedOutput>(&m_value); }

    // Same case and equal values; references by canonical equivalence, attribute values by
    // JSONValue equality.
    friend bool operator==(const UndoMutationV1& a, const UndoMutationV1& b);

private:
    explicit UndoMutationV1(std::variant<Rename, RestoreAttributes, RemoveOwnedOutput> value) : m_value(std::move(value)) {}

    // Alternatives in the order of Kind.
    std::variant<Rename, RestoreAttributes, RemoveOwnedOutput> m_value;
};

// One undoable change and the state the batch left behind.
class UndoRecordV1 {
public:
    // Throws RecoveryLifecycleErrorV1::invalidUndoRecord(itemID) for a negative sequence, an
    // empty item identifier, a mutation whose subject reference is not the expected post-state's
    // reference, or a mutation that removes a staging file.
    UndoRecordV1(UUID ownerJournalID, std::int64_t sequence, std::string itemID, RecoveryObjectSnapshotV1 expectedPostState,
                 UndoMutationV1 mutation);

    const UUID& ownerJournalID() const { return m_ownerJournalID; }
    // Larger is later within the batch.
    std::int64_t sequence() const { return m_sequence; }
    const std::string& itemID() const { return m_itemID; }
    const RecoveryObjectSnapshotV1& expectedPostState() const { return m_expectedPostState; }
    const UndoMutationV1& mutation() const { return m_mutation; }

    friend bool operator==(const UndoRecordV1& a, const UndoRecordV1& b);

private:
    UUID m_ownerJournalID;
    std::int64_t m_sequence;
    std::string m_itemID;
    RecoveryObjectSnapshotV1 m_expectedPostState;
    UndoMutationV1 m_mutation;
};

// The permission handed to the applier for exactly one mutation; made by the guarded undo only
// after the object was found as the batch left it.
struct UndoAuthorizationV1 {
    UUID journalID;
    std::int64_t sequence = 0;
    std::string itemID;
    RecoveryObjectSnapshotV1 verifiedCurrentState;
    UndoMutationV1 mutation;

    friend bool operator==(const UndoAuthorizationV1& a, const UndoAuthorizationV1& b);
};

// The verdict on one undo record.
enum class GuardedUndoItemStateV1 {
    applied, ownerMismatch, objectMissing, identityChanged, contentChanged, directoryNotEmpty, inspectionFailed,
    adapterFailed, contentUnverifiable
};
inline constexpr std::array kGuardedUndoItemStateV1Raw{
    std::pair{GuardedUndoItemStateV1::applied, std::string_view{"applied"}},
    std::pair{GuardedUndoItemStateV1::ownerMismatch, std::string_view{"owner-mismatch"}},
    std::pair{GuardedUndoItemStateV1::objectMissing, std::string_view{"object-missing"}},
    std::pair{GuardedUndoItemStateV1::identityChanged, std::string_view{"identity-changed"}},
    std::pair{GuardedUndoItemStateV1::contentChanged, std::string_view{"content-changed"}},
    std::pair{GuardedUndoItemStateV1::directoryNotEmpty, std::string_view{"directory-not-empty"}},
    std::pair{GuardedUndoItemStateV1::inspectionFailed, std::string_view{"inspection-failed"}},
    std::pair{GuardedUndoItemStateV1::adapterFailed, std::string_view{"adapter-failed"}},
    // The object holds entries its content digest leaves out, so the undo cannot prove it is
    // the batch's own output and leaves it alone.
    std::pair{GuardedUndoItemStateV1::contentUnverifiable, std::string_view{"content-unverifiable"}},
};
template <>
struct RawValueTable<GuardedUndoItemStateV1> {
    static constexpr const auto& entries = kGuardedUndoItemStateV1Raw;
};

struct GuardedUndoItemResultV1 {
    std::string itemID;
    std::int64_t sequence = 0;
    GuardedUndoItemStateV1 state = GuardedUndoItemStateV1::applied;

    friend bool operator==(const GuardedUndoItemResultV1&, const GuardedUndoItemResultV1&) = default;
};

// The result of one guarded undo: one entry per record, newest first.
struct GuardedUndoReportV1 {
    UUID journalID;
    std::vector<GuardedUndoItemResultV1> items;

    // Every entry's item identifier, in entry order.
    std::vector<std::string> executionOrder() const;
    // The item identifiers of the applied entries, in entry order.
    std::vector<std::string> appliedItemIDs() const;
    // True when every entry was applied (also without entries).
    bool isComplete() const;

    friend bool operator==(const GuardedUndoReportV1&, const GuardedUndoReportV1&) = default;
};

// What a fresh redo needs from the undone batch.
class RedoSourceV1 {
public:
    // Throws ProtocolContractError::invalidValue("redo_state_references") when stateReferences is
    // empty or holds an empty string.
    RedoSourceV1(OperationRequestV1 originalRequest, DigestV1 originalPlanDigest, DigestV1 stateDigestAtUndo,
                 std::vector<std::string> stateReferences);

    // The undone request.
    const OperationRequestV1& originalRequest() const { return m_originalRequest; }
    // The plan digest of the undone request's executed plan.
    const DigestV1& originalPlanDigest() const { return m_originalPlanDigest; }
    // The state of stateReferences, captured right after the undo.
    const DigestV1& stateDigestAtUndo() const { return m_stateDigestAtUndo; }
    const std::vector<std::string>& stateReferences() const { return m_stateReferences; }

    friend bool operator==(const RedoSourceV1&, const RedoSourceV1&) = default;

private:
    OperationRequestV1 m_originalRequest;
    DigestV1 m_originalPlanDigest;
    DigestV1 m_stateDigestAtUndo;
    std::vector<std::string> m_stateReferences;
};

// A redo previewed afresh. Nothing has been executed.
struct FreshRedoPreviewV1 {
    OperationRequestV1 request; // mode preview, redoOf the undone request
    BatchPlanV1 plan;
    DigestV1 observedStateDigest;
    bool stateChanged = false;
    bool requiresExecutionConfirmation = true; // always true

    friend bool operator==(const FreshRedoPreviewV1&, const FreshRedoPreviewV1&) = default;
};

} // namespace BatchRenameCore
