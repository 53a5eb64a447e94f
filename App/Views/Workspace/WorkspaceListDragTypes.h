#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace LQBatchRename {

// Where a row reorder's insertion line goes: above or below a listed row, or after the last row.
struct WorkspaceDropInsertionAnchor {
    enum class Kind : std::uint8_t { above, below, end };

    Kind kind = Kind::end;
    std::string rowID; // empty for `end`

    static WorkspaceDropInsertionAnchor above(std::string id) { return {Kind::above, std::move(id)}; }
    static WorkspaceDropInsertionAnchor below(std::string id) { return {Kind::below, std::move(id)}; }
    static WorkspaceDropInsertionAnchor end() { return {Kind::end, {}}; }

    // True for `above(id)` and `below(id)` of this row.
    bool targetsRow(const std::string& id) const { return kind != Kind::end && rowID == id; }

    friend bool operator==(const WorkspaceDropInsertionAnchor&, const WorkspaceDropInsertionAnchor&) = default;
};

// Which way the list scrolls while a dragged row is held near or beyond one of its edges.
enum class WorkspaceAutoScrollDirection : std::uint8_t { towardTop, towardBottom };

// The private drag type of an in-list row reorder; accepted only while this list drags a row.
inline constexpr const char* kWorkspaceReorderRowMimeType = "application/x-lqbatchrename-row-id";

} // namespace LQBatchRename
