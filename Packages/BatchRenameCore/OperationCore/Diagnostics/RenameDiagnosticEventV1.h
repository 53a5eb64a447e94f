#pragma once

#include "Packages/Support/JSONValue.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticStageV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticTypesV1.h"

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>

namespace BatchRenameCore {

class ResultEnvelopeV1;

// One diagnostic report: a stage, the request and item it concerns, and stable codes and counts.
// It holds no path, no file name and no free text. Building one never fails; invalid values are
// replaced by fixed placeholders.
class RenameDiagnosticEventV1 {
public:
    using FailureReasons = std::map<std::string, std::int64_t, std::less<>>;

    // The constructor's arguments, in declaration order, for designated initialisers:
    //   RenameDiagnosticEventV1({.stage = ..., .requestID = id, .outcome = RenameDiagnosticOutcomeV1::failed})
    struct Fields {
        RenameDiagnosticStageV1 stage;
        std::optional<UUID> requestID = std::nullopt;
        std::optional<UUID> relatedRequestID = std::nullopt;
        std::optional<RenameDiagnosticItemIDV1> itemID = std::nullopt;
        std::optional<RenameDiagnosticOperationV1> operation = std::nullopt;
        std::optional<RenameDiagnosticAttributeFieldV1> attributeField = std::nullopt;
        std::optional<RenameDiagnosticObjectKindV1> objectKind = std::nullopt;
        std::optional<RenameDiagnosticOutcomeV1> outcome = std::nullopt;
        std::optional<RenameDiagnosticErrorCodeV1> errorCode = std::nullopt;
        std::optional<RenameDiagnosticCountsV1> counts = std::nullopt;
        std::optional<std::int64_t> elapsedMilliseconds = std::nullopt;
        std::optional<RenameDiagnosticFlagsV1> flags = std::nullopt;
        std::optional<std::int32_t> rawErrno = std::nullopt;
        // Raw reasons; keys are normalised to error codes and counts of 0 or less dropped.
        FailureReasons failureReasons = {};
    };

    // Normalises: failure-reason keys become error codes (same codes summed, non-positive counts
    // dropped, an empty result absent); without an explicit error code, one reason gives its code
    // and several give "multiple-failure-reasons"; a negative elapsed time becomes 0.
    explicit RenameDiagnosticEventV1(Fields fields);

    const std::optional<FailureReasons>& failureReasons() const { return m_failureReasons; }
    RenameDiagnosticStageV1 stage() const { return m_stage; }
    const std::optional<UUID>& requestID() const { return m_requestID; }
    const std::optional<UUID>& relatedRequestID() const { return m_relatedRequestID; }
    const std::optional<RenameDiagnosticItemIDV1>& itemID() const { return m_itemID; }
    const std::optional<RenameDiagnosticOperationV1>& operation() const { return m_operation; }
    const std::optional<RenameDiagnosticAttributeFieldV1>& attributeField() const { return m_attributeField; }
    const std::optional<RenameDiagnosticObjectKindV1>& objectKind() const { return m_objectKind; }
    const std::optional<RenameDiagnosticOutcomeV1>& outcome() const { return m_outcome; }
    const std::optional<RenameDiagnosticErrorCodeV1>& errorCode() const { return m_errorCode; }
    const std::optional<RenameDiagnosticCountsV1>& counts() const { return m_counts; }
    const std::optional<std::int64_t>& elapsedMilliseconds() const { return m_elapsedMilliseconds; }
    const std::optional<RenameDiagnosticFlagsV1>& flags() const { return m_flags; }
    const std::optional<std::int32_t>& rawErrno() const { return m_rawErrno; }

    // Camel-case keys; absent fields are left out, never written as null.
    JSONValue toJSON() const;
    // Requires "stage"; other keys optional (null taken as absent), unknown keys ignored. Values
    // are taken as written, without the constructor's normalisation. Throws DecodingError; an
    // unknown raw value or an item ID / error code that breaks its rule is dataCorrupted.
    static RenameDiagnosticEventV1 fromJSON(const JSONValue& json);

    // The POSIX error number behind an error, looking through at most five errors.
    //
    // On Linux an error is in the POSIX domain when it is a std::system_error of the generic or the
    // system category (both carry errno values); its code is the answer (an int always fits the
    // 32-bit result here). Any other error is followed to its underlying error: the exception
    // nested in it by std::throw_with_nested. No nested exception, or one that is not a
    // std::exception, answers absent, as does a chain whose fifth error is not in the POSIX domain.
    static std::optional<std::int32_t> nativeErrno(const std::exception& error);
    // The exception currently in flight, for use inside a catch handler (absent when there is none
    // or it is not a std::exception).
    static std::optional<std::int32_t> nativeErrno(const std::exception_ptr& error);

    // Count of failed and not-started items per code, for the events that end a request: a
    // failed item without a code counts as "unclassified-failure", a not-started one as
    // "not-started"; codes that break the code rule count as "unclassified-failure".
    static FailureReasons failureSummary(const ResultEnvelopeV1& result);

    friend bool operator==(const RenameDiagnosticEventV1&, const RenameDiagnosticEventV1&) = default;

private:
    struct Decoded {};
    RenameDiagnosticEventV1(Decoded, RenameDiagnosticStageV1 stage) : m_stage(stage) {}

    std::optional<FailureReasons> m_failureReasons;
    RenameDiagnosticStageV1 m_stage;
    std::optional<UUID> m_requestID;
    std::optional<UUID> m_relatedRequestID;
    std::optional<RenameDiagnosticItemIDV1> m_itemID;
    std::optional<RenameDiagnosticOperationV1> m_operation;
    std::optional<RenameDiagnosticAttributeFieldV1> m_attributeField;
    std::optional<RenameDiagnosticObjectKindV1> m_objectKind;
    std::optional<RenameDiagnosticOutcomeV1> m_outcome;
    std::optional<RenameDiagnosticErrorCodeV1> m_errorCode;
    std::optional<RenameDiagnosticCountsV1> m_counts;
    std::optional<std::int64_t> m_elapsedMilliseconds;
    std::optional<RenameDiagnosticFlagsV1> m_flags;
    std::optional<std::int32_t> m_rawErrno;
};

} // namespace BatchRenameCore
