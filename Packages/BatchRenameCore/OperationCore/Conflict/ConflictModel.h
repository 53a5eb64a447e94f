#pragma once

#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The values of no-overwrite name-conflict resolution: what a caller says about a batch of renames
// inside directories, and the decisions and single-name moves the resolver answers with.
//
// Every string here (item IDs, names, comparison keys, directory identities) compares by canonical
// equivalence: a name in composed form equals the same name in decomposed form, and hashing agrees.

namespace BatchRenameCore {

class BatchPlanItemV1;

// One directory on one volume; the key of every per-directory table of the resolver.
struct ConflictDirectoryKey {
    std::string volumeID;
    std::string parentID;

    // {"parentID": ..., "volumeID": ...}: exactly these two camelCase members.
    JSONValue toJSON() const;
    // Both members are required strings (DecodingError otherwise).
    static ConflictDirectoryKey fromJSON(const JSONValue& json, const std::string& path = {});

    friend bool operator==(const ConflictDirectoryKey& a, const ConflictDirectoryKey& b);
};

// Where a collision suffix goes: before the extension of a file, at the end of a directory's name.
enum class ConflictItemKind { file, directory };

inline constexpr std::array kConflictItemKindRaw{
    std::pair{ConflictItemKind::file, std::string_view{"file"}},
    std::pair{ConflictItemKind::directory, std::string_view{"directory"}},
};
template <>
struct RawValueTable<ConflictItemKind> {
    static constexpr const auto& entries = kConflictItemKindRaw;
};

// One wanted rename. Checks nothing on construction; the resolver applies every rule on names.
// A rename never leaves its directory.
struct ConflictRenameRequest {
    std::string itemID;
    ConflictDirectoryKey directory;
    std::string sourceName;
    std::string requestedName;
    ConflictItemKind kind = ConflictItemKind::file;
    std::int64_t maximumNameUTF16Length = 0;

    friend bool operator==(const ConflictRenameRequest& a, const ConflictRenameRequest& b);
};

// The names present in one directory when the caller looked, including names of entries that no
// request moves. Two snapshots with the same names in another order differ.
struct ConflictDirectorySnapshot {
    ConflictDirectoryKey directory;
    std::vector<std::string> liveNames;

    friend bool operator==(const ConflictDirectorySnapshot& a, const ConflictDirectorySnapshot& b);
};

// How names compare in one directory: two names with equal keys denote the same entry on that
// volume (its normalisation form, and case folding where the volume ignores case). The function
// must be deterministic and may throw. No equality, no encoding.
struct ConflictVolumeContext {
    using KeyFunction = std::function<std::string(const std::string&)>;

    ConflictDirectoryKey directory;
    KeyFunction comparisonKeyClosure;

    // The function's own failure passes through unchanged.
    std::string comparisonKey(const std::string& name) const { return comparisonKeyClosure(name); }
};

enum class ConflictDecisionKind { noOp, direct, staged };

inline constexpr std::array kConflictDecisionKindRaw{
    std::pair{ConflictDecisionKind::noOp, std::string_view{"no-op"}},
    std::pair{ConflictDecisionKind::direct, std::string_view{"direct"}},
    std::pair{ConflictDecisionKind::staged, std::string_view{"staged"}},
};
template <>
struct RawValueTable<ConflictDecisionKind> {
    static constexpr const auto& entries = kConflictDecisionKindRaw;
};

// The resolver's answer for one request.
struct ConflictDecision {
    std::string itemID;
    std::string sourceName;
    std::string requestedName;
    // The requested name, or a suffixed variant of it when the requested name was taken.
    std::string finalName;
    ConflictDecisionKind kind = ConflictDecisionKind::direct;
    // The n of the "(n)" suffix in finalName; absent when finalName is the requested name.
    std::optional<std::int64_t> conflictOrdinal;
    // Present exactly when kind is staged.
    std::optional<std::string> stagingName;

    // The decision as flat plan-item members: "conflict_policy", "source_name", "requested_name",
    // "final_name", "conflict_decision", and "conflict_ordinal" (integer) and "staging_name" only
    // when present.
    JSONObject planAdditionalFields() const;
    // An eligible plan item carrying planAdditionalFields. Fails only as the item's constructor
    // fails: an empty itemID gives ProtocolContractError::invalidValue("item_id").
    BatchPlanItemV1 batchPlanItem() const;

    friend bool operator==(const ConflictDecision& a, const ConflictDecision& b);
};

enum class ConflictMovePhase { stage, direct, commit };

inline constexpr std::array kConflictMovePhaseRaw{
    std::pair{ConflictMovePhase::stage, std::string_view{"stage"}},
    std::pair{ConflictMovePhase::direct, std::string_view{"direct"}},
    std::pair{ConflictMovePhase::commit, std::string_view{"commit"}},
};
template <>
struct RawValueTable<ConflictMovePhase> {
    static constexpr const auto& entries = kConflictMovePhaseRaw;
};

// One single-name move inside the item's directory; toName must not exist when the move runs.
// journalOwnedStaging is true for stage and commit moves, whose staging name is an artifact the
// operation's journal owns.
struct ConflictMove {
    std::string itemID;
    ConflictMovePhase phase = ConflictMovePhase::direct;
    std::string fromName;
    std::string toName;
    bool journalOwnedStaging = false;

    friend bool operator==(const ConflictMove& a, const ConflictMove& b);
};

// One decision per request, in request order, and every move in the order it must run.
struct ConflictPlan {
    std::vector<ConflictDecision> decisions;
    std::vector<ConflictMove> moves;

    friend bool operator==(const ConflictPlan&, const ConflictPlan&) = default;
};

} // namespace BatchRenameCore

template <>
struct std::hash<BatchRenameCore::ConflictDirectoryKey> {
    // Consistent with the canonical equality of both fields.
    std::size_t operator()(const BatchRenameCore::ConflictDirectoryKey& key) const;
};
