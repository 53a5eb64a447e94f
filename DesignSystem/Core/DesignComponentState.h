#pragma once

#include <cstdint>

namespace LQBatchRename {

// The visual state of a design-system component. Operation phases and row statuses map onto it;
// the views turn it into colours.
enum class DesignComponentState : std::uint8_t {
    default_,
    hover,
    focus,
    pressed,
    selected,
    disabled,
    loading,
    empty,
    preview,
    progress,
    partial,
    error,
    success,
    permissionLimited,
};

} // namespace LQBatchRename
