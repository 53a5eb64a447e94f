#pragma once

#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/BatchRenameCore/OperationContracts/StableOutcomeIDV1.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace LQBatchRename {

// The failures the command line reports itself; every other ending comes from the core's envelope.
enum class HeadlessCLIFailureV1 {
    options,      // the options did not parse
    requestData,  // the request bytes did not decode
    entryOrMode,  // the request is not the command line's, or its mode is not the one asked for
    core,         // the core did not hand back a terminal envelope
    noController, // no controller could be made
};

// How one failure is reported: the outcome and error code of the envelope's single item and the
// envelope's state (none where no envelope is written), the message on standard error (its line
// feed included) and the exit status.
struct HeadlessCLIFailureRowV1 {
    HeadlessCLIFailureV1 failure;
    std::optional<BatchRenameCore::StableOutcomeIDV1> outcome;
    std::string_view errorCode;
    std::optional<BatchRenameCore::ResultEnvelopeStateV1> state;
    std::string_view standardError;
    std::int32_t exitCode;
};

inline constexpr std::array kHeadlessCLIFailureRowsV1{
    HeadlessCLIFailureRowV1{HeadlessCLIFailureV1::options, BatchRenameCore::StableOutcomeIDV1::out019,
                            "cli.invalid-usage", BatchRenameCore::ResultEnvelopeStateV1::rejected, "参数无效\n", 1},
    HeadlessCLIFailureRowV1{HeadlessCLIFailureV1::requestData, BatchRenameCore::StableOutcomeIDV1::out023,
                            "cli.protocol-or-invariant", BatchRenameCore::ResultEnvelopeStateV1::failed,
                            "请求协议不兼容\n", 7},
    HeadlessCLIFailureRowV1{HeadlessCLIFailureV1::entryOrMode, BatchRenameCore::StableOutcomeIDV1::out019,
                            "cli.invalid-usage", BatchRenameCore::ResultEnvelopeStateV1::rejected,
                            "请求入口或模式与参数不一致\n", 1},
    HeadlessCLIFailureRowV1{HeadlessCLIFailureV1::core, BatchRenameCore::StableOutcomeIDV1::out023,
                            "cli.protocol-or-invariant", BatchRenameCore::ResultEnvelopeStateV1::failed,
                            "操作核心未返回可验证终态\n", 7},
    HeadlessCLIFailureRowV1{HeadlessCLIFailureV1::noController, std::nullopt, "", std::nullopt, "操作核心不可用\n", 7},
};

constexpr const HeadlessCLIFailureRowV1& headlessCLIFailureRow(HeadlessCLIFailureV1 failure) {
    return kHeadlessCLIFailureRowsV1[static_cast<std::size_t>(failure)];
}

static_assert([] {
    for (std::size_t i = 0; i < kHeadlessCLIFailureRowsV1.size(); ++i) {
        if (static_cast<std::size_t>(kHeadlessCLIFailureRowsV1[i].failure) != i) return false;
    }
    return true;
}());

} // namespace LQBatchRename
