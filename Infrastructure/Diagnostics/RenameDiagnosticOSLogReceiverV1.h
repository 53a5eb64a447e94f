#pragma once

#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticReceivingV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"
#include "Packages/Support/DiagnosticLogSink.h"

#include "Packages/Support/UUID.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace BatchRenameCore {
class RenameDiagnosticSuccessSamplerV1;
}

namespace LQBatchRename::Infrastructure {

// The application's receiver of diagnostic events: writes each event as one log line of
// key=value fields (preceded by a failure-summary line when it carries failure reasons), with
// item identifiers only in hashed form, and thins out per-item successes through its sampler.
//
// Given a preview sink, it writes the traffic of previews there and everything else to `sink`:
// the preview stages of the workbench, the operation view model and the runtime, and every event
// of a request the runtime is previewing (from its "runtime-preview-started" to its
// "runtime-preview-completed" or "-failed"), which covers the planners' per-item lines. Records
// of execution, cancel, undo, redo and recovery never go to the preview sink. Of a preview's
// routine item lines (info level, about one item, no failure reasons) the first
// `previewItemLinesKept` are written and then one in `previewItemLineStride`; the preview's
// "runtime-preview-completed" or "-failed" line counts the others in "suppressed_successes". A
// long list's preview then costs the log a few hundred lines, and its planning threads do not
// queue for the log file's lock item by item.
//
// Given an execution sink, it writes there the routine lines of each item of a batch or undo as
// it runs: progress, and every line about one item that reports no failure and no recovery
// (journal steps, file-system steps, cancelled items) except the engine's sampled successes
// ("engine-item-terminal"), which stay in the main log with the failures, the summaries of each
// request and every recovery line.
//
// Failure-summary lines and the lines about a whole request (its stages other than progress, with
// no item) go through the sink's writeKept: a preview or execution log that leaves out routine
// lines while its writer is behind still holds every request's start and summary.
//
// receive() may run on several threads at once: the sampler guards its counts, the sink its
// output, and a lock of its own guards the requests under preview (never held while writing).
class RenameDiagnosticOSLogReceiverV1 final : public BatchRenameCore::RenameDiagnosticReceivingV1 {
public:
    static constexpr std::string_view defaultSubsystem = "com.qm.lqbatchrename";
    static constexpr std::string_view renameDiagnosticsCategory = "rename-diagnostics";
    // At most this many requests are remembered as under preview (the oldest is forgotten first).
    static constexpr std::size_t maximumRequestsUnderPreview = 64;
    // Of the routine item lines of one preview: how many are written first, then one in how many.
    static constexpr std::int64_t previewItemLinesKept = 40;
    static constexpr std::int64_t previewItemLineStride = 1000;

    // `sampler` must not be null; a null sink drops every line (the sampler is still consulted).
    // Without a preview sink, preview traffic goes to `sink` like the rest.
    RenameDiagnosticOSLogReceiverV1(std::string subsystem, std::string category,
                                    std::shared_ptr<BatchRenameCore::RenameDiagnosticSuccessSamplerV1> sampler,
                                    std::shared_ptr<DiagnosticLogSink> sink,
                                    std::shared_ptr<DiagnosticLogSink> previewSink = nullptr,
                                    std::shared_ptr<DiagnosticLogSink> executionSink = nullptr);

    const std::string& subsystem() const { return m_subsystem; }
    const std::string& logCategory() const { return m_category; }

    // Writes zero, one or two lines. Never throws.
    void receive(const BatchRenameCore::RenameDiagnosticEventV1& event) override;

    // The opaque form of an item identifier in log lines: the first 8 bytes of the SHA-256 of its
    // UTF-8 text, as 16 lower-case hexadecimal digits. Stable across runs.
    static std::string opaqueItemID(std::string_view itemID);

private:
    // Whether `event` is preview traffic (it then goes to the preview sink) and whether its line is
    // written; follows the requests under preview and thins out their routine item lines
    // (`routineItemLine`). On a preview's last line, how many of its lines were left out.
    struct PreviewRouting {
        bool preview = false;
        bool write = true;
        std::int64_t suppressed = 0;
    };
    PreviewRouting routePreview(const BatchRenameCore::RenameDiagnosticEventV1& event, bool routineItemLine);
    // Whether `event`, written at `level`, is a routine line of a running batch's items.
    static bool isRoutineExecutionLine(const BatchRenameCore::RenameDiagnosticEventV1& event, DiagnosticLogLevel level);

    const std::string m_subsystem;
    const std::string m_category;
    const std::shared_ptr<BatchRenameCore::RenameDiagnosticSuccessSamplerV1> m_sampler;
    const std::shared_ptr<DiagnosticLogSink> m_sink;
    const std::shared_ptr<DiagnosticLogSink> m_previewSink;
    const std::shared_ptr<DiagnosticLogSink> m_executionSink;
    std::mutex m_previewMutex;
    // A request under preview and its routine item lines so far, written or left out.
    struct PreviewLines {
        BatchRenameCore::UUID requestID;
        std::int64_t itemLines = 0;
        std::int64_t suppressed = 0;
    };
    std::deque<PreviewLines> m_requestsUnderPreview; // under m_previewMutex, oldest first
};

// The facade the application reports through: a new receiver under "com.qm.lqbatchrename" and
// "rename-diagnostics" with a sampler of its own (first 20 successes per request, then every
// 100th), writing to `sink` (preview traffic to `previewSink`, routine item lines of executions to
// `executionSink`, when given). Every call builds a new, independent facade and sampler.
BatchRenameCore::RenameDiagnosticsV1 makeProductionRenameDiagnosticsV1(std::shared_ptr<DiagnosticLogSink> sink,
                                                                       std::shared_ptr<DiagnosticLogSink> previewSink = nullptr,
                                                                       std::shared_ptr<DiagnosticLogSink> executionSink = nullptr);

} // namespace LQBatchRename::Infrastructure
