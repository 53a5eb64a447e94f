#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"

#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>

namespace BatchRenameCore {

struct RenameDiagnosticsV1::State {
    struct ItemTerminalKey {
        UUID requestID;
        std::string itemID;
        friend bool operator==(const ItemTerminalKey&, const ItemTerminalKey&) = default;
    };
    struct ItemTerminalKeyHash {
        std::size_t operator()(const ItemTerminalKey& key) const noexcept {
            const std::size_t seed = std::hash<UUID>{}(key.requestID);
            return seed ^ (std::hash<std::string>{}(key.itemID) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
        }
    };

    explicit State(std::shared_ptr<RenameDiagnosticReceivingV1> r) : receiver(std::move(r)) {}

    // Decides under the lock whether the event is new; records its terminal key if so.
    bool admit(const RenameDiagnosticEventV1& event) {
        std::unordered_set<UUID>* requests = nullptr;
        std::unordered_set<ItemTerminalKey, ItemTerminalKeyHash>* items = nullptr;
        switch (event.stage()) {
        case RenameDiagnosticStageV1::engineItemTerminal: items = &terminalItems; break;
        case RenameDiagnosticStageV1::journalItemTerminal: items = &terminalJournalItems; break;
        case RenameDiagnosticStageV1::engineRequestTerminal: requests = &terminalRequests; break;
        case RenameDiagnosticStageV1::journalTerminal: requests = &terminalJournalRequests; break;
        default: return true;
        }
        if (!event.requestID()) return false;
        if (items != nullptr) {
            if (!event.itemID()) return false;
            ItemTerminalKey key{*event.requestID(), event.itemID()->rawValue()};
            std::scoped_lock guard(lock);
            return items->insert(std::move(key)).second;
        }
        std::scoped_lock guard(lock);
        return requests->insert(*event.requestID()).second;
    }

    const std::shared_ptr<RenameDiagnosticReceivingV1> receiver;
    std::mutex lock;
    std::unordered_set<UUID> terminalRequests;
    std::unordered_set<ItemTerminalKey, ItemTerminalKeyHash> terminalItems;
    std::unordered_set<UUID> terminalJournalRequests;
    std::unordered_set<ItemTerminalKey, ItemTerminalKeyHash> terminalJournalItems;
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
