/*
 * Defines the entry points and modes of a request, each with a table that ties its cases to the
 * texts used for them in JSON.
 */
#pragma once

#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <string_view>
#include <utility>

namespace BatchRenameCore {

// Where a request came from.
enum class OperationEntrypointV1 { gui, finderService, finderAction, cli, singleInstance, recovery };

// The text is not always the case name: finderService is written as "finder_service". Lookups go
// through this table in both directions, so changing a text changes what is written and also what
// is accepted.
inline constexpr std::array kOperationEntrypointV1Raw{
    std::pair{OperationEntrypointV1::gui, std::string_view{"gui"}},
    std::pair{OperationEntrypointV1::finderService, std::string_view{"finder_service"}},
    std::pair{OperationEntrypointV1::finderAction, std::string_view{"finder_action"}},
    std::pair{OperationEntrypointV1::cli, std::string_view{"cli"}},
    std::pair{OperationEntrypointV1::singleInstance, std::string_view{"single_instance"}},
    std::pair{OperationEntrypointV1::recovery, std::string_view{"recovery"}},
};
template <>
struct RawValueTable<OperationEntrypointV1> {
    static constexpr const auto& entries = kOperationEntrypointV1Raw;
};

enum class OperationModeV1 { preview, execute };

// A new mode needs a row here, or rawValue would give an empty text for it.
inline constexpr std::array kOperationModeV1Raw{
    std::pair{OperationModeV1::preview, std::string_view{"preview"}},
    std::pair{OperationModeV1::execute, std::string_view{"execute"}},
};
template <>
struct RawValueTable<OperationModeV1> {
    static constexpr const auto& entries = kOperationModeV1Raw;
};

} // namespace BatchRenameCore
