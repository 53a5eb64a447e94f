#pragma once

#include "Packages/Support/DigestV1.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorSubmissionV1.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace BatchRenameCore {

class OperationRequestV1;

// The answer of RequestIndexV1::registerRequest. Compares by case and payload.
class RequestIndexRegistrationV1 {
public:
    enum class Case {
        accepted, // the identifier was new; an entry was created, running; the caller starts the run
        attached, // the same request and plan are running or cancelling; the caller waits on it
        replayed, // result: the same request and plan finished; their stored result
        rejected, // rejection: the identifier is taken by another request or plan
    };

    static RequestIndexRegistrationV1 accepted() { return {Case::accepted, std::monostate{}}; }
    static RequestIndexRegistrationV1 attached() { return {Case::attached, std::monostate{}}; }
    static RequestIndexRegistrationV1 replayed(ResultEnvelopeV1 result) { return {Case::replayed, std::move(result)}; }
    static RequestIndexRegistrationV1 rejected(CoordinatorRequestRejectionV1 rejection) {
        return {Case::rejected, rejection};
    }

    Case kind() const { return m_kind; }
    // The payload of the case; nullptr for the other cases.
    const ResultEnvelopeV1* result() const { return std::get_if<ResultEnvelopeV1>(&m_payload); }
    const CoordinatorRequestRejectionV1* rejection() const {
        return std::get_if<CoordinatorRequestRejectionV1>(&m_payload);
    }

    friend bool operator==(const RequestIndexRegistrationV1&, const RequestIndexRegistrationV1&) = default;

private:
    using Payload = std::variant<std::monostate, ResultEnvelopeV1, CoordinatorRequestRejectionV1>;
    RequestIndexRegistrationV1(Case kind, Payload payload) : m_kind(kind), m_payload(std::move(payload)) {}

    Case m_kind;
    Payload m_payload;
};

// The in-memory registry that makes submission idempotent: one identifier stands for one payload
// digest and one plan digest for as long as its entry exists. Holds each request's phase
// (running, cancelling, terminal with its result and completion ordinal). A plain value without
// locks: its owner serialises every call. No operation throws.
class RequestIndexV1 {
public:
    RequestIndexV1() = default;

    // Keyed by request.requestID(); only the identifier and payload digest of the request are read.
    // Digests compare as exact text, the payload digest first:
    //   unknown identifier                      -> accepted, new running entry
    //   other payload digest                    -> rejected(requestDigestIntegrityConflict)
    //   same payload digest, other plan digest  -> rejected(planDigestIntegrityConflict)
    //   same digests, running or cancelling     -> attached
    //   same digests, terminal                  -> replayed(stored result)
    // Only an accepted registration changes the index.
    RequestIndexRegistrationV1 registerRequest(const OperationRequestV1& request, const DigestV1& planDigest);

    // The stored result of a terminal entry; nothing otherwise.
    std::optional<ResultEnvelopeV1> terminalResult(const UUID& requestID) const;

    // running -> cancelling and true; cancelling -> true; terminal or unknown -> false.
    bool requestCancellation(const UUID& requestID);

    // Makes the entry of result.requestID() terminal with the result, stamped with the next
    // completion ordinal (a repeated completion replaces the result and restamps it). An unknown
    // identifier changes nothing and does not advance the ordinal.
    void complete(const ResultEnvelopeV1& result);

    // Removes a running or cancelling entry, as if it had never been accepted (its run could not
    // start). True when an entry was removed; a terminal or unknown identifier changes nothing.
    bool withdraw(const UUID& requestID);

    // Removes every terminal entry but the `keepingMostRecent` most recently completed (a
    // negative count keeps none); running and cancelling entries are never removed. Returns the
    // removed identifiers. Ordinals keep counting afterwards.
    std::unordered_set<UUID> pruneTerminal(std::int64_t keepingMostRecent);

private:
    struct Terminal {
        ResultEnvelopeV1 result;
        std::uint64_t ordinal;
    };
    struct Running {};
    struct Cancelling {};
    struct Entry {
        DigestV1 requestDigest;
        DigestV1 planDigest;
        std::variant<Running, Cancelling, Terminal> phase;
    };

    std::unordered_map<UUID, Entry> m_entries;
    std::uint64_t m_completionOrdinal = 0;
};

} // namespace BatchRenameCore
