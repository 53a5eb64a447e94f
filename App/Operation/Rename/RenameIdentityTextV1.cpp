/*
 * Reduces an identity to one string by trying its two tokens in a fixed order.
 */
#include "App/Operation/Rename/RenameIdentityTextV1.h"

namespace LQBatchRename {

std::string renameIdentityText(const Infrastructure::StableFileIdentity& identity) {
    if (identity.document) return identity.document->rawValue();
    if (identity.resource) return identity.resource->rawValue();
    return {};
}

} // namespace LQBatchRename
