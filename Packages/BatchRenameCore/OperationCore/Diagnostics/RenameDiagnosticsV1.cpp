#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"

#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace BatchRenameCore {

struct RenameDiagnosticsV1::State {
    // The item terminal events of one family (engine or journal), by request: the items reported
    // so far, until the family's request terminal event is admitted. Every item of a request is
    // reported before the request's own terminal event, so from then on the request's item
    // events are all repeats and its items are let go of: what a long batch reported does not
    // stay in memory for the rest of the session.
    struct RequestItems {
        std::unordered_set<std::string> items;
        bool ended = false;
    };
    using ItemTerminals = std::unordered_map<UUID, RequestItems>;

    explicit State(std::shared_ptr<RenameDiagnosticReceivingV1> r) : receiver(std::move(r)) {}

    // Decides under the lock whether the event is new; records its terminal key if so.
    bool admit(const RenameDiagnosticEventV1& event) {
        std::unordered_set<UUID>* requests = nullptr;
        ItemTerminals* items = nullptr;
        switch (event.stage()) {
        case RenameDiagnosticStageV1::engineItemTerminal: items = &terminalItems; break;
        case RenameDiagnosticStageV1::journalItemTerminal: items = &terminalJournalItems; break;
        case RenameDiagnosticStageV1::engineRequestTerminal:
            requests = &terminalRequests;
            items = &terminalItems;
            break;
        case RenameDiagnosticStageV1::journalTerminal:
            requests = &terminalJournalRequests;
            items = &terminalJournalItems;
            break;
        default: return true;
        }
        if (!event.requestID()) return false;
        if (requests == nullptr) {
            if (!event.itemID()) return false;
            std::string itemID = event.itemID()->rawValue();
            std::scoped_lock guard(lock);
            RequestItems& request = (*items)[*event.requestID()];
            return !request.ended && request.items.insert(std::move(itemID)).second;
        }
        std::unordered_set<std::string> reported; // let go of after the lock
        std::scoped_lock guard(lock);
        if (!requests->insert(*event.requestID()).second) return false;
        RequestItems& request = (*items)[*event.requestID()];
        request.ended = true;
        reported.swap(request.items);
        return true;
    }

    const std::shared_ptr<RenameDiagnosticReceivingV1> receiver;
    std::mutex lock;
    std::unordered_set<UUID> terminalRequests;
    ItemTerminals terminalItems;
    std::unordered_set<UUID> terminalJournalRequests;
    ItemTerminals terminalJournalItems;
};

RenameDiagnosticsV1::RenameDiagnosticsV1(std::shared_ptr<RenameDiagnosticReceivingV1> receiver) {
    if (receiver) m_state = std::make_shared<State>(std::move(receiver));
}

const RenameDiagnosticsV1& RenameDiagnosticsV1::disabled() {
    static const RenameDiagnosticsV1 facade;
    return facade;
}

void RenameDiagnosticsV1::emit(const RenameDiagnosticEventV1& event) const noexcept {
    if (!m_state) return;
    try {
        if (!m_state->admit(event)) return;
        // Outside the lock: the receiver may be slow, re-entrant or throw.
        m_state->receiver->receive(event);
    } catch (...) {
        // Diagnostics never disturb the operation that reports them.
    }
}

} // namespace BatchRenameCore
