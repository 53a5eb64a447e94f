#pragma once

#include "Infrastructure/FileSystem/AuthorizedFileResource.h"
#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticTypesV1.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace LQBatchRename::Infrastructure {

// Not overwriting is the only behaviour; the value exists so plans can state it.
enum class ConflictPolicy { noOverwrite };

inline constexpr std::array kConflictPolicyRaw{
    std::pair{ConflictPolicy::noOverwrite, std::string_view{"no-overwrite"}},
};

struct NoOverwriteMoveRequest {
    AuthorizedFileResource source;                // its `url` is what is moved
    std::string targetURL;                        // absolute path: parent folder and new name
    StableFileIdentity expectedSourceIdentity;    // captured when the caller planned
    ConflictPolicy policy = ConflictPolicy::noOverwrite;
    std::optional<BatchRenameCore::UUID> requestID;
    std::optional<std::string> itemID;
    std::optional<BatchRenameCore::RenameDiagnosticOperationV1> operation;
};

// What one move came to. Every failure but an unreadable source identity is an outcome.
class NoOverwriteMoveOutcome {
public:
    enum class Case {
        moved,                      // payload: the identity read at the target
        operationFailed,            // payload: "rename-path-missing", "rename-resource-busy", "rename-io-failure"
                                    //          or "name-not-valid-utf8" (a target name that is not UTF-8)
        targetOccupied,
        sourceIdentityChanged,
        sourceIdentityUnverifiable,
        postIdentityChanged,        // the object was moved; the target then held another object
        postIdentityUnverifiable,   // the object was moved; its identity at the target could not be proven
        permissionDenied,
        sourceLocked,               // the immutable attribute
        sourceAppendOnly,           // the append-only attribute
        readOnlyVolume,
        diskFull,
        crossVolumeUnsupported,
        capabilityLimited,
    };

    static NoOverwriteMoveOutcome moved(StableFileIdentity identity);
    static NoOverwriteMoveOutcome operationFailed(std::string code);
    // Any case without a payload (not `moved`, not `operationFailed`).
    static NoOverwriteMoveOutcome failure(Case kind);

    Case kind() const { return m_kind; }
    // The identity at the target, for `moved` only.
    const std::optional<StableFileIdentity>& movedIdentity() const { return m_identity; }
    // The stable code: the payload of `operationFailed`, "target-occupied", ... ; empty for `moved`.
    std::string code() const;
    // True when the object now lies at the target (`moved`, `postIdentityChanged`,
    // `postIdentityUnverifiable`): such a move must never be retried or reported as not done.
    bool landed() const;

    // `moved` compares identities exactly, `operationFailed` compares codes.
    friend bool operator==(const NoOverwriteMoveOutcome&, const NoOverwriteMoveOutcome&) = default;

private:
    explicit NoOverwriteMoveOutcome(Case kind) : m_kind(kind) {}
    Case m_kind;
    std::optional<StableFileIdentity> m_identity;
    std::string m_code;
};

// The one primitive that renames or moves an item within a volume; it never replaces anything.
class NoOverwriteFileSystemEffecting {
public:
    virtual ~NoOverwriteFileSystemEffecting() = default;
    // Synchronous; blocks on system calls. Throws only when the source's identity cannot be read
    // (the reader's error); every other failure is an outcome.
    virtual NoOverwriteMoveOutcome move(const NoOverwriteMoveRequest& request) const = 0;
};

} // namespace LQBatchRename::Infrastructure

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::ConflictPolicy> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kConflictPolicyRaw;
};
