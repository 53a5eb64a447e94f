#pragma once

#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename {

// Which timestamp a change targets. The declaration order creation < modification < access is
// the one order in which timestamps are listed everywhere in the attributes family.
enum class AttributeTimestampKind { creation, modification, access };

inline constexpr std::array kAttributeTimestampKindRaw{
    std::pair{AttributeTimestampKind::creation, std::string_view{"creation"}},
    std::pair{AttributeTimestampKind::modification, std::string_view{"modification"}},
    std::pair{AttributeTimestampKind::access, std::string_view{"access"}},
};

// A point in time: whole seconds since 1970-01-01T00:00:00Z (negative before) and the fraction of
// the second in nanoseconds. JSON {"nanoseconds", "secondsSince1970"}.
struct AttributeTimestampValue {
    std::int64_t secondsSince1970 = 0;
    std::int32_t nanoseconds = 0;

    // 0 <= nanoseconds <= 999,999,999.
    bool isValid() const { return static_cast<std::uint32_t>(nanoseconds) < 1'000'000'000u; }

    // Whether `other` lies within `toleranceNanoseconds` of this value. A negative tolerance, and a
    // difference whose nanosecond arithmetic overflows 64 bits, answer false.
    bool isWithin(const AttributeTimestampValue& other, std::int64_t toleranceNanoseconds) const;

    // `other` minus this value in nanoseconds; absent when the arithmetic overflows (the most
    // negative 64-bit value counts as an overflow too, as its magnitude is not representable).
    std::optional<std::int64_t> nanosecondsUntil(const AttributeTimestampValue& other) const;

    // The instant as seconds since 1970 in double precision (nanoseconds divided first, then the
    // seconds added).
    double date() const;

    // A value from seconds and a nanosecond count that may lie outside one second, as produced by
    // truncating a date to whole seconds and rounding the rest of the second to the nearest
    // nanosecond (which gives 1,000,000,000 ns just below a whole second, and a negative count
    // before 1970). The count is floored into the second and the excess carried into the seconds,
    // so the result is always valid. Absent when the seconds overflow.
    static std::optional<AttributeTimestampValue> normalized(std::int64_t seconds, std::int64_t nanoseconds);
    // A date given as seconds since 1970 (fraction included), rounded to the nearest nanosecond
    // and normalised as above: 1.9999999999 gives (2 s, 0 ns), -1.5 gives (-2 s, 500,000,000 ns).
    // Absent for a value that is not finite or does not fit.
    static std::optional<AttributeTimestampValue> fromDate(double secondsSince1970);

    BatchRenameCore::JSONValue toJSON() const;
    // Every number must fit its field (DecodingError); the value range is not tested.
    static AttributeTimestampValue fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const AttributeTimestampValue&, const AttributeTimestampValue&) = default;
};

// One requested timestamp change. JSON {"kind", "value"}.
struct AttributeTimestampMutation {
    AttributeTimestampKind kind = AttributeTimestampKind::modification;
    AttributeTimestampValue value;

    BatchRenameCore::JSONValue toJSON() const;
    static AttributeTimestampMutation fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const AttributeTimestampMutation&, const AttributeTimestampMutation&) = default;
};

// The three timestamps of one item; absent means not observed or not recorded. Absent values are
// left out of the JSON; a missing key or null reads as absent.
struct AttributeTimestampSnapshot {
    std::optional<AttributeTimestampValue> creation = std::nullopt;
    std::optional<AttributeTimestampValue> modification = std::nullopt;
    std::optional<AttributeTimestampValue> access = std::nullopt;

    const std::optional<AttributeTimestampValue>& value(AttributeTimestampKind kind) const;
    void setValue(AttributeTimestampKind kind, std::optional<AttributeTimestampValue> value);

    // One mutation per recorded value, in the order creation, modification, access.
    std::vector<AttributeTimestampMutation> undoMutations() const;

    BatchRenameCore::JSONValue toJSON() const;
    static AttributeTimestampSnapshot fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const AttributeTimestampSnapshot&, const AttributeTimestampSnapshot&) = default;
};

// Metadata that a timestamp write must leave unchanged, read from the item's status. On Linux
// `flags` holds the immutable and append-only attribute bits.
struct AttributeNonTargetMetadata {
    std::int64_t byteSize = 0;
    std::uint32_t permissions = 0; // the whole mode word, file type bits included
    std::uint32_t ownerID = 0;
    std::uint32_t groupID = 0;
    std::uint32_t flags = 0;
    std::uint64_t linkCount = 0;

    BatchRenameCore::JSONValue toJSON() const;
    static AttributeNonTargetMetadata fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const AttributeNonTargetMetadata&, const AttributeNonTargetMetadata&) = default;
};

// The answer of a pre-write comparison (not encoded).
struct AttributeSnapshotCompatibility {
    enum class Case { matching, timestampChanged, nonTargetChanged };
    Case kind = Case::matching;
    // The timestamp named by timestampChanged; absent otherwise.
    std::optional<AttributeTimestampKind> timestamp;

    static AttributeSnapshotCompatibility matching() { return {}; }
    static AttributeSnapshotCompatibility timestampChanged(AttributeTimestampKind k) { return {Case::timestampChanged, k}; }
    static AttributeSnapshotCompatibility nonTargetChanged() { return {Case::nonTargetChanged, std::nullopt}; }

    friend bool operator==(const AttributeSnapshotCompatibility&, const AttributeSnapshotCompatibility&) = default;
};

// What is known of an item's time attributes at one moment. JSON {"nonTarget", "timestamps"}.
struct AttributeMetadataSnapshot {
    AttributeTimestampSnapshot timestamps;
    AttributeNonTargetMetadata nonTarget;

    // Called on the planned metadata with a fresh observation just before writing. Non-target
    // metadata first (any difference: nonTargetChanged, also without mutations); then each
    // mutation in order: its timestamp must be as planned, or already at its target, within the
    // tolerance. Timestamps no mutation names are not compared.
    AttributeSnapshotCompatibility preWriteCompatibility(const AttributeMetadataSnapshot& observed,
                                                         const std::vector<AttributeTimestampMutation>& mutations,
                                                         std::int64_t toleranceNanoseconds) const;

    BatchRenameCore::JSONValue toJSON() const;
    static AttributeMetadataSnapshot fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const AttributeMetadataSnapshot&, const AttributeMetadataSnapshot&) = default;
};

// How precisely timestamps are compared. The type has no default tolerance; the planner supplies
// 2,000,000 ns when the request names none. JSON {"toleranceNanoseconds"}.
struct AttributePrecisionPolicy {
    std::int64_t toleranceNanoseconds = 0;

    // 0 <= toleranceNanoseconds <= 1,000,000,000.
    bool isValid() const { return static_cast<std::uint64_t>(toleranceNanoseconds) < 1'000'000'001u; }

    BatchRenameCore::JSONValue toJSON() const;
    static AttributePrecisionPolicy fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const AttributePrecisionPolicy&, const AttributePrecisionPolicy&) = default;
};

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::AttributeTimestampKind> {
    static constexpr const auto& entries = LQBatchRename::kAttributeTimestampKindRaw;
};
