#pragma once

#include "Infrastructure/Entrypoints/CommandLine/HeadlessCLIOperationSubmittingV1.h"
#include "Infrastructure/Entrypoints/CommandLine/HeadlessCLIProcessResultV1.h"
#include "Packages/Support/UUID.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

// Runs one operation request for the command line: checks the options and the request, submits
// it and turns the terminal envelope (or its own failure) into what the process writes and its
// exit status. Keeps no record of requests; may be used from any thread.
struct HeadlessCLIControllerV1 {
    std::shared_ptr<HeadlessCLIOperationSubmittingV1> operationSubmitter; // never null

    // `arguments` without the program path; `requestData` the JSON text of an OperationRequestV1
    // from the command line's entrypoint in the mode the options ask for. Blocks while the
    // submitter works; never throws.
    HeadlessCLIProcessResultV1 run(const std::vector<std::string>& arguments, std::string_view requestData) const;
    // Passes the identifier to the submitter, which knows the request (or not).
    void cancel(const BatchRenameCore::UUID& requestID) const;
};

// Port: makes the controller for one run. Blocks; throws when no controller can be made.
class HeadlessCLIControllerConstructingV1 {
public:
    virtual ~HeadlessCLIControllerConstructingV1() = default;
    virtual HeadlessCLIControllerV1 makeController() = 0;
};

// The constructor where no operation core is reachable from the command line: always refuses with
// EntrypointTransportErrorV1 targetAbsent.
struct UnavailableHeadlessCLIControllerConstructorV1 final : HeadlessCLIControllerConstructingV1 {
    HeadlessCLIControllerV1 makeController() override;
};

} // namespace LQBatchRename
