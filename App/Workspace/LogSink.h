#pragma once

#include "Packages/Support/LogSink.h"

namespace LQBatchRename {

// The application writes to the system log's one sink port.
using BatchRenameCore::LogLevel;
using BatchRenameCore::LogSink;

} // namespace LQBatchRename
