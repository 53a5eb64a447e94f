/*
 * Fixes the text form of the viewport diagnostics: the raw names of events and results, the
 * key=value line rendered from a snapshot, and the debug lines that reach the log. One filled
 * snapshot serves both the rendering and the logging tests. The logging test compares its first
 * message with the renderer's own output, so the exact format is spelled out only in the rendering
 * tests. Log output is caught by a recording log that lives for one scope.
 */
#include "App/Views/Workspace/WorkspaceViewportDiagnostics.h"

#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

using Event = WorkspaceViewportDiagnosticEventV1;
using Result = WorkspaceViewportDiagnosticResultV1;

// Names are compared by position, so reordering, renaming, adding or removing a case fails here
// until the list is changed to match.
TEST(WorkspaceViewportDiagnosticsTest, RawValuesRoundTripInDeclarationOrder) {
    const std::vector<std::string_view> events{"install-requested", "scroll-view-resolved", "clip-replacement-detected",
                                               "clip-reconciled",   "scrollers-prepared",   "pin-evaluated",
                                               "pin-applied",       "retry-scheduled",      "retry-fired"};
    // Stops the test on a size mismatch, since the loop uses the same index for both sequences and
    // would run past the end of a shorter enumeration.
    ASSERT_EQ(BatchRenameCore::allCases<Event>().size(), events.size());
    for (std::size_t index = 0; index < events.size(); ++index) {
        const Event event = BatchRenameCore::allCases<Event>()[index];
        EXPECT_EQ(rawValue(event), events[index]);
        EXPECT_EQ(BatchRenameCore::fromRawValue<Event>(events[index]), event);
    }
    // "pin-applied" is a raw value of both enumerations; the type argument of fromRawValue decides
    // which one it is looked up in.
    const std::vector<std::string_view> results{"none",          "clip-present",     "clip-installed",
                                                "scroll-view-missing", "document-missing", "invalid-geometry",
                                                "long-document", "expected-overflow", "already-pinned",
                                                "pin-applied",   "reentrant-pin"};
    ASSERT_EQ(BatchRenameCore::allCases<Result>().size(), results.size());
    for (std::size_t index = 0; index < results.size(); ++index) {
        const Result result = BatchRenameCore::allCases<Result>()[index];
        EXPECT_EQ(rawValue(result), results[index]);
        EXPECT_EQ(BatchRenameCore::fromRawValue<Result>(results[index]), result);
    }
}

WorkspaceViewportDiagnosticSnapshotV1 pinApplied() {
    WorkspaceViewportDiagnosticSnapshotV1 s;
    s.event = Event::pinApplied;
    s.result = Result::pinApplied;
    s.viewportGeneration = 2;
    s.clipRevision = 1;
    s.attempt = -1;
    s.scrollViewPresent = true;
    s.documentViewPresent = true;
    s.clipIsTopPinning = true;
    s.clipFlipped = true;
    s.clipFrame = {0, 32, 600, 400};
    // 16.005 has no exact double value; the rendered line shows it as 16.00, not 16.01.
    s.clipBounds = {0, 16.005, 600, 400};
    s.documentFrame = {0, 0, 600, -1200}; // a flipped rectangle reports its height as a magnitude
    // Four different numbers, so that two insets swapped in the rendered line would show: top 1,
    // left 2, bottom 3, right 4.
    s.contentInsets = {1, 2, 3, 4};
    s.expectedDocumentHeight = 1200;
    s.onlyIfShort = true;
    // A target of 0 that has been set renders as target_present=true target_y=0.00. One left unset
    // gives the same 0.00 with target_present=false, so only the flag tells them apart.
    s.pinTargetY = 0;
    return s;
}

