#pragma once

#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticReceivingV1.h"

#include <memory>

namespace BatchRenameCore {

class RenameDiagnosticEventV1;

// The diagnostics facade every reporting component holds. Copies share one receiver and one
// de-duplication memory, so each terminal event of a request ("engine-request-terminal",
// "journal-terminal") or of a request's item ("engine-item-terminal", "journal-item-terminal")
// reaches the receiver at most once however many copies emit it. A request's items report their
// terminal events before the request reports its own, so an item event that comes after its
// request's terminal event of the same family ("engine-item-terminal" after
// "engine-request-terminal", "journal-item-terminal" after "journal-terminal") is a repeat too,
// and the memory forgets the request's items then. Facades built separately de-duplicate
// independently.
class RenameDiagnosticsV1 {
public:
    // A null receiver gives a facade that drops every event, like disabled().
    explicit RenameDiagnosticsV1(std::shared_ptr<RenameDiagnosticReceivingV1> receiver);

    // The facade for components that must not report anything: it drops every event.
    static const RenameDiagnosticsV1& disabled();

    // Delivers the event on the caller's thread unless it is a repeated terminal event or a
    // terminal event without its key (request ID, and item ID for the item stages). Never throws:
    // whatever the receiver throws is discarded and the event is not retried.
    void emit(const RenameDiagnosticEventV1& event) const noexcept;

    bool isDisabled() const { return m_state == nullptr; }

private:
    struct State;
    RenameDiagnosticsV1() = default;
    std::shared_ptr<State> m_state;
};

} // namespace BatchRenameCore
