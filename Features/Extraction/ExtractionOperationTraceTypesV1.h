/*
 * Defines the values that describe one trace step and the event struct that carries them to a
 * receiver. Each enum is followed by a constexpr array pairing its cases with the text used in the
 * log line, and the RawValueTable specialisations at the end tie each array to its enum for the
 * rawValue() calls of the log renderer. The trace builds its events through make() and hands them
 * to the receiving port by const reference. A new enum case therefore needs a pair in its array
 * before it has a text.
 */
#pragma once

// The vocabulary of the extraction operation trace: stages, outcomes, source kinds, failure codes
// and the event one trace step reports.

#include "Infrastructure/Documents/Contracts/DocumentContractEnums.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/UUID.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace LQBatchRename {

// The stage also steers failure classification: authorization, encoding, persistenceCommit and
// reopenValidation each have a fallback code of their own, while an unrecognised error at another
// stage becomes unclassifiedFailure.
enum class ExtractionOperationStageV1 {
    operation, preflight, planning, coordinator, documentValidation, authorization, encoding,
    persistenceCommit, reopenValidation, terminal
};
// Element type and length are deduced from the pairs, so a new pair needs no count changed. The
// texts are not the case names: documentValidation is written as "document-validation", and
// changing a text changes the log line that readers may filter on.
inline constexpr std::array kExtractionOperationStageV1Raw{
    std::pair{ExtractionOperationStageV1::operation, std::string_view{"operation"}},
    std::pair{ExtractionOperationStageV1::preflight, std::string_view{"preflight"}},
    std::pair{ExtractionOperationStageV1::planning, std::string_view{"planning"}},
    std::pair{ExtractionOperationStageV1::coordinator, std::string_view{"coordinator"}},
    std::pair{ExtractionOperationStageV1::documentValidation, std::string_view{"document-validation"}},
    std::pair{ExtractionOperationStageV1::authorization, std::string_view{"authorization"}},
    std::pair{ExtractionOperationStageV1::encoding, std::string_view{"encoding"}},
    std::pair{ExtractionOperationStageV1::persistenceCommit, std::string_view{"persistence-commit"}},
    std::pair{ExtractionOperationStageV1::reopenValidation, std::string_view{"reopen-validation"}},
    std::pair{ExtractionOperationStageV1::terminal, std::string_view{"terminal"}},
};

// Stage reports use the first three; persistedButUnverified comes only from the trace's finish()
// calls, for output that was not confirmed by reopening it.
enum class ExtractionOperationOutcomeV1 { started, succeeded, failed, persistedButUnverified };
inline constexpr std::array kExtractionOperationOutcomeV1Raw{
    std::pair{ExtractionOperationOutcomeV1::started, std::string_view{"started"}},
    std::pair{ExtractionOperationOutcomeV1::succeeded, std::string_view{"succeeded"}},
    std::pair{ExtractionOperationOutcomeV1::failed, std::string_view{"failed"}},
    std::pair{ExtractionOperationOutcomeV1::persistedButUnverified, std::string_view{"persisted-but-unverified"}},
};

// Fixed when a trace is constructed, so all events of one operation carry the same kind.
enum class ExtractionOperationSourceKindV1 { file, folder };
inline constexpr std::array kExtractionOperationSourceKindV1Raw{
    std::pair{ExtractionOperationSourceKindV1::file, std::string_view{"file"}},
    std::pair{ExtractionOperationSourceKindV1::folder, std::string_view{"folder"}},
};

// The failure classifier derives most of these from an error. It never returns
// pipelineUnavailable, emptySources, invalidFields, sourceMismatch or reopenNotChecked: the last
// is chosen by finish() from the document result, and the others have to be passed in by the
// caller as explicit codes.
enum class ExtractionOperationFailureCodeV1 {
    pipelineUnavailable, invalidRequest, invalidTargetGrant, emptySources, invalidOutputName, invalidFields,
    sourceMismatch, unauthorizedTarget, encoderUnavailable, encodingFailed, writeConflict, writePermissionDenied,
    writeDiskFull, writeFailed, persistedDigestMismatch, persistedJournalMismatch, reopenDigestMismatch,
    reopenValidationFailed, reopenNotChecked, unclassifiedFailure
};
inline constexpr std::array kExtractionOperationFailureCodeV1Raw{
    std::pair{ExtractionOperationFailureCodeV1::pipelineUnavailable, std::string_view{"pipeline-unavailable"}},
    std::pair{ExtractionOperationFailureCodeV1::invalidRequest, std::string_view{"invalid-request"}},
    std::pair{ExtractionOperationFailureCodeV1::invalidTargetGrant, std::string_view{"invalid-target-grant"}},
    std::pair{ExtractionOperationFailureCodeV1::emptySources, std::string_view{"empty-sources"}},
    std::pair{ExtractionOperationFailureCodeV1::invalidOutputName, std::string_view{"invalid-output-name"}},
    std::pair{ExtractionOperationFailureCodeV1::invalidFields, std::string_view{"invalid-fields"}},
    std::pair{ExtractionOperationFailureCodeV1::sourceMismatch, std::string_view{"source-mismatch"}},
    std::pair{ExtractionOperationFailureCodeV1::unauthorizedTarget, std::string_view{"unauthorized-target"}},
    std::pair{ExtractionOperationFailureCodeV1::encoderUnavailable, std::string_view{"encoder-unavailable"}},
    std::pair{ExtractionOperationFailureCodeV1::encodingFailed, std::string_view{"encoding-failed"}},
    std::pair{ExtractionOperationFailureCodeV1::writeConflict, std::string_view{"write-conflict"}},
    std::pair{ExtractionOperationFailureCodeV1::writePermissionDenied, std::string_view{"write-permission-denied"}},
    std::pair{ExtractionOperationFailureCodeV1::writeDiskFull, std::string_view{"write-disk-full"}},
    std::pair{ExtractionOperationFailureCodeV1::writeFailed, std::string_view{"write-failed"}},
    std::pair{ExtractionOperationFailureCodeV1::persistedDigestMismatch, std::string_view{"persisted-digest-mismatch"}},
    std::pair{ExtractionOperationFailureCodeV1::persistedJournalMismatch, std::string_view{"persisted-journal-mismatch"}},
    std::pair{ExtractionOperationFailureCodeV1::reopenDigestMismatch, std::string_view{"reopen-digest-mismatch"}},
    std::pair{ExtractionOperationFailureCodeV1::reopenValidationFailed, std::string_view{"reopen-validation-failed"}},
    std::pair{ExtractionOperationFailureCodeV1::reopenNotChecked, std::string_view{"reopen-not-checked"}},
    std::pair{ExtractionOperationFailureCodeV1::unclassifiedFailure, std::string_view{"unclassified-failure"}},
};

