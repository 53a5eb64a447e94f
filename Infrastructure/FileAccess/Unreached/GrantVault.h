#pragma once

#include "Infrastructure/FileAccess/FileAccessGrant.h"
#include "Packages/Support/UUID.h"

#include <mutex>
#include <optional>
#include <unordered_map>

namespace LQBatchRename::Infrastructure {

// A store of grants keyed by grant identifier. Any operation may throw.
class GrantVault {
public:
    virtual ~GrantVault() = default;
    virtual std::optional<FileAccessGrant> grant(const BatchRenameCore::UUID& id) = 0;
    virtual void save(const FileAccessGrant& grant) = 0;
    virtual void removeGrant(const BatchRenameCore::UUID& id) = 0;
};

// Grants in memory, one lock around the map. Never throws.
class InMemoryGrantVault final : public GrantVault {
public:
    std::optional<FileAccessGrant> grant(const BatchRenameCore::UUID& id) override;
    // Replaces any grant stored under the same identifier.
    void save(const FileAccessGrant& grant) override;
    // An identifier without a grant changes nothing.
    void removeGrant(const BatchRenameCore::UUID& id) override;

private:
    std::mutex m_lock;
    std::unordered_map<BatchRenameCore::UUID, FileAccessGrant> m_grants;
};

} // namespace LQBatchRename::Infrastructure
