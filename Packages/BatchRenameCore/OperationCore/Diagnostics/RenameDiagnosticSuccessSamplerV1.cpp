/*
 * Decides which success events of a request's items get written and counts the rest. Both maps are
 * keyed by request ID and guarded by one lock, so events of several requests may arrive
 * interleaved. The final take erases the request from both maps, so it belongs after the request's
 * last item event.
 */
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticSuccessSamplerV1.h"

#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include <algorithm>

namespace BatchRenameCore {

RenameDiagnosticSuccessSamplerV1::RenameDiagnosticSuccessSamplerV1(std::int64_t firstSuccessCount,
                                                                   std::int64_t successStride)
    : m_firstSuccessCount(std::max<std::int64_t>(firstSuccessCount, 0)),
      m_successStride(std::max<std::int64_t>(successStride, 1)) {}

bool RenameDiagnosticSuccessSamplerV1::shouldEmit(const RenameDiagnosticEventV1& event) {
    if (event.stage() != RenameDiagnosticStageV1::engineItemTerminal) return true;
    if (event.outcome() != RenameDiagnosticOutcomeV1::succeeded) return true;
    if (!event.requestID()) return true;

    std::scoped_lock lock(m_lock);
    const std::int64_t ordinal = ++m_successOrdinals[*event.requestID()];
    if (ordinal <= m_firstSuccessCount) return true;
    // The stride counts from the end of the first batch. With a first count of 3 and a stride of
    // 10, ordinals 1 to 3 pass, 4 to 12 are held back and 13 passes.
    if ((ordinal - m_firstSuccessCount) % m_successStride == 0) return true;
    ++m_suppressedSuccesses[*event.requestID()];
    return false;
}

std::int64_t RenameDiagnosticSuccessSamplerV1::takeSuppressedSuccessCount(const UUID& requestID) {
    std::scoped_lock lock(m_lock);
    m_successOrdinals.erase(requestID);
    const auto it = m_suppressedSuccesses.find(requestID);
    if (it == m_suppressedSuccesses.end()) return 0;
    const std::int64_t count = it->second;
    m_suppressedSuccesses.erase(it);
    return count;
}

} // namespace BatchRenameCore
