/*
 * Converts telemetry events and crash details to and from JSON, and turns a crash into an ordinary
 * event input. Times cross the JSON boundary as whole milliseconds through one pair of helpers,
 * which both event directions must share. Decoding reads members one after another and throws at
 * the first that does not fit, so no partly filled value is returned.
 */
#include "Infrastructure/Telemetry/TelemetryModels.h"

#include "Packages/Support/JSONObjectReader.h"

#include <chrono>

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONObjectReader;
using BatchRenameCore::JSONValue;

namespace {

std::int64_t millisecondsSince1970(Clock::TimePoint time) {
    // floor rounds towards the past on both sides of 1970: 1.7 ms gives 1 and -0.5 ms gives -1,
    // where duration_cast would give 0.
    return std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

Clock::TimePoint fromMillisecondsSince1970(std::int64_t milliseconds) {
    // Any part finer than a millisecond was lost in encoding, so a decoded event can compare
    // unequal to its original.
    return Clock::TimePoint(
        std::chrono::duration_cast<Clock::TimePoint::duration>(std::chrono::milliseconds(milliseconds)));
}

} // namespace

JSONValue SanitizedTelemetryEvent::toJSON() const {
    JSONObject fieldsObject;
    for (const auto& [key, value] : fields)
        fieldsObject.emplace(key, JSONValue(value));
    JSONObject object;
    object.emplace("name", JSONValue(name));
    object.emplace("fields", JSONValue(std::move(fieldsObject)));
    object.emplace("occurredAt", JSONValue(millisecondsSince1970(occurredAt)));
    return JSONValue(std::move(object));
}

SanitizedTelemetryEvent SanitizedTelemetryEvent::fromJSON(const JSONValue& json, const std::string& path) {
    const JSONObjectReader reader(json, path);
    SanitizedTelemetryEvent event;
    event.name = reader.requiredString("name");
    const JSONObject& fieldsObject = reader.requiredObject("fields");
    const std::string fieldsPath = reader.memberPath("fields");
    for (const auto& [key, value] : fieldsObject) {
        // The key is added to the path so that a decoding error can point at the single field
        // whose value is not a string.
        event.fields.emplace(key, BatchRenameCore::requireString(value, fieldsPath + "." + key));
    }
    event.occurredAt = fromMillisecondsSince1970(reader.requiredInt64("occurredAt"));
    return event;
}

TelemetryEventInput CrashDiagnostic::event(Clock::TimePoint at) const {
    // These snake_case keys belong to the event and differ from the camelCase members in toJSON;
    // the two sets are separate formats.
    return TelemetryEventInput{
        "crash_diagnostic",
        {{"stable_code", stableCode}, {"build_number", buildNumber}, {"stack_fingerprint", stackFingerprint}},
        at};
}

JSONValue CrashDiagnostic::toJSON() const {
    JSONObject object;
    object.emplace("stableCode", JSONValue(stableCode));
    object.emplace("buildNumber", JSONValue(buildNumber));
    object.emplace("stackFingerprint", JSONValue(stackFingerprint));
    return JSONValue(std::move(object));
}

CrashDiagnostic CrashDiagnostic::fromJSON(const JSONValue& json, const std::string& path) {
    const JSONObjectReader reader(json, path);
    return CrashDiagnostic{reader.requiredString("stableCode"), reader.requiredString("buildNumber"),
                           reader.requiredString("stackFingerprint")};
}

} // namespace LQBatchRename::Infrastructure
