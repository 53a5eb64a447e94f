/*
 * Keeps one entry per request identifier and moves it from running, perhaps through cancelling, to
 * terminal. Registration compares the digests stored at acceptance to decide whether a repeated
 * submission joins the run, gets its result or is refused. Completion stamps each result from a
 * shared counter, and pruning uses those stamps to find the oldest. Once an entry is withdrawn or
 * pruned, its identifier counts as new and would be accepted again.
 */
#include "Packages/BatchRenameCore/OperationCore/Coordinator/RequestIndexV1.h"

#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace BatchRenameCore {

RequestIndexRegistrationV1 RequestIndexV1::registerRequest(const OperationRequestV1& request,
                                                           const DigestV1& planDigest) {
    const UUID& requestID = request.requestID();
    const auto found = m_entries.find(requestID);
    if (found == m_entries.end()) {
        // The digests are stored once, here; later calls change only the phase.
        m_entries.emplace(requestID, Entry{request.payloadDigest(), planDigest, Running{}});
        return RequestIndexRegistrationV1::accepted();
    }
    const Entry& entry = found->second;
    if (entry.requestDigest != request.payloadDigest()) {
        return RequestIndexRegistrationV1::rejected(
            CoordinatorRequestRejectionV1::requestDigestIntegrityConflict(requestID));
    }
    if (entry.planDigest != planDigest) {
        return RequestIndexRegistrationV1::rejected(CoordinatorRequestRejectionV1::planDigestIntegrityConflict(requestID));
    }
    // The phase matters only after both digests match, so a stored result is not handed to a
    // different request or plan.
    if (const auto* terminal = std::get_if<Terminal>(&entry.phase)) {
        return RequestIndexRegistrationV1::replayed(terminal->result);
    }
    return RequestIndexRegistrationV1::attached();
}

std::optional<ResultEnvelopeV1> RequestIndexV1::terminalResult(const UUID& requestID) const {
    const auto found = m_entries.find(requestID);
    if (found == m_entries.end()) return std::nullopt;
    // Returns a copy, which stays valid after the entry is pruned.
    if (const auto* terminal = std::get_if<Terminal>(&found->second.phase)) return terminal->result;
    return std::nullopt;
}

bool RequestIndexV1::requestCancellation(const UUID& requestID) {
    const auto found = m_entries.find(requestID);
    if (found == m_entries.end()) return false;
    auto& phase = found->second.phase;
    // A terminal phase holds the result, so overwriting it with Cancelling would lose that result.
    if (std::holds_alternative<Terminal>(phase)) return false;
    phase = Cancelling{};
    return true;
}

bool RequestIndexV1::withdraw(const UUID& requestID) {
    const auto found = m_entries.find(requestID);
    // The end test comes first, since `found` may be dereferenced only when it points to an entry.
    if (found == m_entries.end() || std::holds_alternative<Terminal>(found->second.phase)) return false;
    m_entries.erase(found);
    return true;
}

void RequestIndexV1::complete(const ResultEnvelopeV1& result) {
    const auto found = m_entries.find(result.requestID());
    if (found == m_entries.end()) return;
    ++m_completionOrdinal; // unsigned: wraps rather than fails
    // Replaces a cancelling phase as well; whether the run was cancelled is then told by the
    // result alone.
    found->second.phase = Terminal{result, m_completionOrdinal};
}

std::unordered_set<UUID> RequestIndexV1::pruneTerminal(std::int64_t keepingMostRecent) {
    // The sign is tested before the cast: -1 converted directly would become the largest size and
    // keep everything.
    const std::size_t keep = keepingMostRecent < 0 ? 0 : static_cast<std::size_t>(keepingMostRecent);

    // Candidates are copied out first, because erasing inside the range-for over the map would
    // invalidate its iterator.
    std::vector<std::pair<UUID, std::uint64_t>> terminals;
    for (const auto& [requestID, entry] : m_entries) {
        if (const auto* terminal = std::get_if<Terminal>(&entry.phase)) {
            terminals.emplace_back(requestID, terminal->ordinal);
        }
    }
    std::unordered_set<UUID> removed;
    if (terminals.size() <= keep) return removed;

    // Ordinals are distinct, so the survivors never depend on the map's order.
    std::stable_sort(terminals.begin(), terminals.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // Newest come first, so the entries from index `keep` on are the oldest. With ordinals 4, 9
    // and 7 and `keep` 2, the order is 9, 7, 4 and only 4 is removed.
    for (std::size_t i = keep; i < terminals.size(); ++i) {
        m_entries.erase(terminals[i].first);
        removed.insert(terminals[i].first);
    }
    return removed;
}

} // namespace BatchRenameCore
