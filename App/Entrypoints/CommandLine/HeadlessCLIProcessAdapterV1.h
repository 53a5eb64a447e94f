#pragma once

#include "App/Entrypoints/CommandLine/HeadlessCLIControllerV1.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

// The process's side of the command line: a fresh controller from `constructor` for every run,
// then the controller's answer unchanged. When no controller can be made the run ends with exit
// status 7 and "操作核心不可用" on standard error.
struct HeadlessCLIProcessAdapterV1 {
    std::shared_ptr<HeadlessCLIControllerConstructingV1> constructor; // never null

    // Same arguments and answer as HeadlessCLIControllerV1::run; never throws.
    HeadlessCLIProcessResultV1 run(const std::vector<std::string>& arguments, std::string_view requestData) const;
};

} // namespace LQBatchRename
