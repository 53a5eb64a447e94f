#pragma once

#include "DesignSystem/Core/DesignComponentState.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace LQBatchRename {

// The colour family a state is drawn in; the state surface maps it onto the theme's colours.
enum class DesignStateTone : std::uint8_t { neutral, accent, warning, danger, success };

inline constexpr std::array kDesignStateToneRaw{
    std::pair{DesignStateTone::neutral, std::string_view{"neutral"}},
    std::pair{DesignStateTone::accent, std::string_view{"accent"}},
    std::pair{DesignStateTone::warning, std::string_view{"warning"}},
    std::pair{DesignStateTone::danger, std::string_view{"danger"}},
    std::pair{DesignStateTone::success, std::string_view{"success"}},
};

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::DesignStateTone> {
    static constexpr const auto& entries = LQBatchRename::kDesignStateToneRaw;
};

namespace LQBatchRename {

// How one state is shown: a short label, the accessibility hint, the system symbol name (the
// Qt side maps it onto our own SVG) and the tone.
struct DesignStatePresentation {
    std::string label;
    std::string accessibilityHint;
    std::string systemSymbol;
    DesignStateTone tone = DesignStateTone::neutral;

    // Members "label", "accessibilityHint", "systemSymbol", "tone" (its raw value).
    BatchRenameCore::JSONValue toJSON() const;
    // All four members are required; throws BatchRenameCore::DecodingError otherwise.
    static DesignStatePresentation fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const DesignStatePresentation&, const DesignStatePresentation&) = default;
};

// The fixed vocabulary of interaction and result states and their presentations. Built once on
// first use (thread-safe), never changed.
namespace DesignStateCatalog {

// All fourteen states in catalogue order: default first, permission-limited last.
const std::array<DesignComponentState, 14>& orderedStates();
// One entry per state.
const std::map<DesignComponentState, DesignStatePresentation>& presentations();
// The presentation of `state`; every state has one.
const DesignStatePresentation& presentation(DesignComponentState state);

} // namespace DesignStateCatalog

} // namespace LQBatchRename

template <>
struct std::hash<LQBatchRename::DesignStatePresentation> {
    std::size_t operator()(const LQBatchRename::DesignStatePresentation& value) const noexcept;
};
