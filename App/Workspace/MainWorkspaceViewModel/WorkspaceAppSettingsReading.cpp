/*
 * Reads a single switch from the stored app settings, but only after checking the whole record it
 * belongs to. The result has three outcomes: the stored value, false when no settings record is
 * stored, and nothing when the store or the record cannot be read.
 */
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceAppSettingsReading.h"

#include "Infrastructure/FileAccess/KeyValueStoring.h"
#include "Packages/BatchRenameCore/OperationContracts/CanonicalJSON.h"
#include "Packages/BatchRenameCore/OperationContracts/JSONValue.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>

namespace LQBatchRename {

namespace {

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

constexpr std::array<std::string_view, 4> kRequiredSwitches{"pressEnterToRename", "rememberSettingParameters",
                                                            "createOutputFolder", "automaticallyResolveNameConflicts"};
// These may be absent or null, unlike the required switches.
constexpr std::array<std::string_view, 2> kOptionalSwitches{"extractionOutputFolderOverride",
                                                            "creationOutputFolderOverride"};
constexpr std::array<std::string_view, 4> kThemes{"system", "light", "dark", "high-contrast"};
constexpr std::array<std::string_view, 3> kMotions{"system", "full", "reduced"};

// The pointer leads into `object` and is valid only as long as that object is.
const JSONValue* member(const JSONObject& object, std::string_view name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &found->second;
}

template <std::size_t N>
bool isOneOf(const JSONValue* value, const std::array<std::string_view, N>& cases) {
    const std::string* text = value ? value->ifString() : nullptr;
    return text && std::find(cases.begin(), cases.end(), *text) != cases.end();
}

// The whole record decodes, or none of it is used.
bool decodes(const JSONObject& record) {
    // One bad field spoils the record: with the theme "blue", even a proper
    // `rememberSettingParameters` is not used.
    for (const auto name : kRequiredSwitches) {
        const JSONValue* value = member(record, name);
        if (!value || !value->isBoolean()) return false;
    }
    for (const auto name : kOptionalSwitches) {
        const JSONValue* value = member(record, name);
        if (value && !value->isBoolean() && !value->isNull()) return false;
    }
    // The locale must be a string, but its content is not checked.
    const JSONValue* locale = member(record, "localeIdentifier");
    return isOneOf(member(record, "theme"), kThemes) && isOneOf(member(record, "motion"), kMotions) && locale &&
           locale->isString();
}

} // namespace

std::optional<bool> WorkspaceAppSettingsReading::rememberSettingParameters(Infrastructure::KeyValueStoring& defaults) {
    try {
        std::optional<JSONValue> stored = defaults.value(key);
        // Nothing stored counts as the switch being off, not as an error.
        if (!stored) return false;
        JSONValue record;
        if (const std::string* text = stored->ifString()) {
            record = BatchRenameCore::parseJSON(*text);
        } else if (stored->isObject()) {
            record = std::move(*stored);
        } else {
            return false; // not a settings record: the built-in settings
        }
        const JSONObject* object = record.ifObject();
        // Text that parses to something other than an object, such as "[1]", ends here with no
        // value, while an array stored directly has already returned false above.
        if (!object || !decodes(*object)) return std::nullopt;
        // Needs no null check, because `decodes` has made sure that the member exists and is a
        // boolean.
        return member(*object, "rememberSettingParameters")->asBoolean();
    } catch (const std::exception&) {
        return std::nullopt; // the store cannot be read, or the text is not JSON
    }
}

} // namespace LQBatchRename
