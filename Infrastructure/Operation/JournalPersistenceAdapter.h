#pragma once

#include "Packages/Support/UUID.h"

#include <string_view>

namespace LQBatchRename::Infrastructure {

// Makes one encoded journal durable under its ID. Returns only once the journal is durable;
// throws otherwise. The on-disk journal store implements it (and refuses bytes of another
// journal); the journal actor writes through it.
class JournalPersistenceAdapter {
public:
    virtual ~JournalPersistenceAdapter() = default;
    virtual void persist(std::string_view encodedJournal, const BatchRenameCore::UUID& journalID) = 0;
};

} // namespace LQBatchRename::Infrastructure
