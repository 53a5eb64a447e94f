/*
 * Checks the path from measured frames to a log line: a snapshot is built from four frames, passes
 * an emission gate that numbers it, and is rendered as fixed text. The gate is state kept by the
 * caller and changed by successful snapshots, so the order of calls on one gate matters.
 * Incomplete or unusable frames and repeated layouts yield no snapshot.
 */
#include "App/Views/Workspace/WorkspaceLayoutDiagnostics.h"

#include <gtest/gtest.h>

#include <limits>

namespace LQBatchRename {
namespace {

using WorkspaceLayoutDiagnosticsRole = WorkspaceSwiftUILayoutProbeRoleV1;

// Rectangles are x, y, width, height. The viewport starts at y 10, so the rendered offsets are
// relative to it: 42.5 - 10 = 32.50 for the document and first row, 10 - 10 = 0.00 for the header.
// The first row's x of 0.125 is a tie at two decimals and is expected as 0.12.
WorkspaceSwiftUILayoutFrames frames(double viewportWidth = 600, double viewportHeight = 400) {
    return {{WorkspaceLayoutDiagnosticsRole::viewport, {0, 10, viewportWidth, viewportHeight}},
            {WorkspaceLayoutDiagnosticsRole::document, {0, 42.5, 584, 1200}},
            {WorkspaceLayoutDiagnosticsRole::header, {0, 10, 584, 32}},
            {WorkspaceLayoutDiagnosticsRole::firstRow, {0.125, 42.5, 584, 48}}};
}

TEST(WorkspaceLayoutDiagnosticsTest, RendersTheFixedLine) {
    WorkspaceSwiftUILayoutDiagnosticEmissionGateV1 gate;
    const auto snapshot = WorkspaceLayoutDiagnostics::snapshot(frames(), gate, 0, 12);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(WorkspaceSwiftUILayoutLogRendererV1::render(*snapshot),
              "event=swiftui-layout revision=1 row_count=12"
              " viewport_x=0.00 viewport_y=10.00 viewport_w=600.00 viewport_h=400.00"
              " document_x=0.00 document_y=42.50 document_w=584.00 document_h=1200.00"
              " header_x=0.00 header_y=10.00 header_w=584.00 header_h=32.00"
              " first_row_x=0.12 first_row_y=42.50 first_row_w=584.00 first_row_h=48.00"
              " document_offset_y=32.50 header_offset_y=0.00 first_row_offset_y=32.50");
}

TEST(WorkspaceLayoutDiagnosticsTest, IncompleteOrEmptyFramesEmitNothing) {
    auto noFirstRow = frames();
    noFirstRow.erase(WorkspaceLayoutDiagnosticsRole::firstRow);
    auto flatHeader = frames();
    flatHeader[WorkspaceLayoutDiagnosticsRole::header].height = 0;
    auto infinite = frames();
    infinite[WorkspaceLayoutDiagnosticsRole::document].y = std::numeric_limits<double>::infinity();
    for (const auto& set : {noFirstRow, flatHeader, infinite}) {
        // A fresh gate per set keeps one refusal from influencing the next.
        WorkspaceSwiftUILayoutDiagnosticEmissionGateV1 gate;
        EXPECT_EQ(WorkspaceLayoutDiagnostics::snapshot(set, gate, 0, 12), std::nullopt);
        EXPECT_EQ(gate.revision, 0); // a refused set does not use up a revision
    }
}

TEST(WorkspaceLayoutDiagnosticsTest, GateLetsThroughBucketRowAndTokenChangesOnly) {
    WorkspaceSwiftUILayoutDiagnosticEmissionGateV1 gate;
    // Returns the revision if the gate let the layout through. The explicit optional gives both
    // branches of the conditional a common type.
    auto revision = [&gate](double width, double height, std::size_t rows, std::int64_t token) {
        const auto snapshot = WorkspaceLayoutDiagnostics::snapshot(frames(width, height), gate, token, rows);
        return snapshot ? std::optional<std::int64_t>(snapshot->revision) : std::nullopt;
    };
    // These calls share one gate, so their order is part of the test. The values fit 64-pixel
    // buckets: 600 / 64 and 630 / 64 both round down to 9, while 640 / 64 is 10.
    EXPECT_EQ(revision(600, 400, 12, 0), 1);
    EXPECT_EQ(revision(630, 420, 12, 0), std::nullopt); // buckets 9 and 6 both times
    EXPECT_EQ(revision(640, 400, 12, 0), 2);           // width bucket 10
    EXPECT_EQ(revision(640, 400, 13, 0), 3);           // one more row
    EXPECT_EQ(revision(640, 400, 13, 1), 4);           // reset token raised
    EXPECT_EQ(revision(640, 400, 13, 1), std::nullopt);
}

} // namespace
} // namespace LQBatchRename
