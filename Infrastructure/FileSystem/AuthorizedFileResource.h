#pragma once

#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Packages/BatchRenameCore/OperationContracts/UUID.h"

#include <string>

namespace LQBatchRename::Infrastructure {

// An item opened under a grant after the access coordinator's checks: the proof every effect of
// the file-system layer takes as its input. Deliberately without equality and without a
// serialised form.
struct AuthorizedFileResource {
    BatchRenameCore::UUID grantID; // the grant under which the item was opened
    std::string url;               // the item's absolute path, as resolved from the grant
    StableFileIdentity identity;   // read during the check; matched the grant's expected identity
};

} // namespace LQBatchRename::Infrastructure
