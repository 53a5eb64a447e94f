/*
 * Turns the measured frames of the task list into one log line, skipping a layout that repeats the
 * last one. snapshot checks the frames, asks the caller's gate for a revision number and packs
 * both into a snapshot, which render writes as text. The gate holds the only state kept between
 * calls, so the same gate has to be passed each time for repeats to be recognised.
 */
#include "App/Views/Workspace/WorkspaceLayoutDiagnostics.h"

#include <array>
#include <charconv>
#include <cmath>

namespace LQBatchRename {

namespace {

// Negative sizes count as 0; a width of 639 falls in bucket 9, while 640 starts bucket 10.
std::int64_t bucket(double value) { return static_cast<std::int64_t>(std::floor(std::max(value, 0.0) / 64)); }

void appendFixed(std::string& line, double value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 2);
    // std::to_chars writes no terminating zero, so the end pointer it returns bounds the append.
    line.append(buffer.data(), result.ptr);
}

void appendRect(std::string& line, const char* prefix, const WorkspaceLayoutRect& rect) {
    const std::array<std::pair<const char*, double>, 4> parts{
        {{"_x=", rect.x}, {"_y=", rect.y}, {"_w=", rect.width}, {"_h=", rect.height}}};
    for (const auto& [key, value] : parts) {
        line.append(" ").append(prefix).append(key);
        appendFixed(line, value);
    }
}

bool isUsable(const WorkspaceLayoutRect& rect) {
    return rect.width > 0 && rect.height > 0 && std::isfinite(rect.x) && std::isfinite(rect.y) &&
           std::isfinite(rect.width) && std::isfinite(rect.height);
}

} // namespace

std::optional<std::int64_t> WorkspaceSwiftUILayoutDiagnosticEmissionGateV1::nextRevision(std::int64_t resetToken,
                                                                                         std::size_t rowCount,
                                                                                         double viewportWidth,
                                                                                         double viewportHeight) {
    const Identity identity{resetToken, rowCount, bucket(viewportWidth), bucket(viewportHeight)};
    // An empty lastIdentity equals no identity, so the first call passes and returns revision 1.
    // Only the latest identity is kept, so going from A to B and back to A yields three revisions.
    if (lastIdentity == identity) return std::nullopt;
    lastIdentity = identity;
    return ++revision;
}

std::string WorkspaceSwiftUILayoutLogRendererV1::render(const WorkspaceSwiftUILayoutDiagnosticSnapshotV1& s) {
    std::string line = "event=swiftui-layout revision=" + std::to_string(s.revision) +
                       " row_count=" + std::to_string(s.rowCount);
    appendRect(line, "viewport", s.viewport);
    appendRect(line, "document", s.document);
    appendRect(line, "header", s.header);
    appendRect(line, "first_row", s.firstRow);
    line.append(" document_offset_y=");
    // Offsets are relative to the viewport's top: a document at y -80 with the viewport at y 20
    // logs -100.00.
    appendFixed(line, s.document.y - s.viewport.y);
    line.append(" header_offset_y=");
    appendFixed(line, s.header.y - s.viewport.y);
    line.append(" first_row_offset_y=");
    appendFixed(line, s.firstRow.y - s.viewport.y);
    return line;
}

std::optional<WorkspaceSwiftUILayoutDiagnosticSnapshotV1> WorkspaceLayoutDiagnostics::snapshot(
    const WorkspaceSwiftUILayoutFrames& frames, WorkspaceSwiftUILayoutDiagnosticEmissionGateV1& gate,
    std::int64_t resetToken, std::size_t rowCount) {
    using Role = WorkspaceSwiftUILayoutProbeRoleV1;
    const std::array roles{Role::viewport, Role::document, Role::header, Role::firstRow};
    // The frames are checked before the gate is asked, because nextRevision records the identity
    // it lets through; an incomplete layout would otherwise use it up and silence the complete one
    // that follows.
    for (const Role role : roles) {
        const auto found = frames.find(role);
        if (found == frames.end() || !isUsable(found->second)) return std::nullopt;
    }
    const WorkspaceLayoutRect& viewport = frames.at(Role::viewport);
    const auto revision = gate.nextRevision(resetToken, rowCount, viewport.width, viewport.height);
    if (!revision) return std::nullopt;
    return WorkspaceSwiftUILayoutDiagnosticSnapshotV1{*revision, rowCount, viewport, frames.at(Role::document),
                                                      frames.at(Role::header), frames.at(Role::firstRow)};
}

} // namespace LQBatchRename
