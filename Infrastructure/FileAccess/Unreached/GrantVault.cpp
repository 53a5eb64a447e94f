/*
 * Keeps grants in a map that each method touches only under the lock, and hands out copies, so a
 * caller's grant outlives its removal here.
 */
#include "Infrastructure/FileAccess/Unreached/GrantVault.h"

namespace LQBatchRename::Infrastructure {

std::optional<FileAccessGrant> InMemoryGrantVault::grant(const BatchRenameCore::UUID& id) {
    std::scoped_lock lock(m_lock);
    auto it = m_grants.find(id);
    if (it == m_grants.end()) return std::nullopt;
    // The copy is made before the lock is released.
    return it->second;
}

void InMemoryGrantVault::save(const FileAccessGrant& grant) {
    std::scoped_lock lock(m_lock);
    m_grants.insert_or_assign(grant.id(), grant);
}

void InMemoryGrantVault::removeGrant(const BatchRenameCore::UUID& id) {
    std::scoped_lock lock(m_lock);
    m_grants.erase(id);
}

} // namespace LQBatchRename::Infrastructure
