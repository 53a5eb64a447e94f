#pragma once

#include "App/Workspace/LogSink.h"
#include "Packages/Support/Logger.h"

namespace LQBatchRename {

using BatchRenameCore::Logger;

} // namespace LQBatchRename
