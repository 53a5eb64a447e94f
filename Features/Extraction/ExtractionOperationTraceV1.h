#pragma once

// The extraction operation trace: follows one export from its start to exactly one terminal
// event, reporting each stage to an ExtractionOperationDiagnosticsV1. Copies of a trace share one
// state, so the copy the pipeline gets and the one its creator keeps are one trace.

#include "Features/Extraction/ExtractionOperationTraceTypesV1.h"
#include "Infrastructure/Documents/Contracts/DocumentResult.h"
#include "Packages/Support/Logger.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace LQBatchRename {

// Where a trace's events go. `receiveEvent` may be called from any thread.
struct ExtractionOperationDiagnosticsV1 {
    std::function<void(const ExtractionOperationEventV1&)> receiveEvent;

    explicit ExtractionOperationDiagnosticsV1(std::function<void(const ExtractionOperationEventV1&)> receive)
        : receiveEvent(std::move(receive)) {}
    // Forwards every event to the receiver (kept alive by the diagnostics).
    explicit ExtractionOperationDiagnosticsV1(std::shared_ptr<ExtractionOperationEventReceivingV1> receiver);

    void emit(const ExtractionOperationEventV1& event) const {
        if (receiveEvent) receiveEvent(event);
    }

    // One shared instance over an ExtractionOperationOSLogReceiverV1 writing to the extraction log
    // channel (ExtractionOperationLog), created on first use.
    static const ExtractionOperationDiagnosticsV1& productionOSLog();
};

// The state all copies of one trace share; every check-and-set is one locked section.
class ExtractionOperationTraceStateV1 {
public:
    struct Snapshot {
        bool started = false;
        bool terminal = false;
        bool persisted = false;
        std::optional<ExtractionOperationFailureCodeV1> firstFailureCode;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    // Absent before start or after the terminal event; otherwise keeps `failureCode` as the first
    // code when none is stored yet.
    std::optional<Snapshot> prepareStage(std::optional<ExtractionOperationFailureCodeV1> failureCode);
    // Like prepareStage, and sets `terminal`: only one call ever answers.
    std::optional<Snapshot> prepareTerminal(std::optional<ExtractionOperationFailureCodeV1> fallbackFailureCode);
    // True when the trace was not started or terminal before; sets `started`.
    bool markStarted();
    // Absent before start or after the terminal event; otherwise the current `persisted`.
    std::optional<bool> readPersistedIfActive();
    void markPersisted();

private:
    std::mutex m_lock;
    bool m_started = false;
    bool m_terminal = false;
    bool m_persisted = false;
    std::optional<ExtractionOperationFailureCodeV1> m_firstFailureCode;
};

class ExtractionOperationTraceV1 {
public:
    // Monotonic uptime in nanoseconds.
    using Clock = std::function<std::uint64_t()>;

    // A negative item count becomes 0. Reads the clock (the monotonic clock unless one is given).
    ExtractionOperationTraceV1(BatchRenameCore::UUID operationID, ExtractionOperationSourceKindV1 sourceKind,
                               std::int64_t itemCount, Infrastructure::ExtractionOutputFormat format,
                               ExtractionOperationDiagnosticsV1 diagnostics, Clock clock = {});

    // Emits the `operation` started event, once in the trace's life.
    void start() const;
    std::uint64_t timestamp() const;

    // Stage reports; `operation` and `terminal` are ignored, as is every call before start() or
    // after the terminal event. An absent start time gives a duration of 0.
    void recordStarted(ExtractionOperationStageV1 stage, std::optional<std::uint64_t> startedAt = std::nullopt) const;
    void recordSucceeded(ExtractionOperationStageV1 stage, std::optional<std::uint64_t> startedAt = std::nullopt) const;
    void recordFailure(ExtractionOperationStageV1 stage, ExtractionOperationFailureCodeV1 code,
                       std::optional<std::uint64_t> startedAt = std::nullopt) const;
    // The code the failure classifier gives for `error` at `stage`.
    void recordFailure(ExtractionOperationStageV1 stage, const std::exception& error,
                       std::optional<std::uint64_t> startedAt = std::nullopt) const;
    void markPersisted() const;

    // Terminal reports: only the first one is made.
    void finish(ExtractionOperationFailureCodeV1 failureCode) const;
    void finish(const std::exception& error) const;
    void finish(const Infrastructure::DocumentResult& result) const;

    const BatchRenameCore::UUID& operationID() const { return m_operationID; }
    ExtractionOperationSourceKindV1 sourceKind() const { return m_sourceKind; }
    std::int64_t itemCount() const { return m_itemCount; }
    Infrastructure::ExtractionOutputFormat format() const { return m_format; }
    std::uint64_t operationStartedAt() const { return m_operationStartedAt; }

    // CLOCK_MONOTONIC in nanoseconds.
    static std::uint64_t monotonicNanoseconds();

private:
    void emit(ExtractionOperationStageV1 stage, ExtractionOperationOutcomeV1 outcome, bool persisted,
              std::optional<ExtractionOperationFailureCodeV1> code, std::optional<std::uint64_t> startedAt) const;

    BatchRenameCore::UUID m_operationID;
    ExtractionOperationSourceKindV1 m_sourceKind;
    std::int64_t m_itemCount;
    Infrastructure::ExtractionOutputFormat m_format;
    ExtractionOperationDiagnosticsV1 m_diagnostics;
    std::shared_ptr<ExtractionOperationTraceStateV1> m_state;
    Clock m_clock;
    std::uint64_t m_operationStartedAt;
};

// The failure code of an error at a stage: the adapter's own errors by case, POSIX errors
// (std::system_error of the generic or system category, or nested in the error) by errno,
// everything else by stage.
namespace ExtractionOperationFailureClassifierV1 {
ExtractionOperationFailureCodeV1 code(const std::exception& error, ExtractionOperationStageV1 stage);
}

// One log line per event: "event=extraction_operation operation_id=… source_kind=… stage=…
// outcome=… item_count=… format=… duration_ms=… persisted=… failure_code=…".
namespace ExtractionOperationLogRendererV1 {
std::string render(const ExtractionOperationEventV1& event);
}

// Writes each event's line to the "ExtractionOperation" channel: at the error level for
// `failed` and `persistedButUnverified`, at the default level otherwise.
class ExtractionOperationOSLogReceiverV1 final : public ExtractionOperationEventReceivingV1 {
public:
    explicit ExtractionOperationOSLogReceiverV1(BatchRenameCore::Logger logger);
    void receive(const ExtractionOperationEventV1& event) noexcept override;

private:
    BatchRenameCore::Logger m_logger;
};

} // namespace LQBatchRename
