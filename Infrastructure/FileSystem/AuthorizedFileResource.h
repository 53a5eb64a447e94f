#pragma once

#include "Infrastructure/FileSystem/OpenedFileItem.h"
#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Packages/Support/UUID.h"

#include <memory>
#include <string>

namespace LQBatchRename::Infrastructure {

// An item opened under a grant after the access coordinator's checks: the proof every effect of
// the file-system layer takes as its input. Deliberately without equality and without a
// serialised form.
struct AuthorizedFileResource {
    BatchRenameCore::UUID grantID; // the grant under which the item was opened
    std::string url;               // the item's absolute path, as resolved from the grant
    StableFileIdentity identity;   // read during the check; matched the grant's expected identity
    // The item as the check opened it, when the check kept it open: its descriptor is the one
    // whose identity was read as `identity`. It lives as long as the access (and whoever still
    // holds it); once the access has ended it has expired, and an effect opens the item itself.
    std::weak_ptr<const OpenedFileItem> openedItem = {};
};

} // namespace LQBatchRename::Infrastructure
