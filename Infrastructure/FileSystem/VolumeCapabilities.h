#pragma once

#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace LQBatchRename::Infrastructure {

enum class CapabilityStatus { supported, unsupported, conditional, unknown };

inline constexpr std::array kCapabilityStatusRaw{
    std::pair{CapabilityStatus::supported, std::string_view{"supported"}},
    std::pair{CapabilityStatus::unsupported, std::string_view{"unsupported"}},
    std::pair{CapabilityStatus::conditional, std::string_view{"conditional"}},
    std::pair{CapabilityStatus::unknown, std::string_view{"unknown"}},
};

// The Unicode form under which a volume compares names. `byteExact`: no normalisation at all,
// two names are one name only when their bytes are equal (case folding aside, on a volume that
// folds case); canonically equivalent names are distinct entries.
enum class UnicodeComparisonForm { canonicalDecomposition, canonicalComposition, byteExact, volumeDefined, unknown };

inline constexpr std::array kUnicodeComparisonFormRaw{
    std::pair{UnicodeComparisonForm::canonicalDecomposition, std::string_view{"canonical-decomposition"}},
    std::pair{UnicodeComparisonForm::canonicalComposition, std::string_view{"canonical-composition"}},
    std::pair{UnicodeComparisonForm::byteExact, std::string_view{"byte-exact"}},
    std::pair{UnicodeComparisonForm::volumeDefined, std::string_view{"volume-defined"}},
    std::pair{UnicodeComparisonForm::unknown, std::string_view{"unknown"}},
};

// What the volume of one authorized item allows, as stored in a plan and compared again, as a
// whole, before execution.
struct VolumeCapabilities {
    std::optional<StableIdentityToken> volumeIdentity; // the volume token of the item's identity
    std::optional<bool> isReadOnly;                    // absent when not reported
    std::optional<bool> isCaseSensitive;               // absent when not reported
    UnicodeComparisonForm unicodeComparison = UnicodeComparisonForm::unknown;
    CapabilityStatus sameVolumeRename = CapabilityStatus::unknown;
    CapabilityStatus crossVolumeRename = CapabilityStatus::unknown;
    CapabilityStatus creationTime = CapabilityStatus::unknown;
    CapabilityStatus modificationTime = CapabilityStatus::unknown;
    CapabilityStatus accessTime = CapabilityStatus::unknown;
    CapabilityStatus providerMaterialization = CapabilityStatus::unknown;

    // Camel-case keys named like the fields; the three optionals are left out when absent.
    // Decoding requires the seven others (DecodingError) and ignores unknown keys.
    BatchRenameCore::JSONValue toJSON() const;
    static VolumeCapabilities fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const VolumeCapabilities&, const VolumeCapabilities&) = default;
};

} // namespace LQBatchRename::Infrastructure

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::CapabilityStatus> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kCapabilityStatusRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::UnicodeComparisonForm> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kUnicodeComparisonFormRaw;
};
