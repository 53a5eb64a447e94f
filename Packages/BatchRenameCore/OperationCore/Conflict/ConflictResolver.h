#pragma once

#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictModel.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace BatchRenameCore {

// Turns a batch of renames inside directories into a plan that never overwrites anything: names
// taken by entries that stay get a "(n)" suffix, chains run in dependency order, and entries that
// must step aside (cycles, and renames that keep their comparison key such as a case change on a
// case-insensitive volume) go to a staging name in their directory first and reach their final
// names last. A pure computation: no file system, no state between calls; equal inputs give an
// equal plan.
class ConflictResolver {
public:
    // The contexts must not name one directory twice. A limit below 1 is raised to 1.
    ConflictResolver(const std::vector<ConflictVolumeContext>& contexts, std::int64_t allocationAttemptLimit);

    const std::unordered_map<ConflictDirectoryKey, ConflictVolumeContext>& contexts() const { return m_contexts; }
    // How many suffixed candidates, (1) up to (limit), are tried for one final or staging name.
    std::int64_t allocationAttemptLimit() const { return m_allocationAttemptLimit; }

    // A whole plan, or a ConflictResolverError and nothing else: a key function's own error
    // becomes normalizationFailed. The snapshots must not name one directory twice. The staging
    // token (the journal's or the request's identity, say) goes into staging names.
    ConflictPlan resolve(const std::vector<ConflictRenameRequest>& requests,
                         const std::vector<ConflictDirectorySnapshot>& snapshots, const std::string& stagingToken) const;

private:
    std::unordered_map<ConflictDirectoryKey, ConflictVolumeContext> m_contexts;
    std::int64_t m_allocationAttemptLimit;
};

} // namespace BatchRenameCore
