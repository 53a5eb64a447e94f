#pragma once

#include "Features/Attributes/Domain/AttributeTimestamps.h"
#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Infrastructure/FileSystem/VolumeCapabilities.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationEntrypointV1.h"
#include "Packages/Support/UUID.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename {

// What an item's volume allows for one timestamp kind.
enum class AttributeCapabilityDecision { supported, conditional, unsupported, unknown, readOnly };

inline constexpr std::array kAttributeCapabilityDecisionRaw{
    std::pair{AttributeCapabilityDecision::supported, std::string_view{"supported"}},
    std::pair{AttributeCapabilityDecision::conditional, std::string_view{"conditional"}},
    std::pair{AttributeCapabilityDecision::unsupported, std::string_view{"unsupported"}},
    std::pair{AttributeCapabilityDecision::unknown, std::string_view{"unknown"}},
    std::pair{AttributeCapabilityDecision::readOnly, std::string_view{"read-only"}},
};

// The decision for one kind. JSON {"decision", "kind"}.
struct AttributeFieldCapability {
    AttributeTimestampKind kind = AttributeTimestampKind::modification;
    AttributeCapabilityDecision decision = AttributeCapabilityDecision::unknown;

    BatchRenameCore::JSONValue toJSON() const;
    static AttributeFieldCapability fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const AttributeFieldCapability&, const AttributeFieldCapability&) = default;
};

// One item as the planner observed it while previewing: the plan builder's input.
struct AttributePlanningItem {
    std::string itemID;
    BatchRenameCore::UUID grantID;
    Infrastructure::StableFileIdentity expectedIdentity;
    AttributeMetadataSnapshot expectedMetadata;
    Infrastructure::VolumeCapabilities volumeCapabilities;

    BatchRenameCore::JSONValue toJSON() const;
    static AttributePlanningItem fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const AttributePlanningItem&, const AttributePlanningItem&) = default;
};

// Everything the plan builder needs for one request (not encoded, not comparable).
struct AttributePlanCommand {
    BatchRenameCore::UUID requestID;
    // Carried for the caller; enters neither the plan nor its digest.
    BatchRenameCore::OperationEntrypointV1 entrypoint = BatchRenameCore::OperationEntrypointV1::gui;
    std::vector<AttributePlanningItem> items;            // in request order
    std::vector<AttributeTimestampMutation> mutations;   // as requested
    AttributePrecisionPolicy precision;
};

// One planned item.
struct AttributePlanItem {
    std::string itemID;
    BatchRenameCore::UUID grantID;
    Infrastructure::StableFileIdentity expectedIdentity;
    AttributeMetadataSnapshot expectedMetadata;
    Infrastructure::VolumeCapabilities expectedVolumeCapabilities;
    std::vector<AttributeTimestampMutation> mutations;   // the request's mutations in kind order
    std::vector<AttributeFieldCapability> capabilities;  // one per mutation, same order

    // The decision of the first capability of `kind`, in list order; absent when none names it.
    std::optional<AttributeCapabilityDecision> capability(AttributeTimestampKind kind) const;

    BatchRenameCore::JSONValue toJSON() const;
    static AttributePlanItem fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const AttributePlanItem&, const AttributePlanItem&) = default;
};

// The immutable plan of one request, sealed by the SHA-256 of its other fields (see
// AttributePlanBuilder). JSON keys equal the field names; UUIDs upper case.
struct AttributePlan {
    static constexpr std::int64_t currentSchemaVersion = 1;

    std::int64_t schemaVersion = currentSchemaVersion;
    BatchRenameCore::UUID requestID;
    AttributePrecisionPolicy precision;
    std::vector<AttributePlanItem> items; // in request order
    BatchRenameCore::DigestV1 planDigest = BatchRenameCore::DigestV1(std::string(64, '0'));

    // The first item with this identifier (exact text); null when none.
    const AttributePlanItem* item(std::string_view itemID) const;

    BatchRenameCore::JSONValue toJSON() const;
    // Strict about types and widths (DecodingError); tests no value range.
    static AttributePlan fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const AttributePlan&, const AttributePlan&) = default;
};

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::AttributeCapabilityDecision> {
    static constexpr const auto& entries = LQBatchRename::kAttributeCapabilityDecisionRaw;
};
