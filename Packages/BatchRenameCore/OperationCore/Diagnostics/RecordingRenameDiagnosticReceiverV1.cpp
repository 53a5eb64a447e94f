/*
 * Appends events and copies them out under one mutex; a snapshot's return value is built before
 * the lock is released.
 */
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RecordingRenameDiagnosticReceiverV1.h"

namespace BatchRenameCore {

void RecordingRenameDiagnosticReceiverV1::receive(const RenameDiagnosticEventV1& event) {
    std::scoped_lock lock(m_lock);
    m_events.push_back(event);
}

std::vector<RenameDiagnosticEventV1> RecordingRenameDiagnosticReceiverV1::snapshot() const {
    std::scoped_lock lock(m_lock);
    return m_events;
}

} // namespace BatchRenameCore