// One step of one extraction operation. Holds no name, path or identifier other than the
// operation's own UUID.
struct ExtractionOperationEventV1 {
    // The same in every event of one trace, which lets the separate log lines of an operation be
    // joined.
    BatchRenameCore::UUID operationID;
    ExtractionOperationSourceKindV1 sourceKind = ExtractionOperationSourceKindV1::file;
    ExtractionOperationStageV1 stage = ExtractionOperationStageV1::operation;
    ExtractionOperationOutcomeV1 outcome = ExtractionOperationOutcomeV1::started;
    // make() enforces this; filling the struct directly bypasses the clamp.
    std::int64_t itemCount = 0; // never negative
    Infrastructure::ExtractionOutputFormat format = Infrastructure::ExtractionOutputFormat::xlsx;
    // Whole milliseconds, rounded down, so 1,999,999 ns is reported as 1. It is also 0 when the
    // reporter gave no start time.
    std::uint64_t durationMilliseconds = 0;
    // The trace's flag as it stood when the event was prepared, so earlier events of an operation
    // can say false and later ones true.
    bool persisted = false;
    // A failed stage event holds the code of that failure; a terminal event holds the first code
    // the trace stored. Empty is rendered as "none".
    std::optional<ExtractionOperationFailureCodeV1> failureCode;

    // A negative item count becomes 0.
    static ExtractionOperationEventV1 make(BatchRenameCore::UUID operationID, ExtractionOperationSourceKindV1 sourceKind,
                                           ExtractionOperationStageV1 stage, ExtractionOperationOutcomeV1 outcome,
                                           std::int64_t itemCount, Infrastructure::ExtractionOutputFormat format,
                                           std::uint64_t durationMilliseconds, bool persisted,
                                           std::optional<ExtractionOperationFailureCodeV1> failureCode);

    // Compares all fields, the duration included, so two otherwise identical events differ when
    // their timings do.
    friend bool operator==(const ExtractionOperationEventV1&, const ExtractionOperationEventV1&) = default;
};

// Port: takes trace events. Never fails; may be called from any thread at once.
class ExtractionOperationEventReceivingV1 {
public:
    virtual ~ExtractionOperationEventReceivingV1() = default;
    // An exception leaving an implementation would end the process because of noexcept, so it must
    // be caught inside. The trace passes a temporary event: copy it if it is needed after the call
    // returns.
    virtual void receive(const ExtractionOperationEventV1& event) noexcept = 0;
};

} // namespace LQBatchRename

namespace BatchRenameCore {
// A specialisation has to sit in the namespace of its template and be seen before the first use
// for that enum, which is why these follow the enums in the same header. `entries` is a reference,
// so the array is not copied.
template <>
struct RawValueTable<LQBatchRename::ExtractionOperationStageV1> {
    static constexpr const auto& entries = LQBatchRename::kExtractionOperationStageV1Raw;
};
template <>
struct RawValueTable<LQBatchRename::ExtractionOperationOutcomeV1> {
    static constexpr const auto& entries = LQBatchRename::kExtractionOperationOutcomeV1Raw;
};
template <>
struct RawValueTable<LQBatchRename::ExtractionOperationSourceKindV1> {
    static constexpr const auto& entries = LQBatchRename::kExtractionOperationSourceKindV1Raw;
};
template <>
struct RawValueTable<LQBatchRename::ExtractionOperationFailureCodeV1> {
    static constexpr const auto& entries = LQBatchRename::kExtractionOperationFailureCodeV1Raw;
};
} // namespace BatchRenameCore
