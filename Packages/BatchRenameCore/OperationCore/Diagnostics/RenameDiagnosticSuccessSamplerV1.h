#pragma once

#include "Packages/Support/UUID.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace BatchRenameCore {

class RenameDiagnosticEventV1;

// Thins the per-item success events of large batches for a receiver that writes a shared log:
// per request the first `firstSuccessCount` successes pass, after them every `successStride`-th,
// and the ones held back are counted for the request's final log line. Shared by whoever logs;
// safe to call from any thread.
class RenameDiagnosticSuccessSamplerV1 {
public:
    // A negative first count is stored as 0, a stride below 1 as 1.
    RenameDiagnosticSuccessSamplerV1(std::int64_t firstSuccessCount, std::int64_t successStride);

    std::int64_t firstSuccessCount() const { return m_firstSuccessCount; }
    std::int64_t successStride() const { return m_successStride; }

    // Whether the receiver should write the event. Only "engine-item-terminal" events with the
    // outcome `succeeded` and a request ID are ever held back.
    bool shouldEmit(const RenameDiagnosticEventV1& event);
    // How many successes of the request were held back (0 when none); forgets the request.
    std::int64_t takeSuppressedSuccessCount(const UUID& requestID);

private:
    const std::int64_t m_firstSuccessCount;
    const std::int64_t m_successStride;
    std::mutex m_lock;
    std::unordered_map<UUID, std::int64_t> m_successOrdinals;
    std::unordered_map<UUID, std::int64_t> m_suppressedSuccesses;
};

} // namespace BatchRenameCore
