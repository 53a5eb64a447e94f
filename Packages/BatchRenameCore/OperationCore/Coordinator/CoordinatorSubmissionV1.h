#pragma once

#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/Support/UUID.h"

#include <cstddef>
#include <functional>
#include <variant>

namespace BatchRenameCore {

// The handle of a submitted request; equal and hashed by its identifier.
struct CoordinatorHandleV1 {
    UUID requestID;

    CoordinatorHandleV1() = default;
    explicit CoordinatorHandleV1(UUID requestID) : requestID(requestID) {}

    friend bool operator==(const CoordinatorHandleV1&, const CoordinatorHandleV1&) = default;
};

// Why a submission was refused: its identifier is registered with other digests.
struct CoordinatorRequestRejectionV1 {
    enum class Case {
        requestDigestIntegrityConflict, // the identifier is registered with another payload digest
        planDigestIntegrityConflict,    // same identifier and payload digest, another plan digest
    };

    Case kind = Case::requestDigestIntegrityConflict;
    UUID requestID;

    static CoordinatorRequestRejectionV1 requestDigestIntegrityConflict(const UUID& requestID) {
        return {Case::requestDigestIntegrityConflict, requestID};
    }
    static CoordinatorRequestRejectionV1 planDigestIntegrityConflict(const UUID& requestID) {
        return {Case::planDigestIntegrityConflict, requestID};
    }

    friend bool operator==(const CoordinatorRequestRejectionV1&, const CoordinatorRequestRejectionV1&) = default;
};

// The coordinator's answer to a submission. Compares by case and payload.
class CoordinatorSubmissionV1 {
public:
    enum class Case {
        accepted, // handle: a new request was registered and its run started
        attached, // handle: the same request and plan are running; follow that run
        replayed, // result: the same request and plan finished; their stored result
        rejected, // rejection: the identifier is taken by other digests
    };

    static CoordinatorSubmissionV1 accepted(CoordinatorHandleV1 handle) { return {Case::accepted, handle}; }
    static CoordinatorSubmissionV1 attached(CoordinatorHandleV1 handle) { return {Case::attached, handle}; }
    static CoordinatorSubmissionV1 replayed(ResultEnvelopeV1 result) { return {Case::replayed, std::move(result)}; }
    static CoordinatorSubmissionV1 rejected(CoordinatorRequestRejectionV1 rejection) {
        return {Case::rejected, rejection};
    }

    Case kind() const { return m_kind; }
    // The payload of the case; nullptr for the other cases.
    const CoordinatorHandleV1* handle() const { return std::get_if<CoordinatorHandleV1>(&m_payload); }
    const ResultEnvelopeV1* result() const { return std::get_if<ResultEnvelopeV1>(&m_payload); }
    const CoordinatorRequestRejectionV1* rejection() const {
        return std::get_if<CoordinatorRequestRejectionV1>(&m_payload);
    }

    friend bool operator==(const CoordinatorSubmissionV1&, const CoordinatorSubmissionV1&) = default;

private:
    using Payload = std::variant<CoordinatorHandleV1, ResultEnvelopeV1, CoordinatorRequestRejectionV1>;
    CoordinatorSubmissionV1(Case kind, Payload payload) : m_kind(kind), m_payload(std::move(payload)) {}

    Case m_kind;
    Payload m_payload;
};

} // namespace BatchRenameCore

template <>
struct std::hash<BatchRenameCore::CoordinatorHandleV1> {
    std::size_t operator()(const BatchRenameCore::CoordinatorHandleV1& handle) const noexcept {
        return std::hash<BatchRenameCore::UUID>{}(handle.requestID);
    }
};
