#pragma once

#include "DesignSystem/Core/DesignComponentState.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename {

// A family of components the design system describes.
enum class DesignComponent : std::uint8_t {
    appShell,
    workspaceScaffold,
    fileCollection,
    ruleEditor,
    statusFeedback,
    dialogSystem,
    nativeBoundary,
};

inline constexpr std::array kDesignComponentRaw{
    std::pair{DesignComponent::appShell, std::string_view{"AppShell"}},
    std::pair{DesignComponent::workspaceScaffold, std::string_view{"WorkspaceScaffold"}},
    std::pair{DesignComponent::fileCollection, std::string_view{"FileCollection"}},
    std::pair{DesignComponent::ruleEditor, std::string_view{"RuleEditor"}},
    std::pair{DesignComponent::statusFeedback, std::string_view{"StatusFeedback"}},
    std::pair{DesignComponent::dialogSystem, std::string_view{"DialogSystem"}},
    std::pair{DesignComponent::nativeBoundary, std::string_view{"NativeBoundary"}},
};

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::DesignComponent> {
    static constexpr const auto& entries = LQBatchRename::kDesignComponentRaw;
};

namespace LQBatchRename {

// What a component family consists of, the states it must be able to show and the design
// decisions that govern it.
struct ComponentStateContract {
    DesignComponent component = DesignComponent::appShell;
    std::vector<std::string> anatomy;
    std::vector<DesignComponentState> requiredStates;
    std::vector<std::string> decisionReferences;

    // Members "component", "anatomy", "requiredStates", "decisionReferences" (enumerations as
    // their raw values).
    BatchRenameCore::JSONValue toJSON() const;
    // All four members are required; throws BatchRenameCore::DecodingError otherwise.
    static ComponentStateContract fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const ComponentStateContract&, const ComponentStateContract&) = default;
};

// The companion contract table of the state catalogue: one contract per component family.
namespace ComponentStateMatrix {

// In `DesignComponent` order; built once on first use (thread-safe).
const std::vector<ComponentStateContract>& contracts();

} // namespace ComponentStateMatrix

} // namespace LQBatchRename
