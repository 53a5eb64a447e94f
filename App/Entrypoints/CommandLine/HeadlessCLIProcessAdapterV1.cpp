#include "App/Entrypoints/CommandLine/HeadlessCLIProcessAdapterV1.h"

#include "App/Entrypoints/CommandLine/HeadlessCLIFailureV1.h"

#include <cassert>
#include <optional>

namespace LQBatchRename {

HeadlessCLIProcessResultV1 HeadlessCLIProcessAdapterV1::run(const std::vector<std::string>& arguments,
                                                            std::string_view requestData) const {
    assert(constructor);
    std::optional<HeadlessCLIControllerV1> controller;
    try {
        controller.emplace(constructor->makeController());
    } catch (...) {
        // The constructor's error is not shown: only the fixed message, and no envelope.
        const HeadlessCLIFailureRowV1& row = headlessCLIFailureRow(HeadlessCLIFailureV1::noController);
        HeadlessCLIProcessResultV1 result;
        result.stderr = std::string(row.standardError);
        result.exitCode = row.exitCode;
        return result;
    }
    return controller->run(arguments, requestData);
}

} // namespace LQBatchRename
