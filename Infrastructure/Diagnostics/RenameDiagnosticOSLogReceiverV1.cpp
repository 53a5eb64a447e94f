/*
 * Turns rename events into key=value log lines and picks one of three sinks for each. An event
 * first passes the sampler, then gets a level from its outcome, then is routed: preview traffic to
 * the preview sink, routine item and progress lines to the execution sink, the rest to the main
 * sink. Preview routing is stateful: a start event registers the request, later events with the
 * same request ID are matched against that list, and the end event removes it and reports how many
 * lines were left out. Formatting happens last, and only if the chosen sink exists and wants the
 * level.
 */
#include "Infrastructure/Diagnostics/RenameDiagnosticOSLogReceiverV1.h"

#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/SHA256.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticSuccessSamplerV1.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <optional>
#include <utility>

namespace LQBatchRename::Infrastructure {

using namespace BatchRenameCore;

namespace {

std::string requestText(const std::optional<UUID>& id) { return id ? id->lowercaseString() : std::string("none"); }

template <class E>
std::string_view enumText(const std::optional<E>& value, std::string_view absent) {
    return value ? rawValue(*value) : absent;
}

// Gives text because a plain bool would convert to the integer overload of `append` and be logged
// as 1 or 0.
std::string_view boolText(bool value) { return value ? "true" : "false"; }

// error for the outcomes that mean something went wrong, info otherwise.
DiagnosticLogLevel levelOf(const std::optional<RenameDiagnosticOutcomeV1>& outcome) {
    // An event without an outcome, such as a start or a progress report, has nothing to complain
    // about and stays at info.
    if (!outcome) return DiagnosticLogLevel::info;
    switch (*outcome) {
    case RenameDiagnosticOutcomeV1::rejected:
    case RenameDiagnosticOutcomeV1::failed:
    case RenameDiagnosticOutcomeV1::recoveryRequired: return DiagnosticLogLevel::error;
    default: return DiagnosticLogLevel::info;
    }
}

// "reason:count" pairs joined by ",", ascending by reason (the map's own order).
std::string reasonsText(const std::optional<RenameDiagnosticEventV1::FailureReasons>& reasons) {
    // Two reasons "a" and "b" with counts 2 and 1 give "a:2,b:1". Absent and empty maps both give
    // an empty text, which receive takes as "no summary line".
    std::string text;
    if (!reasons) return text;
    for (const auto& [reason, count] : *reasons) {
        if (!text.empty()) text += ',';
        text += reason;
        text += ':';
        text += std::to_string(count);
    }
    return text;
}

void append(std::string& line, std::string_view key, std::string_view value) {
    line += ' ';
    line += key;
    line += '=';
    line += value;
}

// The temporary text lives until the inner call returns, long enough for it to be copied into
// `line`.
void append(std::string& line, std::string_view key, std::int64_t value) { append(line, key, std::to_string(value)); }

// Writes the same keys in the same order for every event, with "none", "unknown" or 0 standing in
// for absent values. An event without counts therefore reads the same as one whose counts are all
// zero.
std::string eventLine(const RenameDiagnosticEventV1& event, std::int64_t suppressedSuccesses) {
    const std::optional<RenameDiagnosticCountsV1>& counts = event.counts();
    const RenameDiagnosticFlagsV1 flags = event.flags().value_or(RenameDiagnosticFlagsV1{});

    std::string line = "rename";
    line.reserve(480);
    append(line, "stage", rawValue(event.stage()));
    append(line, "request", requestText(event.requestID()));
    append(line, "related_request", requestText(event.relatedRequestID()));
    // The identifier enters the line only through its hash; the raw value must not be appended
    // here.
    append(line, "item",
           event.itemID() ? RenameDiagnosticOSLogReceiverV1::opaqueItemID(event.itemID()->rawValue()) : std::string("none"));
    append(line, "operation", enumText(event.operation(), "unknown"));
    append(line, "attribute_field", enumText(event.attributeField(), "none"));
    append(line, "object_kind", enumText(event.objectKind(), "unknown"));
    append(line, "outcome", enumText(event.outcome(), "none"));
    append(line, "error", event.errorCode() ? std::string_view(event.errorCode()->rawValue()) : std::string_view("none"));
    append(line, "raw_errno", event.rawErrno() ? std::to_string(*event.rawErrno()) : std::string("none"));
    append(line, "total", counts ? counts->total() : 0);
    append(line, "completed", counts ? counts->completed() : 0);
    append(line, "succeeded", counts ? counts->succeeded() : 0);
    append(line, "failed", counts ? counts->failed() : 0);
    append(line, "cancelled", counts ? counts->cancelled() : 0);
    append(line, "skipped", counts ? counts->skipped() : 0);
    append(line, "not_started", counts ? counts->notStarted() : 0);
    append(line, "duration_ms", event.elapsedMilliseconds().value_or(0));
    append(line, "retry_eligible", boolText(flags.retryEligible));
    append(line, "cancellation_requested", boolText(flags.cancellationRequested));
    append(line, "replayed", boolText(flags.replayed));
    append(line, "suppressed_successes", suppressedSuccesses);
    return line;
}

// The stages that report a running request's progress: many lines a request, none a summary.
bool isProgressStage(RenameDiagnosticStageV1 stage) {
    switch (stage) {
    case RenameDiagnosticStageV1::engineProgress:
    case RenameDiagnosticStageV1::runtimeProgressForwarded:
    case RenameDiagnosticStageV1::appProgressProjected:
    case RenameDiagnosticStageV1::workspaceProgressProjected: return true;
    default: return false;
    }
}

// A line about a whole request (its start, its end with its counts) rather than one of its items
// or its progress: a few a request, and the record of it, so never left out of a log that leaves
// out routine lines while it is behind.
bool isRequestSummary(const RenameDiagnosticEventV1& event) {
    // Looks only at the item and the stage, so an event without a request ID also counts as a
    // summary.
    return !event.itemID() && !isProgressStage(event.stage());
}

} // namespace

// The sinks may be null, but receive dereferences `m_sampler` for each event. The assert checks
// this only in builds that keep asserts.
RenameDiagnosticOSLogReceiverV1::RenameDiagnosticOSLogReceiverV1(std::string subsystem, std::string category,
                                                                 std::shared_ptr<RenameDiagnosticSuccessSamplerV1> sampler,
                                                                 std::shared_ptr<DiagnosticLogSink> sink,
                                                                 std::shared_ptr<DiagnosticLogSink> previewSink,
                                                                 std::shared_ptr<DiagnosticLogSink> executionSink)
    : m_subsystem(std::move(subsystem)),
      m_category(std::move(category)),
      m_sampler(std::move(sampler)),
      m_sink(std::move(sink)),
      m_previewSink(std::move(previewSink)),
      m_executionSink(std::move(executionSink)) {
    assert(m_sampler);
}

// Must see a request's start event before its other events: until the request is registered, its
// item lines are not recognised as preview traffic. Events of the preview stages themselves are
// recognised by stage alone, with or without a request ID.
RenameDiagnosticOSLogReceiverV1::PreviewRouting
RenameDiagnosticOSLogReceiverV1::routePreview(const RenameDiagnosticEventV1& event, bool routineItemLine) {
    // Call only with `m_previewMutex` held, and use the iterator only while it stays held. The
    // linear search is bounded by `maximumRequestsUnderPreview` entries.
    const auto underPreview = [this](const UUID& requestID) {
        return std::find_if(m_requestsUnderPreview.begin(), m_requestsUnderPreview.end(),
                            [&](const PreviewLines& lines) { return lines.requestID == requestID; });
    };
    switch (event.stage()) {
    case RenameDiagnosticStageV1::workspacePreviewRequested:
    case RenameDiagnosticStageV1::workspacePreviewProjected:
    case RenameDiagnosticStageV1::appPreviewStarted:
    case RenameDiagnosticStageV1::appPreviewCompleted:
    case RenameDiagnosticStageV1::appPreviewFailed: return {true, true, 0};
    case RenameDiagnosticStageV1::runtimePreviewStarted:
    case RenameDiagnosticStageV1::runtimePreviewCompleted:
    case RenameDiagnosticStageV1::runtimePreviewFailed: {
        // Without an ID there is nothing to register or look up, but the stage still marks the
        // line as preview traffic.
        if (!event.requestID()) return {true, true, 0};
        std::scoped_lock lock(m_previewMutex);
        std::int64_t suppressed = 0;
        // Runs for a start as well as for an end. A second start for the same ID thus drops the
        // old entry and begins counting from zero, and the old count goes out on the new start
        // line.
        if (const auto it = underPreview(*event.requestID()); it != m_requestsUnderPreview.end()) {
            suppressed = it->suppressed;
            m_requestsUnderPreview.erase(it);
        }
        if (event.stage() == RenameDiagnosticStageV1::runtimePreviewStarted) {
            // Bounds the list when previews never report their end. A request forgotten this way
            // is no longer matched: its later item lines are routed as non-preview, and its end
            // line finds no count to report.
            if (m_requestsUnderPreview.size() >= maximumRequestsUnderPreview) m_requestsUnderPreview.pop_front();
            m_requestsUnderPreview.push_back({*event.requestID()});
        }
        return {true, true, suppressed};
    }
    default: break;
    }
    // From here on only the request ID can tie an event to a preview.
    if (!event.requestID()) return {false, true, 0};
    std::scoped_lock lock(m_previewMutex);
    const auto it = underPreview(*event.requestID());
    if (it == m_requestsUnderPreview.end()) return {false, true, 0};
    // Failures, lines with reasons and lines without an item are neither thinned out nor counted.
    if (!routineItemLine) return {true, true, 0};
    // The first lines of a preview's items, then one in `previewItemLineStride`; the others are
    // counted, and the count is written on the preview's last line.
    const std::int64_t ordinal = ++it->itemLines;
    if (ordinal <= previewItemLinesKept || (ordinal - previewItemLinesKept) % previewItemLineStride == 0) {
        return {true, true, 0};
    }
    ++it->suppressed;
    return {true, false, 0};
}

bool RenameDiagnosticOSLogReceiverV1::isRoutineExecutionLine(const RenameDiagnosticEventV1& event, DiagnosticLogLevel level) {
    // Tested before the stage, so even a progress event stays in the main log when it reports an
    // error or carries failure reasons.
    if (level != DiagnosticLogLevel::info || (event.failureReasons() && !event.failureReasons()->empty())) return false;
    if (isProgressStage(event.stage())) return true;
    switch (event.stage()) {
    case RenameDiagnosticStageV1::engineItemTerminal:
        // The sampled successes are the main log's trace of a batch's items.
        return event.outcome() != RenameDiagnosticOutcomeV1::succeeded;
    // Named explicitly because the default below would call it routine whenever it carries an item
    // and its level is info.
    case RenameDiagnosticStageV1::journalRecoveryRequired: return false;
    // Lines without an item speak for the whole request and belong in the main log.
    default: return event.itemID().has_value();
    }
}

void RenameDiagnosticOSLogReceiverV1::receive(const RenameDiagnosticEventV1& event) {
    try {
        // Comes first, so an event the sampler holds back never reaches the preview bookkeeping
        // and is not in its counts.
        if (!m_sampler->shouldEmit(event)) return;

        // Taken whether or not the lines are written, so the count never leaks into a later batch.
        std::int64_t suppressedSuccesses = 0;
        if (event.requestID() && event.stage() == RenameDiagnosticStageV1::engineRequestTerminal) {
            suppressedSuccesses = m_sampler->takeSuppressedSuccessCount(*event.requestID());
        }

        const DiagnosticLogLevel level = levelOf(event.outcome());
        // The defaults mean "not preview, write it, nothing suppressed", which is how each event
        // is treated when there is no preview sink.
        PreviewRouting preview;
        if (m_previewSink) {
            const bool routineItemLine = level == DiagnosticLogLevel::info && event.itemID().has_value() &&
                                         (!event.failureReasons() || event.failureReasons()->empty());
            preview = routePreview(event, routineItemLine);
            if (!preview.write) return;
            // Both counts share the one "suppressed_successes" field; a preview's count takes the
            // place of the sampler's.
            if (preview.suppressed > 0) suppressedSuccesses = preview.suppressed;
        }
        // Preview wins over execution: a preview's item lines would also pass the routine test, so
        // they are excluded first.
        const bool routine = !preview.preview && m_executionSink && isRoutineExecutionLine(event, level);
        // All three operands are members of the same type, so this binds to the member itself and
        // copies no shared_ptr.
        const std::shared_ptr<DiagnosticLogSink>& sink = preview.preview ? m_previewSink : routine ? m_executionSink : m_sink;
        // Stops before any text is built. The sampler and the preview list have already been
        // updated, so their counts do not depend on which sinks are enabled.
        if (!sink || !sink->isEnabled(m_subsystem, m_category, level)) return;

        const std::string reasons = reasonsText(event.failureReasons());
        // The summary goes out before the event's own line. They are two separate calls, so lines
        // of other threads may fall between them; the request and stage fields tell which belong
        // together.
        if (!reasons.empty()) {
            std::string summary = "rename failure-summary";
            append(summary, "stage", rawValue(event.stage()));
            append(summary, "request", requestText(event.requestID()));
            append(summary, "reasons", reasons);
            sink->writeKept(m_subsystem, m_category, level, summary);
        }
        if (isRequestSummary(event)) {
            sink->writeKept(m_subsystem, m_category, level, eventLine(event, suppressedSuccesses));
        } else {
            sink->write(m_subsystem, m_category, level, eventLine(event, suppressedSuccesses));
        }
    } catch (...) {
        // Logging never fails the reporter (only allocation can throw here).
    }
}

std::string RenameDiagnosticOSLogReceiverV1::opaqueItemID(std::string_view itemID) {
    // The full hash has 64 digits, and 16 of them keep 64 bits. Equal identifiers give equal text,
    // so the lines of one item can still be matched.
    return lowercaseHex(sha256(itemID)).substr(0, 16);
}

RenameDiagnosticsV1 makeProductionRenameDiagnosticsV1(std::shared_ptr<DiagnosticLogSink> sink,
                                                      std::shared_ptr<DiagnosticLogSink> previewSink,
                                                      std::shared_ptr<DiagnosticLogSink> executionSink) {
    // Created here for this one receiver, so successes reported through another facade do not use
    // up its quota.
    auto sampler = std::make_shared<RenameDiagnosticSuccessSamplerV1>(20, 100);
    auto receiver = std::make_shared<RenameDiagnosticOSLogReceiverV1>(
        std::string(RenameDiagnosticOSLogReceiverV1::defaultSubsystem), std::string(RenameDiagnosticOSLogReceiverV1::renameDiagnosticsCategory),
        std::move(sampler), std::move(sink), std::move(previewSink), std::move(executionSink));
    return RenameDiagnosticsV1(std::move(receiver));
}

} // namespace LQBatchRename::Infrastructure