TEST(WorkspaceViewportDiagnosticsTest, RendersTheTwentyNinePartLine) {
    const std::string line = WorkspaceViewportLogRendererV1::render(pinApplied());
    EXPECT_EQ(line, "event=pin-applied result=pin-applied generation=2 clip_revision=1 attempt=-1"
                    " scroll_present=true document_present=true clip_custom=true clip_flipped=true"
                    " clip_frame_x=0.00 clip_frame_y=32.00 clip_frame_w=600.00 clip_frame_h=400.00"
                    " bounds_x=0.00 bounds_y=16.00 bounds_w=600.00 bounds_h=400.00"
                    " document_x=0.00 document_y=0.00 document_w=600.00 document_h=1200.00"
                    " inset_top=1.00 inset_left=2.00 inset_bottom=3.00 inset_right=4.00"
                    " expected_h=1200.00 only_if_short=true target_present=true target_y=0.00");
    // The parts are separated by single spaces and no value contains one, so 28 spaces mean 29
    // parts.
    EXPECT_EQ(std::count(line.begin(), line.end(), ' ') + 1, 29);
}

TEST(WorkspaceViewportDiagnosticsTest, AMissingDocumentAndTargetRenderAsZeroAndFalse) {
    WorkspaceViewportDiagnosticSnapshotV1 s;
    s.event = Event::pinEvaluated;
    s.result = Result::documentMissing;
    s.scrollViewPresent = true;
    s.clipBounds = {0, 0, 300, 200};
    s.attempt = 3;
    const std::string line = WorkspaceViewportLogRendererV1::render(s);
    // The spaces at both ends of the searched text make it match whole parts: " attempt=3 " cannot
    // be found inside "attempt=30".
    EXPECT_NE(line.find(" attempt=3 scroll_present=true document_present=false "), std::string::npos) << line;
    EXPECT_NE(line.find(" document_x=0.00 document_y=0.00 document_w=0.00 document_h=0.00 "), std::string::npos)
        << line;
    EXPECT_NE(line.find(" only_if_short=false target_present=false target_y=0.00"), std::string::npos) << line;
}

TEST(WorkspaceViewportDiagnosticsTest, WritesDebugLinesOnlyWhenDebugIsEnabled) {
    // The leading 1 and 3 come back below as revision=1 and row_count=3.
    WorkspaceSwiftUILayoutDiagnosticSnapshotV1 layout{1, 3, {0, 0, 600, 400}, {0, 0, 600, 120},
                                                      {0, 0, 600, 32}, {0, 32, 600, 40}};
    {
        // The inner block ends this recorder's life before the quiet one is built, so the two
        // never overlap.
        Fakes::ScopedRecordingLog log;
        WorkspaceViewportDiagnosticsV1::emit(pinApplied());
        WorkspaceViewportDiagnosticsV1::emitSwiftUILayout(layout);
        const auto lines = log.sink().lines();
        // An ASSERT, because lines[0] and lines[1] are read below.
        ASSERT_EQ(lines.size(), 2u);
        for (const auto& written : lines) {
            EXPECT_EQ(written.subsystem, "com.qm.lqbatchrename");
            EXPECT_EQ(written.category, "WorkspaceViewport");
            EXPECT_EQ(written.level, BatchRenameCore::LogLevel::debug);
        }
        EXPECT_EQ(lines[0].message, WorkspaceViewportLogRendererV1::render(pinApplied()));
        // rfind with position 0 can only match at the start, which makes this a prefix check; the
        // frames later in the line are not compared.
        EXPECT_EQ(lines[1].message.rfind("event=swiftui-layout revision=1 row_count=3 ", 0), 0u);
    }
    // Passing false records with debug off, and the same two calls must then leave nothing behind.
    Fakes::ScopedRecordingLog quiet(false);
    WorkspaceViewportDiagnosticsV1::emit(pinApplied());
    WorkspaceViewportDiagnosticsV1::emitSwiftUILayout(layout);
    EXPECT_TRUE(quiet.sink().lines().empty());
}

} // namespace
} // namespace LQBatchRename
