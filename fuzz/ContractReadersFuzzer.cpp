// The strict readers of the operation contracts: a request, a plan, a result envelope and a
// progress report. Each input is offered to all four; what one accepts writes back to bytes that
// it reads again as the same value.

#include "FuzzSupport.h"
#include "Packages/BatchRenameCore/OperationContracts/BatchExecutionProgressV1.h"
#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/Support/ProtocolContractError.h"
#include "Packages/Support/ProtocolJSONCodecV1.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"

using namespace BatchRenameCore;

namespace {

template <class Contract>
void readAndRoundTrip(std::string_view bytes) {
    LQFuzz::Expecting<DecodingError, ProtocolContractError>::run([&] {
        const Contract value = ProtocolJSONCodecV1::decode<Contract>(bytes);
        const std::string written = ProtocolJSONCodecV1::encode(value);
        LQFuzz::require(ProtocolJSONCodecV1::decode<Contract>(written) == value,
                        "a contract does not read back what it wrote");
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = LQFuzz::bytesOf(data, size);
    readAndRoundTrip<OperationRequestV1>(bytes);
    readAndRoundTrip<BatchPlanV1>(bytes);
    readAndRoundTrip<ResultEnvelopeV1>(bytes);
    readAndRoundTrip<BatchExecutionProgressV1>(bytes);
    return 0;
}
