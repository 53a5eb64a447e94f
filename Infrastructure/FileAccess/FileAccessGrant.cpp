/*
 * Builds a grant's log text, in which the kind appears by its raw value, such as ordinary-bookmark
 * for ordinaryBookmark.
 */
#include "Infrastructure/FileAccess/FileAccessGrant.h"

namespace LQBatchRename::Infrastructure {

std::string FileAccessGrant::description() const {
    std::string text = "FileAccessGrant(id: ";
    text += m_id.uuidString();
    text += ", kind: ";
    text += BatchRenameCore::rawValue(m_kind);
    text += ", bookmark: <redacted>)";
    return text;
}

} // namespace LQBatchRename::Infrastructure
