#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace LQBatchRename {

// The four pieces of the task list whose frames the layout diagnostics report.
enum class WorkspaceSwiftUILayoutProbeRoleV1 : std::uint8_t { viewport, document, header, firstRow };

struct WorkspaceLayoutRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const WorkspaceLayoutRect&, const WorkspaceLayoutRect&) = default;
};

using WorkspaceSwiftUILayoutFrames = std::map<WorkspaceSwiftUILayoutProbeRoleV1, WorkspaceLayoutRect>;

// Lets a layout through only when the reset token, the row count or the viewport's size (in 64-px
// buckets) changed since the last one let through.
struct WorkspaceSwiftUILayoutDiagnosticEmissionGateV1 {
    struct Identity {
        std::int64_t resetToken = 0;
        std::size_t rowCount = 0;
        std::int64_t viewportWidthBucket = 0;
        std::int64_t viewportHeightBucket = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    std::optional<Identity> lastIdentity;
    std::int64_t revision = 0;

    std::optional<std::int64_t> nextRevision(std::int64_t resetToken, std::size_t rowCount, double viewportWidth,
                                             double viewportHeight);
};

struct WorkspaceSwiftUILayoutDiagnosticSnapshotV1 {
    std::int64_t revision = 0;
    std::size_t rowCount = 0;
    WorkspaceLayoutRect viewport;
    WorkspaceLayoutRect document;
    WorkspaceLayoutRect header;
    WorkspaceLayoutRect firstRow;
};

namespace WorkspaceSwiftUILayoutLogRendererV1 {
// The "event=swiftui-layout" line: fixed keys, rectangles with two decimals whatever the locale.
std::string render(const WorkspaceSwiftUILayoutDiagnosticSnapshotV1& snapshot);
} // namespace WorkspaceSwiftUILayoutLogRendererV1

namespace WorkspaceLayoutDiagnostics {
inline constexpr const char* logCategory = "WorkspaceViewport";
// The snapshot to log for a set of frames: none unless all four are present with a positive,
// finite size and the gate lets the layout through.
std::optional<WorkspaceSwiftUILayoutDiagnosticSnapshotV1> snapshot(const WorkspaceSwiftUILayoutFrames& frames,
                                                                   WorkspaceSwiftUILayoutDiagnosticEmissionGateV1& gate,
                                                                   std::int64_t resetToken, std::size_t rowCount);
} // namespace WorkspaceLayoutDiagnostics

} // namespace LQBatchRename
