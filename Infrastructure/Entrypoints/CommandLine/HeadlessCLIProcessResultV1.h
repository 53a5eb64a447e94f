#pragma once

#include <cstdint>
#include <string>

namespace BatchRenameCore {
class ResultEnvelopeV1;
}

namespace LQBatchRename {

// What one command-line run writes and how the process ends. `stdout` and `stderr` are bytes.
struct HeadlessCLIProcessResultV1 {
    std::string stdout;
    std::string stderr;
    std::int32_t exitCode = 0; // 0 to 7

    friend bool operator==(const HeadlessCLIProcessResultV1&, const HeadlessCLIProcessResultV1&) = default;
};

namespace HeadlessCLIExitCodeV1 {

// The exit status of a terminal envelope. The outcomes of its items decide first, by severity
// (protocol or invariant 7, cancelled by signal 6, terminal failure 5, partial 4, permission 3,
// invalid usage 1; a cancelled state counts as 6 and a partial state as 4 in their places), then
// the state: planned and succeeded 0, rejected 2, failed 5, cancelling and cancelled 6, running,
// recovery-required and forwarded 7.
std::int32_t resolve(const BatchRenameCore::ResultEnvelopeV1& envelope);

} // namespace HeadlessCLIExitCodeV1

} // namespace LQBatchRename
