#pragma once

#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace LQBatchRename {

// The visual state of a design-system component. Operation phases and row statuses map onto it;
// the views turn it into colours. The declaration order is the catalogue's state order.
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

// Encoded and decoded as the raw value; any other text (the case name "permissionLimited"
// included) yields no state.
inline constexpr std::array kDesignComponentStateRaw{
    std::pair{DesignComponentState::default_, std::string_view{"default"}},
    std::pair{DesignComponentState::hover, std::string_view{"hover"}},
    std::pair{DesignComponentState::focus, std::string_view{"focus"}},
    std::pair{DesignComponentState::pressed, std::string_view{"pressed"}},
    std::pair{DesignComponentState::selected, std::string_view{"selected"}},
    std::pair{DesignComponentState::disabled, std::string_view{"disabled"}},
    std::pair{DesignComponentState::loading, std::string_view{"loading"}},
    std::pair{DesignComponentState::empty, std::string_view{"empty"}},
    std::pair{DesignComponentState::preview, std::string_view{"preview"}},
    std::pair{DesignComponentState::progress, std::string_view{"progress"}},
    std::pair{DesignComponentState::partial, std::string_view{"partial"}},
    std::pair{DesignComponentState::error, std::string_view{"error"}},
    std::pair{DesignComponentState::success, std::string_view{"success"}},
    std::pair{DesignComponentState::permissionLimited, std::string_view{"permission-limited"}},
};

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::DesignComponentState> {
    static constexpr const auto& entries = LQBatchRename::kDesignComponentStateRaw;
};
