/*
 * Turns viewport snapshots into single log lines of space-separated key=value parts and writes
 * them, together with the layout snapshots, to one shared debug logger. Small append helpers build
 * the line in place: each adds its own separator, so the renderer only has to list the parts in
 * order. Rendering sits inside a callback handed to the logger.
 */
#include "App/Views/Workspace/WorkspaceViewportDiagnostics.h"

#include "App/Workspace/Logger.h"

#include <charconv>
#include <cmath>

namespace LQBatchRename {

namespace {

void workspaceViewportDiagnosticsAppendFixed(std::string& line, double value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 2);
    line.append(buffer.data(), result.ptr);
}

// The space goes before a part and only when the line already has text, so the line neither starts
// nor ends with one.
void appendPart(std::string& line, std::string_view key, std::string_view value) {
    if (!line.empty()) line.push_back(' ');
    line.append(key).append(value);
}

// Callers need an exact std::int64_t or bool: a plain int or a double would be ambiguous between
// these two overloads, which is why doubles go through appendNumber.
void appendPart(std::string& line, std::string_view key, std::int64_t value) {
    appendPart(line, key, std::to_string(value));
}

void appendPart(std::string& line, std::string_view key, bool value) {
    // The explicit string_view matters: a bare string literal would convert to bool first and call
    // this same overload without end.
    appendPart(line, key, std::string_view{value ? "true" : "false"});
}

void appendNumber(std::string& line, std::string_view key, double value) {
    // The empty value writes just the separator and key, so the digits can be appended straight
    // after it.
    appendPart(line, key, std::string_view{});
    workspaceViewportDiagnosticsAppendFixed(line, value);
}

// Only the sizes lose their sign; the origin is not shifted to match. A rectangle with x 10 and
// width -4 logs 10.00 and 4.00.
void workspaceViewportDiagnosticsAppendRect(std::string& line, std::string_view x, std::string_view y, std::string_view w, std::string_view h,
                const WorkspaceLayoutRect& rect) {
    appendNumber(line, x, rect.x);
    appendNumber(line, y, rect.y);
    appendNumber(line, w, std::abs(rect.width));
    appendNumber(line, h, std::abs(rect.height));
}

} // namespace

std::string WorkspaceViewportLogRendererV1::render(const WorkspaceViewportDiagnosticSnapshotV1& s) {
    std::string line;
    line.reserve(512);
    appendPart(line, "event=", rawValue(s.event));
    appendPart(line, "result=", rawValue(s.result));
    appendPart(line, "generation=", s.viewportGeneration);
    appendPart(line, "clip_revision=", s.clipRevision);
    appendPart(line, "attempt=", s.attempt);
    appendPart(line, "scroll_present=", s.scrollViewPresent);
    appendPart(line, "document_present=", s.documentViewPresent);
    appendPart(line, "clip_custom=", s.clipIsTopPinning);
    appendPart(line, "clip_flipped=", s.clipFlipped);
    workspaceViewportDiagnosticsAppendRect(line, "clip_frame_x=", "clip_frame_y=", "clip_frame_w=", "clip_frame_h=", s.clipFrame);
    workspaceViewportDiagnosticsAppendRect(line, "bounds_x=", "bounds_y=", "bounds_w=", "bounds_h=", s.clipBounds);
    workspaceViewportDiagnosticsAppendRect(line, "document_x=", "document_y=", "document_w=", "document_h=", s.documentFrame);
    appendNumber(line, "inset_top=", s.contentInsets.top);
    appendNumber(line, "inset_left=", s.contentInsets.left);
    appendNumber(line, "inset_bottom=", s.contentInsets.bottom);
    appendNumber(line, "inset_right=", s.contentInsets.right);
    appendNumber(line, "expected_h=", s.expectedDocumentHeight);
    appendPart(line, "only_if_short=", s.onlyIfShort);
    appendPart(line, "target_present=", s.pinTargetY.has_value());
    // A missing target also prints as 0.00, so target_present is what tells it apart from a real
    // target at 0.
    appendNumber(line, "target_y=", s.pinTargetY.value_or(0));
    return line;
}

// Built on the first call and then reused; both emit functions write through this one instance.
const BatchRenameCore::Logger& WorkspaceViewportDiagnosticsV1::logger() {
    static const Logger shared{std::string(Logger::applicationSubsystem), WorkspaceLayoutDiagnostics::logCategory};
    return shared;
}

void WorkspaceViewportDiagnosticsV1::emit(const WorkspaceViewportDiagnosticSnapshotV1& snapshot) {
    // The callback holds the snapshot by reference, so it must run before this call returns.
    logger().logWith(LogLevel::debug, [&] { return WorkspaceViewportLogRendererV1::render(snapshot); });
}

void WorkspaceViewportDiagnosticsV1::emitSwiftUILayout(const WorkspaceSwiftUILayoutDiagnosticSnapshotV1& snapshot) {
    logger().logWith(LogLevel::debug, [&] { return WorkspaceSwiftUILayoutLogRendererV1::render(snapshot); });
}

} // namespace LQBatchRename
