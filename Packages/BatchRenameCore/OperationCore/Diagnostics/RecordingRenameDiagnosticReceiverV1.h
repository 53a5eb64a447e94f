#pragma once

#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticReceivingV1.h"

#include <mutex>
#include <vector>

namespace BatchRenameCore {

// A receiver that keeps every event in memory, in order of arrival.
class RecordingRenameDiagnosticReceiverV1 final : public RenameDiagnosticReceivingV1 {
public:
    void receive(const RenameDiagnosticEventV1& event) override;
    // A copy of the events received so far; later events do not change it.
    std::vector<RenameDiagnosticEventV1> snapshot() const;

private:
    mutable std::mutex m_lock;
    std::vector<RenameDiagnosticEventV1> m_events;
};

} // namespace BatchRenameCore
