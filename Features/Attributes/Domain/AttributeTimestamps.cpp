/*
 * Does the arithmetic, the JSON conversion and the pre-write comparison for file timestamps.
 * Differences and tolerances all go through nanosecondsUntil, which reports overflow as an absent
 * value, and fromDate passes its result through normalized, so values made there have a valid
 * fraction. The JSON readers test only that numbers fit their fields; ranges are tested separately
 * through isValid. preWriteCompatibility brings the parts together by comparing a planned snapshot
 * with a fresh one.
 */
#include "Features/Attributes/Domain/AttributeTimestamps.h"

#include "Features/Attributes/Domain/AttributeJSONSupport.h"
#include "Packages/Support/JSONObjectReader.h"

#include <cmath>
#include <limits>

namespace LQBatchRename {

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONObjectReader;
using BatchRenameCore::JSONValue;

namespace {
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
}

// Seconds are subtracted and scaled first, then the fractions are added. From (1 s, 900,000,000
// ns) to (3 s, 100,000,000 ns) this gives 2,000,000,000 - 800,000,000 = 1,200,000,000.
std::optional<std::int64_t> AttributeTimestampValue::nanosecondsUntil(const AttributeTimestampValue& other) const {
    std::int64_t seconds = 0;
    if (__builtin_sub_overflow(other.secondsSince1970, secondsSince1970, &seconds)) return std::nullopt;
    std::int64_t scaled = 0;
    if (__builtin_mul_overflow(seconds, kNanosecondsPerSecond, &scaled)) return std::nullopt;
    // Both are widened before subtracting, since decoded values may hold any 32-bit number and
    // their difference might not fit 32 bits.
    const std::int64_t fraction = static_cast<std::int64_t>(other.nanoseconds) - static_cast<std::int64_t>(nanoseconds);
    std::int64_t sum = 0;
    if (__builtin_add_overflow(scaled, fraction, &sum)) return std::nullopt;
    // isWithin negates a negative difference, and the negation of this one value would overflow.
    if (sum == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    return sum;
}

bool AttributeTimestampValue::isWithin(const AttributeTimestampValue& other, std::int64_t toleranceNanoseconds) const {
    if (toleranceNanoseconds < 0) return false;
    const std::optional<std::int64_t> difference = nanosecondsUntil(other);
    if (!difference) return false;
    const std::int64_t magnitude = *difference < 0 ? -*difference : *difference;
    return magnitude <= toleranceNanoseconds;
}

// A double cannot hold every nanosecond: around 1,700,000,000 seconds neighbouring doubles lie
// about 238 ns apart, so going through date() and fromDate() can change the fraction.
double AttributeTimestampValue::date() const {
    return static_cast<double>(secondsSince1970) + static_cast<double>(nanoseconds) / 1e9;
}

std::optional<AttributeTimestampValue> AttributeTimestampValue::normalized(std::int64_t seconds, std::int64_t nanoseconds) {
    // Floor division: the remainder always lands in 0...999,999,999, also for negative counts.
    std::int64_t carry = nanoseconds / kNanosecondsPerSecond;
    // Division in C++ truncates towards zero, so a negative count leaves a negative remainder. For
    // 0 s and -500,000,000 ns, carry is 0 and rest is -500,000,000; the correction turns them into
    // -1 and 500,000,000, which is the same instant.
    std::int64_t rest = nanoseconds % kNanosecondsPerSecond;
    if (rest < 0) {
        rest += kNanosecondsPerSecond;
        carry -= 1;
    }
    std::int64_t total = 0;
    if (__builtin_add_overflow(seconds, carry, &total)) return std::nullopt;
    return AttributeTimestampValue{total, static_cast<std::int32_t>(rest)};
}

std::optional<AttributeTimestampValue> AttributeTimestampValue::fromDate(double secondsSince1970) {
    // NaN would pass both limit comparisons below, as each is false for it, and its conversion to
    // an integer is undefined.
    if (!std::isfinite(secondsSince1970)) return std::nullopt;
    const double whole = std::floor(secondsSince1970);
    // 2^63 as a double; anything at or beyond it, or below -2^63, does not fit.
    constexpr double limit = 9223372036854775808.0;
    // The lower bound is inclusive, because -2^63 itself is representable in 64 bits while 2^63 is
    // not.
    if (whole >= limit || whole < -limit) return std::nullopt;
    // The fraction of a floored value lies in [0, 1); rounding it can give exactly 1e9.
    const auto nanoseconds = static_cast<std::int64_t>(std::llround((secondsSince1970 - whole) * 1e9));
    // For -0.25 the floor is -1 and the remaining 0.75 becomes 750,000,000 ns. A fraction rounded
    // up to a full second is carried over by normalized.
    return normalized(static_cast<std::int64_t>(whole), nanoseconds);
}

JSONValue AttributeTimestampValue::toJSON() const {
    return JSONObject{{"nanoseconds", JSONValue(static_cast<std::int64_t>(nanoseconds))},
                      {"secondsSince1970", JSONValue(secondsSince1970)}};
}

AttributeTimestampValue AttributeTimestampValue::fromJSON(const JSONValue& json, const std::string& path) {
    JSONObjectReader reader(json, path);
    return AttributeTimestampValue{reader.requiredInt64("secondsSince1970"),
                                   AttributeJSON::requiredInteger<std::int32_t>(reader, "nanoseconds")};
}

JSONValue AttributeTimestampMutation::toJSON() const {
    return JSONObject{{"kind", JSONValue(std::string(BatchRenameCore::rawValue(kind)))}, {"value", value.toJSON()}};
}

AttributeTimestampMutation AttributeTimestampMutation::fromJSON(const JSONValue& json, const std::string& path) {
    JSONObjectReader reader(json, path);
    return AttributeTimestampMutation{reader.requiredEnum<AttributeTimestampKind>("kind"),
                                      AttributeTimestampValue::fromJSON(reader.required("value"), reader.memberPath("value"))};
}

// Returns a reference into the snapshot, so it must not outlive the snapshot, and a later setValue
// for the same kind changes what it shows.
const std::optional<AttributeTimestampValue>& AttributeTimestampSnapshot::value(AttributeTimestampKind kind) const {
    switch (kind) {
    case AttributeTimestampKind::creation: return creation;
    case AttributeTimestampKind::modification: return modification;
    case AttributeTimestampKind::access: break;
    }
    return access;
}

// Passing an absent value clears the timestamp.
void AttributeTimestampSnapshot::setValue(AttributeTimestampKind kind, std::optional<AttributeTimestampValue> v) {
    switch (kind) {
    case AttributeTimestampKind::creation: creation = v; return;
    case AttributeTimestampKind::modification: modification = v; return;
    case AttributeTimestampKind::access: access = v; return;
    }
}

std::vector<AttributeTimestampMutation> AttributeTimestampSnapshot::undoMutations() const {
    std::vector<AttributeTimestampMutation> out;
    for (AttributeTimestampKind kind : BatchRenameCore::allCases<AttributeTimestampKind>()) {
        // An unrecorded timestamp yields no mutation, so an undo does not touch what was not
        // known.
        if (const auto& v = value(kind)) out.push_back({kind, *v});
    }
    return out;
}

JSONValue AttributeTimestampSnapshot::toJSON() const {
    JSONObject object;
    for (AttributeTimestampKind kind : BatchRenameCore::allCases<AttributeTimestampKind>()) {
        if (const auto& v = value(kind)) object.emplace(std::string(BatchRenameCore::rawValue(kind)), v->toJSON());
    }
    return object;
}

AttributeTimestampSnapshot AttributeTimestampSnapshot::fromJSON(const JSONValue& json, const std::string& path) {
    JSONObjectReader reader(json, path);
    AttributeTimestampSnapshot snapshot;
    for (AttributeTimestampKind kind : BatchRenameCore::allCases<AttributeTimestampKind>()) {
        const std::string_view key = BatchRenameCore::rawValue(kind);
        // The key comes from the same raw values that toJSON writes, which keeps both directions
        // in step.
        if (const JSONValue* v = reader.optional(key))
            snapshot.setValue(kind, AttributeTimestampValue::fromJSON(*v, reader.memberPath(key)));
    }
    return snapshot;
}

JSONValue AttributeNonTargetMetadata::toJSON() const {
    return JSONObject{{"byteSize", JSONValue(byteSize)},
                      {"flags", JSONValue(static_cast<std::int64_t>(flags))},
                      {"groupID", JSONValue(static_cast<std::int64_t>(groupID))},
                      {"linkCount", JSONValue(static_cast<std::int64_t>(linkCount))},
                      {"ownerID", JSONValue(static_cast<std::int64_t>(ownerID))},
                      {"permissions", JSONValue(static_cast<std::int64_t>(permissions))}};
}

AttributeNonTargetMetadata AttributeNonTargetMetadata::fromJSON(const JSONValue& json, const std::string& path) {
    JSONObjectReader reader(json, path);
    // The fields are initialised by position, so this order must follow the declaration in the
    // struct and not the alphabetical order used in toJSON.
    return AttributeNonTargetMetadata{reader.requiredInt64("byteSize"),
                                      AttributeJSON::requiredInteger<std::uint32_t>(reader, "permissions"),
                                      AttributeJSON::requiredInteger<std::uint32_t>(reader, "ownerID"),
                                      AttributeJSON::requiredInteger<std::uint32_t>(reader, "groupID"),
                                      AttributeJSON::requiredInteger<std::uint32_t>(reader, "flags"),
                                      AttributeJSON::requiredInteger<std::uint64_t>(reader, "linkCount")};
}

AttributeSnapshotCompatibility
AttributeMetadataSnapshot::preWriteCompatibility(const AttributeMetadataSnapshot& observed,
                                                 const std::vector<AttributeTimestampMutation>& mutations,
                                                 std::int64_t tolerance) const {
    // Compared exactly; the tolerance applies to timestamps alone.
    if (observed.nonTarget != nonTarget) return AttributeSnapshotCompatibility::nonTargetChanged();
    for (const AttributeTimestampMutation& mutation : mutations) {
        const auto& expected = timestamps.value(mutation.kind);
        const auto& seen = observed.timestamps.value(mutation.kind);
        // Neither side has the timestamp, so there is nothing that could have changed.
        if (!expected && !seen) continue;
        // A planned timestamp that can no longer be observed counts as changed. A negative
        // tolerance is refused here too, since isWithin would answer false for it anyway.
        if (!seen || tolerance < 0) return AttributeSnapshotCompatibility::timestampChanged(mutation.kind);
        // Unchanged since planning, or already carrying its target (an interrupted or repeated write).
        if (expected && expected->isWithin(*seen, tolerance)) continue;
        // Also reached when the plan recorded no value but one is seen now. With 100 s planned, a
        // target of 200 s and a tolerance of 2,000,000 ns, an observed (200 s, 1,000,000 ns)
        // passes, while 150 s is reported as changed.
        if (seen->isWithin(mutation.value, tolerance)) continue;
        return AttributeSnapshotCompatibility::timestampChanged(mutation.kind);
    }
    return AttributeSnapshotCompatibility::matching();
}

JSONValue AttributeMetadataSnapshot::toJSON() const {
    return JSONObject{{"nonTarget", nonTarget.toJSON()}, {"timestamps", timestamps.toJSON()}};
}

AttributeMetadataSnapshot AttributeMetadataSnapshot::fromJSON(const JSONValue& json, const std::string& path) {
    JSONObjectReader reader(json, path);
    return AttributeMetadataSnapshot{
        AttributeTimestampSnapshot::fromJSON(reader.required("timestamps"), reader.memberPath("timestamps")),
        AttributeNonTargetMetadata::fromJSON(reader.required("nonTarget"), reader.memberPath("nonTarget"))};
}

JSONValue AttributePrecisionPolicy::toJSON() const {
    return JSONObject{{"toleranceNanoseconds", JSONValue(toleranceNanoseconds)}};
}

AttributePrecisionPolicy AttributePrecisionPolicy::fromJSON(const JSONValue& json, const std::string& path) {
    JSONObjectReader reader(json, path);
    // A negative or oversized tolerance is accepted here; makePlan and validate are the places
    // that refuse it through isValid.
    return AttributePrecisionPolicy{reader.requiredInt64("toleranceNanoseconds")};
}

} // namespace LQBatchRename
