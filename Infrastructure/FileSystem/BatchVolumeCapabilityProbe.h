#pragma once

#include "Infrastructure/FileSystem/VolumeCapabilityProbing.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace LQBatchRename::Infrastructure {

// The capabilities of the volumes one batch reaches, each asked of `probe` once. The record is
// kept per volume (the identity token the access check read for the item) and per folder that
// holds the item's name, since the casefold flag lives on folders; an item on another volume or
// in another folder is probed afresh, and so is an item whose volume has no token. A failed probe
// is not kept: the next item asks again.
//
// Made for one batch and dropped with it: a volume remounted read-only meanwhile is then found
// by the write itself (EROFS), not by this check. At most `kMaximumRecords` records are kept; past
// that all are forgotten and asked again, so a batch spread over many folders stays bounded.
// Any thread may use it.
class BatchVolumeCapabilityProbe final : public VolumeCapabilityProbing {
public:
    static constexpr std::size_t kMaximumRecords = 4096;

    explicit BatchVolumeCapabilityProbe(std::shared_ptr<const VolumeCapabilityProbing> probe);

    VolumeCapabilities capabilities(const AuthorizedFileResource& resource) const override;

private:
    using Key = std::pair<std::string, std::string>; // volume token, folder holding the item

    std::shared_ptr<const VolumeCapabilityProbing> m_probe;
    mutable std::mutex m_mutex;
    mutable std::map<Key, VolumeCapabilities> m_records;
};

} // namespace LQBatchRename::Infrastructure
