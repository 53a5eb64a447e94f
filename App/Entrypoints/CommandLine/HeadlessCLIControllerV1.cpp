#include "App/Entrypoints/CommandLine/HeadlessCLIControllerV1.h"

#include "App/Entrypoints/CommandLine/HeadlessCLIFailureV1.h"
#include "Infrastructure/Entrypoints/EntrypointTransportV1.h"
#include "Infrastructure/Entrypoints/CommandLine/HeadlessCLIArgumentParserV1.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/ProtocolJSONCodecV1.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <utility>

namespace LQBatchRename {

namespace {

using BatchRenameCore::OperationRequestV1;
using BatchRenameCore::ResultEnvelopeV1;
using BatchRenameCore::UUID;

// The envelope of a failure the command line reports itself, encoded; empty when it cannot be
// built or encoded. Without a request it carries a fresh identifier.
std::string encodedFailureEnvelope(const HeadlessCLIFailureRowV1& row, const std::optional<UUID>& requestID) {
    try {
        BatchRenameCore::ResultItemV1 item("cli-process", *row.outcome, BatchRenameCore::ResultItemStateV1::failed,
                                           std::nullopt, std::string(row.errorCode), false, false, false);
        ResultEnvelopeV1 envelope(requestID ? *requestID : UUID::random(), std::nullopt, *row.state,
                                  BatchRenameCore::ResultCountsV1(1, 0, 1, 0, 0), {std::move(item)}, std::nullopt,
                                  std::nullopt);
        return BatchRenameCore::ProtocolJSONCodecV1::encode(envelope);
    } catch (...) {
        return {};
    }
}

HeadlessCLIProcessResultV1 failure(HeadlessCLIFailureV1 which, bool jsonOutput, const std::optional<UUID>& requestID) {
    const HeadlessCLIFailureRowV1& row = headlessCLIFailureRow(which);
    HeadlessCLIProcessResultV1 result;
    if (jsonOutput) result.stdout = encodedFailureEnvelope(row, requestID);
    result.stderr = std::string(row.standardError);
    result.exitCode = row.exitCode;
    return result;
}

// Standard output for an envelope the core returned: its JSON, or one line naming the request
// and its state.
std::string output(const ResultEnvelopeV1& envelope, bool json) {
    if (json) {
        try {
            return BatchRenameCore::ProtocolJSONCodecV1::encode(envelope);
        } catch (...) {
            return {};
        }
    }
    std::string line = "request_id=";
    line += envelope.requestID().uuidString();
    line += " state=";
    line += BatchRenameCore::rawValue(envelope.state());
    line += '\n';
    return line;
}

} // namespace

HeadlessCLIProcessResultV1 HeadlessCLIControllerV1::run(const std::vector<std::string>& arguments,
                                                        std::string_view requestData) const {
    HeadlessCLIInvocationV1 invocation;
    try {
        invocation = HeadlessCLIArgumentParserV1::parse(arguments);
    } catch (...) {
        // The options are not to be trusted; whether "--json" stands among them anywhere decides.
        const bool jsonOutput = std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
        return failure(HeadlessCLIFailureV1::options, jsonOutput, std::nullopt);
    }

    std::optional<OperationRequestV1> request;
    try {
        request.emplace(BatchRenameCore::ProtocolJSONCodecV1::decode<OperationRequestV1>(requestData));
    } catch (...) {
        return failure(HeadlessCLIFailureV1::requestData, invocation.jsonOutput, std::nullopt);
    }

    if (request->entrypoint() != BatchRenameCore::OperationEntrypointV1::cli || request->mode() != invocation.mode) {
        return failure(HeadlessCLIFailureV1::entryOrMode, invocation.jsonOutput, request->requestID());
    }

    assert(operationSubmitter);
    std::optional<ResultEnvelopeV1> envelope;
    try {
        envelope.emplace(operationSubmitter->submit(*request));
    } catch (...) {
        return failure(HeadlessCLIFailureV1::core, invocation.jsonOutput, request->requestID());
    }
    HeadlessCLIProcessResultV1 result;
    result.stdout = output(*envelope, invocation.jsonOutput);
    result.exitCode = HeadlessCLIExitCodeV1::resolve(*envelope);
    return result;
}

void HeadlessCLIControllerV1::cancel(const UUID& requestID) const {
    assert(operationSubmitter);
    operationSubmitter->cancel(requestID);
}

HeadlessCLIControllerV1 UnavailableHeadlessCLIControllerConstructorV1::makeController() {
    throw EntrypointTransportErrorV1(EntrypointTransportErrorV1::Case::targetAbsent);
}

} // namespace LQBatchRename
