/*
 * Encodes component contracts as JSON, decodes them back, and supplies the fixed table of
 * contracts that describes the component families. Encoding and decoding mirror each other:
 * enumerations travel as raw text, lists as arrays, and one reader carries the path through every
 * member of a contract. The table does not pass through JSON; it is built directly in memory and
 * handed out by reference.
 */
#include "DesignSystem/Core/ComponentStateMatrix.h"

#include "Packages/Support/JSONObjectReader.h"

namespace LQBatchRename {

using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONObjectReader;
using BatchRenameCore::JSONValue;

namespace {

// An empty list becomes an empty array rather than a missing member, which matters because
// decoding requires the member to be present.
JSONValue textsToJSON(const std::vector<std::string>& texts) {
    JSONArray out;
    out.reserve(texts.size());
    for (const std::string& text : texts) out.emplace_back(text);
    return out;
}

std::vector<std::string> textsFromJSON(const JSONObjectReader& reader, std::string_view key) {
    const JSONArray& array = reader.requiredArray(key);
    std::vector<std::string> out;
    out.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        // The path is built from the member and the index, so a failure belongs to one element:
        // for the third anatomy text, the member path of "anatomy" with index 2.
        out.push_back(BatchRenameCore::requireString(array[i], BatchRenameCore::elementPath(reader.memberPath(key), i)));
    }
    return out;
}

} // namespace

JSONValue ComponentStateContract::toJSON() const {
    JSONArray states;
    states.reserve(requiredStates.size());
    // The raw value is a string view, so it is copied into an owned string before it goes into the
    // JSON value.
    for (DesignComponentState state : requiredStates) states.emplace_back(std::string(BatchRenameCore::rawValue(state)));
    return JSONObject{
        {"component", std::string(BatchRenameCore::rawValue(component))},
        {"anatomy", textsToJSON(anatomy)},
        {"requiredStates", std::move(states)},
        {"decisionReferences", textsToJSON(decisionReferences)},
    };
}

ComponentStateContract ComponentStateContract::fromJSON(const JSONValue& json, const std::string& path) {
    const JSONObjectReader reader(json, path);
    ComponentStateContract value;
    value.component = reader.requiredEnum<DesignComponent>("component");
    value.anatomy = textsFromJSON(reader, "anatomy");
    const JSONArray& states = reader.requiredArray("requiredStates");
    for (std::size_t i = 0; i < states.size(); ++i) {
        // States are appended as they come: order is kept and duplicates are not removed. Equality
        // compares the vectors element by element, so the same states in another order make a
        // different contract.
        value.requiredStates.push_back(BatchRenameCore::requireEnum<DesignComponentState>(
            states[i], BatchRenameCore::elementPath(reader.memberPath("requiredStates"), i)));
    }
    value.decisionReferences = textsFromJSON(reader, "decisionReferences");
    return value;
}

namespace ComponentStateMatrix {

const std::vector<ComponentStateContract>& contracts() {
    using C = DesignComponent;
    using S = DesignComponentState;
    // Each row is filled by position: component, anatomy, required states, decision references.
    // The first and last lists are both texts, so swapping them would still compile. The order of
    // states within a row is kept in the JSON: nativeBoundary gives "default", "focus",
    // "permission-limited", "error". The table lives until the program ends, so callers may keep
    // the reference.
    static const std::vector<ComponentStateContract> table{
        {C::appShell,
         {"native window boundary", "brand header", "navigation", "workspace", "utility bar"},
         {S::default_, S::focus, S::permissionLimited},
         {"DS-COMP-001", "DS-RESP-001"}},
        {C::workspaceScaffold,
         {"left navigation", "central collection", "right rule editor", "top actions", "bottom tools"},
         {S::default_, S::selected, S::loading, S::empty, S::error},
         {"DS-SPACE-001", "DS-RESP-001"}},
        {C::fileCollection,
         {"toolbar", "table header", "rows", "preview name", "path", "row status"},
         {S::empty, S::preview, S::progress, S::partial, S::error, S::success},
         {"DS-COMP-001", "DS-CONTENT-001"}},
        {C::ruleEditor,
         {"five ordered tabs", "fields", "custom popup", "date-time picker", "primary action"},
         {S::default_, S::hover, S::focus, S::pressed, S::disabled},
         {"DS-COMP-001", "DS-CONTENT-001"}},
        {C::statusFeedback,
         {"progress", "row result", "toast", "retry", "undo", "clear"},
         {S::loading, S::progress, S::partial, S::error, S::success},
         {"DS-MOTION-001", "DS-CONTENT-001"}},
        {C::dialogSystem,
         {"title", "message", "branded content", "primary action", "secondary action"},
         {S::default_, S::focus, S::disabled, S::loading, S::error, S::success},
         {"DS-COLOR-001", "DS-COMP-001"}},
        {C::nativeBoundary,
         {"NSWindow", "application menu", "file panel", "drag and drop", "permissions", "Finder integration"},
         {S::default_, S::focus, S::permissionLimited, S::error},
         {"DS-COMP-001", "DS-RESP-001"}},
    };
    return table;
}

} // namespace ComponentStateMatrix

} // namespace LQBatchRename
