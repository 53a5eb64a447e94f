/*
 * Remembers capability answers so that items sharing a volume and folder need not be probed again.
 * The mutex guards only the map, in two short sections around the probe itself.
 */
#include "Infrastructure/FileSystem/BatchVolumeCapabilityProbe.h"

#include "Infrastructure/FileSystem/AuthorizedFileResource.h"
#include "Infrastructure/FileSystem/HeldFolder.h"

namespace LQBatchRename::Infrastructure {

BatchVolumeCapabilityProbe::BatchVolumeCapabilityProbe(std::shared_ptr<const VolumeCapabilityProbing> probe)
    : m_probe(std::move(probe)) {}

VolumeCapabilities BatchVolumeCapabilityProbe::capabilities(const AuthorizedFileResource& resource) const {
    // Without a volume token there is no reliable key, so the answer is neither looked up nor
    // kept.
    if (!resource.identity.volume) return m_probe->capabilities(resource);
    Key key{resource.identity.volume->rawValue(), HeldFolder::locate(resource.url).folder};
    {
        std::scoped_lock lock(m_mutex);
        if (const auto found = m_records.find(key); found != m_records.end()) return found->second;
    }
    // Asked outside the lock: two items of the same folder at once may both probe, never wrongly.
    VolumeCapabilities answer = m_probe->capabilities(resource);
    std::scoped_lock lock(m_mutex);
    // Runs before the insert, so the map never exceeds the maximum.
    if (m_records.size() >= kMaximumRecords) m_records.clear();
    m_records.insert_or_assign(std::move(key), answer);
    return answer;
}

} // namespace LQBatchRename::Infrastructure
