/*
 * Carries one extraction's progress from trace calls to log lines. A trace first asks the shared,
 * mutex-guarded state whether a report is still allowed, then builds an event and passes it
 * through the diagnostics to a receiver, which renders it and picks a log level. start() must come
 * first, and the first finish() closes the trace for all its copies. The state also remembers the
 * first failure code and whether output was persisted, and both shape the terminal event. Errors
 * are turned into codes by type, then errno, then stage.
 */
#include "Features/Extraction/ExtractionOperationTraceV1.h"

#include "Features/Extraction/ExtractionOperationLog.h"
#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"

#include <cerrno>
#include <ctime>
#include <system_error>

namespace LQBatchRename {

using Code = ExtractionOperationFailureCodeV1;
using Stage = ExtractionOperationStageV1;
using Outcome = ExtractionOperationOutcomeV1;

ExtractionOperationEventV1 ExtractionOperationEventV1::make(BatchRenameCore::UUID operationID,
                                                            ExtractionOperationSourceKindV1 sourceKind, Stage stage,
                                                            Outcome outcome, std::int64_t itemCount,
                                                            Infrastructure::ExtractionOutputFormat format,
                                                            std::uint64_t durationMilliseconds, bool persisted,
                                                            std::optional<Code> failureCode) {
    // The initialiser is positional, so its order must match the field order of the struct. An
    // item count of -3 is stored as 0, and 5 stays 5.
    return ExtractionOperationEventV1{operationID, sourceKind,          stage,     outcome,    itemCount < 0 ? 0 : itemCount,
                                      format,      durationMilliseconds, persisted, failureCode};
}

// ---------------------------------------------------------------------------------------------
// Diagnostics

ExtractionOperationDiagnosticsV1::ExtractionOperationDiagnosticsV1(
    std::shared_ptr<ExtractionOperationEventReceivingV1> receiver)
    : receiveEvent([receiver = std::move(receiver)](const ExtractionOperationEventV1& event) {
          // The lambda owns a share of the receiver, so copied diagnostics keep it alive too. With
          // a null receiver events are dropped.
          if (receiver) receiver->receive(event);
      }) {}

const ExtractionOperationDiagnosticsV1& ExtractionOperationDiagnosticsV1::productionOSLog() {
    // A function-local static is initialised once even when several threads arrive together, and
    // not before the first call.
    static const ExtractionOperationDiagnosticsV1 instance(
        std::make_shared<ExtractionOperationOSLogReceiverV1>(ExtractionOperationLog::logger()));
    return instance;
}

// ---------------------------------------------------------------------------------------------
// Shared state

std::optional<ExtractionOperationTraceStateV1::Snapshot> ExtractionOperationTraceStateV1::prepareStage(
    std::optional<Code> failureCode) {
    std::scoped_lock lock(m_lock);
    if (!m_started || m_terminal) return std::nullopt;
    // The first code wins: after encodingFailed, a later writeFailed leaves encodingFailed stored.
    if (!m_firstFailureCode && failureCode) m_firstFailureCode = failureCode;
    // The guard above has already established started and not terminal, hence the literals.
    return Snapshot{true, false, m_persisted, m_firstFailureCode};
}

std::optional<ExtractionOperationTraceStateV1::Snapshot> ExtractionOperationTraceStateV1::prepareTerminal(
    std::optional<Code> fallbackFailureCode) {
    std::scoped_lock lock(m_lock);
    if (!m_started || m_terminal) return std::nullopt;
    // The fallback counts only when no stage stored a code before.
    if (!m_firstFailureCode && fallbackFailureCode) m_firstFailureCode = fallbackFailureCode;
    // Set under the same lock as the test above, so when two threads finish at once one gets a
    // snapshot and the other gets nothing.
    m_terminal = true;
    return Snapshot{true, true, m_persisted, m_firstFailureCode};
}

bool ExtractionOperationTraceStateV1::markStarted() {
    std::scoped_lock lock(m_lock);
    // prepareTerminal() refuses an unstarted trace, so a terminal trace has been started as well
    // and cannot be started again.
    if (m_started || m_terminal) return false;
    m_started = true;
    return true;
}

// Three answers in one locked read: inactive, active and not persisted, active and persisted.
// Callers must test for absence before using the value.
std::optional<bool> ExtractionOperationTraceStateV1::readPersistedIfActive() {
    std::scoped_lock lock(m_lock);
    if (!m_started || m_terminal) return std::nullopt;
    return m_persisted;
}

void ExtractionOperationTraceStateV1::markPersisted() {
    std::scoped_lock lock(m_lock);
    // Ignored before start and after the terminal event. Once set, the flag is not cleared again.
    if (m_started && !m_terminal) m_persisted = true;
}

// ---------------------------------------------------------------------------------------------
// Trace

std::uint64_t ExtractionOperationTraceV1::monotonicNanoseconds() {
    // CLOCK_MONOTONIC is unaffected by changes to the wall clock, so differences between readings
    // are usable as durations. Seconds are widened to 64 bits before multiplying: 2 s and
    // 500,000,000 ns give 2,500,000,000.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

// Members are initialised in the order the header declares them. m_clock must stay declared before
// m_operationStartedAt, because the start time is read through it. An empty clock is replaced
// here, so later calls need no check.
ExtractionOperationTraceV1::ExtractionOperationTraceV1(BatchRenameCore::UUID operationID,
                                                       ExtractionOperationSourceKindV1 sourceKind, std::int64_t itemCount,
                                                       Infrastructure::ExtractionOutputFormat format,
                                                       ExtractionOperationDiagnosticsV1 diagnostics, Clock clock)
    : m_operationID(operationID),
      m_sourceKind(sourceKind),
      m_itemCount(itemCount < 0 ? 0 : itemCount),
      m_format(format),
      m_diagnostics(std::move(diagnostics)),
      m_state(std::make_shared<ExtractionOperationTraceStateV1>()),
      m_clock(clock ? std::move(clock) : Clock(&ExtractionOperationTraceV1::monotonicNanoseconds)),
      m_operationStartedAt(m_clock()) {}

// Take start times for the record calls from here: emit() subtracts them from a reading of this
// same clock.
std::uint64_t ExtractionOperationTraceV1::timestamp() const { return m_clock(); }

void ExtractionOperationTraceV1::emit(Stage stage, Outcome outcome, bool persisted, std::optional<Code> code,
                                      std::optional<std::uint64_t> startedAt) const {
    std::uint64_t durationMilliseconds = 0;
    if (startedAt) {
        const std::uint64_t end = m_clock();
        // The comparison keeps the unsigned subtraction from wrapping to a huge value when the
        // start is not earlier than the end. A start of 1,000,000,000 and an end of 1,002,900,000
        // give 2.
        durationMilliseconds = end > *startedAt ? (end - *startedAt) / 1'000'000ULL : 0;
    }
    m_diagnostics.emit(ExtractionOperationEventV1::make(m_operationID, m_sourceKind, stage, outcome, m_itemCount,
                                                        m_format, durationMilliseconds, persisted, code));
}

void ExtractionOperationTraceV1::start() const {
    // The state decides, so calling start() on a second copy of the trace emits nothing.
    if (!m_state->markStarted()) return;
    // The duration covers the time between construction and start(). Persisted is false because
    // the state refuses that mark before the start.
    emit(Stage::operation, Outcome::started, false, std::nullopt, m_operationStartedAt);
}

void ExtractionOperationTraceV1::recordStarted(Stage stage, std::optional<std::uint64_t> startedAt) const {
    // These two stages belong to start() and finish(), so a stage report cannot imitate the
    // opening or closing event.
    if (stage == Stage::operation || stage == Stage::terminal) return;
    // The state's lock is released before emit() runs, so a receiver may call back into the trace
    // without deadlock.
    const std::optional<bool> persisted = m_state->readPersistedIfActive();
    if (!persisted) return;
    emit(stage, Outcome::started, *persisted, std::nullopt, startedAt);
}

void ExtractionOperationTraceV1::recordSucceeded(Stage stage, std::optional<std::uint64_t> startedAt) const {
    if (stage == Stage::operation || stage == Stage::terminal) return;
    const std::optional<bool> persisted = m_state->readPersistedIfActive();
    if (!persisted) return;
    emit(stage, Outcome::succeeded, *persisted, std::nullopt, startedAt);
}

void ExtractionOperationTraceV1::recordFailure(Stage stage, Code code, std::optional<std::uint64_t> startedAt) const {
    if (stage == Stage::operation || stage == Stage::terminal) return;
    const auto snapshot = m_state->prepareStage(code);
    if (!snapshot) return;
    // Reports the code of this failure, not the stored first one. If encodingFailed is followed by
    // writeFailed, the second stage event says write-failed while the terminal event will say
    // encoding-failed.
    emit(stage, Outcome::failed, snapshot->persisted, code, startedAt);
}

void ExtractionOperationTraceV1::recordFailure(Stage stage, const std::exception& error,
                                               std::optional<std::uint64_t> startedAt) const {
    recordFailure(stage, ExtractionOperationFailureClassifierV1::code(error, stage), startedAt);
}

void ExtractionOperationTraceV1::markPersisted() const { m_state->markPersisted(); }

void ExtractionOperationTraceV1::finish(Code failureCode) const {
    // The code is only a fallback: one stored by an earlier recordFailure() takes precedence in
    // the terminal event.
    const auto snapshot = m_state->prepareTerminal(failureCode);
    if (!snapshot) return;
    // An error after the output was persisted does not undo it, so the outcome becomes
    // persistedButUnverified instead of failed. The duration runs from the construction of the
    // trace.
    emit(Stage::terminal, snapshot->persisted ? Outcome::persistedButUnverified : Outcome::failed, snapshot->persisted,
         snapshot->firstFailureCode ? snapshot->firstFailureCode : failureCode, m_operationStartedAt);
}

void ExtractionOperationTraceV1::finish(const std::exception& error) const {
    // The terminal stage has no fallback code of its own, so an error recognised by neither type
    // nor errno ends as unclassifiedFailure.
    finish(ExtractionOperationFailureClassifierV1::code(error, Stage::terminal));
}

void ExtractionOperationTraceV1::finish(const Infrastructure::DocumentResult& result) const {
    // Must precede prepareTerminal(), after which the mark would be ignored and the snapshot would
    // miss it.
    if (result.isJournalOwned) m_state->markPersisted();
    std::optional<Code> fallback;
    Outcome outcome = Outcome::succeeded;
    switch (result.openability) {
    // Leaves the fallback empty, so the event has no failure code unless an earlier stage stored
    // one.
    case Infrastructure::DocumentOpenability::reopenValidated: break;
    case Infrastructure::DocumentOpenability::notChecked:
        fallback = Code::reopenNotChecked;
        outcome = Outcome::persistedButUnverified;
        break;
    case Infrastructure::DocumentOpenability::reopenFailed:
        fallback = Code::reopenValidationFailed;
        outcome = Outcome::persistedButUnverified;
        break;
    }
    const auto snapshot = m_state->prepareTerminal(fallback);
    if (!snapshot) return;
    // The outcome follows the result's openability alone, while the code may come from an earlier
    // stage. A validated result after a recorded stage failure is thus reported as succeeded
    // together with that first code.
    emit(Stage::terminal, outcome, snapshot->persisted, snapshot->firstFailureCode, m_operationStartedAt);
}

// ---------------------------------------------------------------------------------------------
// Classification

namespace ExtractionOperationFailureClassifierV1 {

namespace {

// Translates by the error's case; the stage matters only for a digest mismatch.
std::optional<Code> adapterCode(const Infrastructure::DocumentAdapterErrorV1& error, Stage stage) {
    using Case = Infrastructure::DocumentAdapterErrorV1::Case;
    switch (error.kind) {
    case Case::unsupportedCreationKind:
    case Case::encoderUnavailable:
    case Case::duplicateEncoder: return Code::encoderUnavailable;
    case Case::outputExtensionMismatch:
    case Case::invalidOutputName: return Code::invalidOutputName;
    case Case::invalidSchemaVersion:
    case Case::creationBatchRequiresCreationFeature: return Code::invalidRequest;
    case Case::invalidTargetGrantID: return Code::invalidTargetGrant;
    case Case::unauthorizedTarget: return Code::unauthorizedTarget;
    case Case::digestMismatch:
        // The same mismatch means different things by time: found while reopening it is
        // reopenDigestMismatch, at any other stage persistedDigestMismatch.
        return stage == Stage::reopenValidation ? Code::reopenDigestMismatch : Code::persistedDigestMismatch;
    case Case::outputNotJournalOwned: return Code::persistedJournalMismatch;
    case Case::reopenFailed: return Code::reopenValidationFailed;
    }
    // Reached only for a kind outside the listed cases; code() then goes on to its other rules.
    return std::nullopt;
}

std::optional<Code> posixCode(const std::exception& error, Stage stage) {
    // The pointer form of dynamic_cast gives null for another type instead of throwing.
    const auto* systemError = dynamic_cast<const std::system_error*>(&error);
    if (systemError == nullptr) return std::nullopt;
    const std::error_category& category = systemError->code().category();
    // The values below are errno numbers only in these two categories; another category could use
    // the same number for something unrelated.
    if (category != std::generic_category() && category != std::system_category()) return std::nullopt;
    switch (systemError->code().value()) {
    case EPERM:
    case EACCES:
    // A refusal during authorization concerns access to the target; at any other stage it is
    // reported as a denied write.
    case EROFS: return stage == Stage::authorization ? Code::unauthorizedTarget : Code::writePermissionDenied;
    case EEXIST: return Code::writeConflict;
    case ENOSPC:
    case EDQUOT: return Code::writeDiskFull;
    // Leaves the choice to the stage: EIO during persistenceCommit, for example, ends as
    // writeFailed.
    default: return std::nullopt;
    }
}

// Last resort when the error itself says nothing usable, so it must return a code for every stage.
Code byStage(Stage stage) {
    switch (stage) {
    case Stage::authorization: return Code::unauthorizedTarget;
    case Stage::encoding: return Code::encodingFailed;
    case Stage::persistenceCommit: return Code::writeFailed;
    case Stage::reopenValidation: return Code::reopenValidationFailed;
    default: return Code::unclassifiedFailure;
    }
}

} // namespace

// Goes from the most specific evidence to the least. ENOSPC during encoding therefore gives
// writeDiskFull, not encodingFailed, because errno is consulted before the stage.
Code code(const std::exception& error, Stage stage) {
    if (const auto* adapterError = dynamic_cast<const Infrastructure::DocumentAdapterErrorV1*>(&error)) {
        if (auto mapped = adapterCode(*adapterError, stage)) return *mapped;
    }
    if (auto mapped = posixCode(error, stage)) return *mapped;
    return byStage(stage);
}

} // namespace ExtractionOperationFailureClassifierV1

// ---------------------------------------------------------------------------------------------
// Log line and receiver

namespace ExtractionOperationLogRendererV1 {

// Builds space-separated key=value pairs in a fixed order, taking the enum texts from the raw
// value tables.
std::string render(const ExtractionOperationEventV1& event) {
    using BatchRenameCore::rawValue;
    std::string line = "event=extraction_operation operation_id=";
    line += event.operationID.uuidString();
    line += " source_kind=";
    line += rawValue(event.sourceKind);
    line += " stage=";
    line += rawValue(event.stage);
    line += " outcome=";
    line += rawValue(event.outcome);
    line += " item_count=" + std::to_string(event.itemCount);
    line += " format=";
    line += rawValue(event.format);
    line += " duration_ms=" + std::to_string(event.durationMilliseconds);
    line += event.persisted ? " persisted=true" : " persisted=false";
    line += " failure_code=";
    // Writing "none" keeps the key present in every line, so lines have the same set of keys with
    // or without a failure.
    line += event.failureCode ? rawValue(*event.failureCode) : std::string_view{"none"};
    return line;
}

} // namespace ExtractionOperationLogRendererV1

ExtractionOperationOSLogReceiverV1::ExtractionOperationOSLogReceiverV1(BatchRenameCore::Logger logger)
    : m_logger(std::move(logger)) {}

void ExtractionOperationOSLogReceiverV1::receive(const ExtractionOperationEventV1& event) noexcept {
    using BatchRenameCore::LogLevel;
    // persistedButUnverified counts as an error here although output exists, because it was not
    // confirmed.
    const LogLevel level = (event.outcome == Outcome::failed || event.outcome == Outcome::persistedButUnverified)
                               ? LogLevel::error
                               : LogLevel::notice;
    // Building the string can throw, for instance when memory runs out, and an exception leaving
    // this noexcept method would terminate the process.
    try {
        // Tested first so that no line is rendered for a level that is switched off.
        if (!m_logger.isEnabled(level)) return;
        m_logger.log(level, ExtractionOperationLogRendererV1::render(event));
    } catch (...) {
        // A log line that cannot be formatted or written is dropped.
    }
}

} // namespace LQBatchRename
