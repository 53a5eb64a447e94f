#pragma once

#include "Infrastructure/FileSystem/StableFileIdentity.h"

#include <string>

namespace LQBatchRename {

// The one text that stands for a file's identity in payload digests, plan items ("stable_identity"),
// execution results and undo snapshots: the raw value of the `document` token when present, else
// of the `resource` token. Empty when the identity has neither; the planners refuse such an
// identity before they ask.
std::string renameIdentityText(const Infrastructure::StableFileIdentity& identity);

} // namespace LQBatchRename
