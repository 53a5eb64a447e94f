#pragma once

#include "App/Views/Workspace/WorkspaceLayoutDiagnostics.h"
#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace BatchRenameCore {
class Logger;
}

namespace LQBatchRename {

// The step of the scroll controller a viewport record names.
enum class WorkspaceViewportDiagnosticEventV1 : std::uint8_t {
    installRequested,
    scrollViewResolved,
    clipReplacementDetected,
    clipReconciled,
    scrollersPrepared,
    pinEvaluated,
    pinApplied,
    retryScheduled,
    retryFired,
};

inline constexpr std::array kWorkspaceViewportDiagnosticEventRaw{
    std::pair{WorkspaceViewportDiagnosticEventV1::installRequested, std::string_view{"install-requested"}},
    std::pair{WorkspaceViewportDiagnosticEventV1::scrollViewResolved, std::string_view{"scroll-view-resolved"}},
    std::pair{WorkspaceViewportDiagnosticEventV1::clipReplacementDetected,
              std::string_view{"clip-replacement-detected"}},
    std::pair{WorkspaceViewportDiagnosticEventV1::clipReconciled, std::string_view{"clip-reconciled"}},
    std::pair{WorkspaceViewportDiagnosticEventV1::scrollersPrepared, std::string_view{"scrollers-prepared"}},
    std::pair{WorkspaceViewportDiagnosticEventV1::pinEvaluated, std::string_view{"pin-evaluated"}},
    std::pair{WorkspaceViewportDiagnosticEventV1::pinApplied, std::string_view{"pin-applied"}},
    std::pair{WorkspaceViewportDiagnosticEventV1::retryScheduled, std::string_view{"retry-scheduled"}},
    std::pair{WorkspaceViewportDiagnosticEventV1::retryFired, std::string_view{"retry-fired"}},
};

// What the step found or did.
enum class WorkspaceViewportDiagnosticResultV1 : std::uint8_t {
    none,
    clipPresent,
    clipInstalled,
    scrollViewMissing,
    documentMissing,
    invalidGeometry,
    longDocument,
    expectedOverflow,
    alreadyPinned,
    pinApplied,
    reentrantPin,
};

inline constexpr std::array kWorkspaceViewportDiagnosticResultRaw{
    std::pair{WorkspaceViewportDiagnosticResultV1::none, std::string_view{"none"}},
    std::pair{WorkspaceViewportDiagnosticResultV1::clipPresent, std::string_view{"clip-present"}},
    std::pair{WorkspaceViewportDiagnosticResultV1::clipInstalled, std::string_view{"clip-installed"}},
    std::pair{WorkspaceViewportDiagnosticResultV1::scrollViewMissing, std::string_view{"scroll-view-missing"}},
    std::pair{WorkspaceViewportDiagnosticResultV1::documentMissing, std::string_view{"document-missing"}},
    std::pair{WorkspaceViewportDiagnosticResultV1::invalidGeometry, std::string_view{"invalid-geometry"}},
    std::pair{WorkspaceViewportDiagnosticResultV1::longDocument, std::string_view{"long-document"}},
    std::pair{WorkspaceViewportDiagnosticResultV1::expectedOverflow, std::string_view{"expected-overflow"}},
    std::pair{WorkspaceViewportDiagnosticResultV1::alreadyPinned, std::string_view{"already-pinned"}},
    std::pair{WorkspaceViewportDiagnosticResultV1::pinApplied, std::string_view{"pin-applied"}},
    std::pair{WorkspaceViewportDiagnosticResultV1::reentrantPin, std::string_view{"reentrant-pin"}},
};

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspaceViewportDiagnosticEventV1> {
    static constexpr const auto& entries = LQBatchRename::kWorkspaceViewportDiagnosticEventRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspaceViewportDiagnosticResultV1> {
    static constexpr const auto& entries = LQBatchRename::kWorkspaceViewportDiagnosticResultRaw;
};

namespace LQBatchRename {

using BatchRenameCore::rawValue;

struct WorkspaceViewportInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    friend bool operator==(const WorkspaceViewportInsets&, const WorkspaceViewportInsets&) = default;
};

// One step of resolving, pinning or restoring the list's viewport and the geometry at that moment.
// Rectangles are in the scroll area's terms: the clip frame is the viewport widget's geometry, the
// clip bounds are (scroll offsets, viewport size), the document frame is the scrolled content.
struct WorkspaceViewportDiagnosticSnapshotV1 {
    WorkspaceViewportDiagnosticEventV1 event = WorkspaceViewportDiagnosticEventV1::installRequested;
    WorkspaceViewportDiagnosticResultV1 result = WorkspaceViewportDiagnosticResultV1::none;
    std::int64_t viewportGeneration = 0;
    std::int64_t clipRevision = 0;
    std::int64_t attempt = -1; // -1 outside retries
    bool scrollViewPresent = false;
    bool documentViewPresent = false;
    bool clipIsTopPinning = false;
    bool clipFlipped = false;
    WorkspaceLayoutRect clipFrame;
    WorkspaceLayoutRect clipBounds;
    WorkspaceLayoutRect documentFrame;
    WorkspaceViewportInsets contentInsets;
    double expectedDocumentHeight = 0;
    bool onlyIfShort = false;
    std::optional<double> pinTargetY;
    friend bool operator==(const WorkspaceViewportDiagnosticSnapshotV1&,
                           const WorkspaceViewportDiagnosticSnapshotV1&) = default;
};

namespace WorkspaceViewportLogRendererV1 {
// The 29-part "event=… result=… …" line; numbers with two decimals whatever the locale, widths and
// heights as magnitudes.
std::string render(const WorkspaceViewportDiagnosticSnapshotV1& snapshot);
} // namespace WorkspaceViewportLogRendererV1

// Holds the layout gate for the life of a list, so that re-rendering the list does not log again.
struct WorkspaceSwiftUILayoutDiagnosticControllerV1 {
    WorkspaceSwiftUILayoutDiagnosticEmissionGateV1 emissionGate;
};

namespace WorkspaceViewportDiagnosticsV1 {
// The log of the list's viewport and layout: the application's subsystem, category
// "WorkspaceViewport"; made once per process.
const BatchRenameCore::Logger& logger();
// Write a record at debug level; nothing is rendered while debug lines are disabled.
void emit(const WorkspaceViewportDiagnosticSnapshotV1& snapshot);
void emitSwiftUILayout(const WorkspaceSwiftUILayoutDiagnosticSnapshotV1& snapshot);
} // namespace WorkspaceViewportDiagnosticsV1

} // namespace LQBatchRename
