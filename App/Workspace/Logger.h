#pragma once

#include "App/Workspace/LogSink.h"
#include "Packages/BatchRenameCore/OperationContracts/Logger.h"

namespace LQBatchRename {

using BatchRenameCore::Logger;

} // namespace LQBatchRename
