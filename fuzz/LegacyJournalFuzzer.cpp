// The legacy (schema version 0) journal: its strict reader, its checksum and its migration by the
// codec.

#include "FuzzSupport.h"
#include "Packages/BatchRenameCore/OperationContracts/CanonicalJSON.h"
#include "Packages/BatchRenameCore/OperationContracts/JSONErrors.h"
#include "Packages/BatchRenameCore/OperationContracts/ProtocolContractError.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalCodecV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/LegacyOperationJournalV0.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"

using namespace BatchRenameCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = LQFuzz::bytesOf(data, size);
    LQFuzz::Expecting<DecodingError, ProtocolContractError, OperationJournalError>::run([&] {
        const LegacyOperationJournalV0 legacy =
            LegacyOperationJournalV0::fromJSON(parseJSON(bytes, JournalCodecV1::kReadLimits));
        LQFuzz::require(LegacyOperationJournalV0::fromJSON(legacy.toJSON()) == legacy,
                        "a legacy journal does not read back");
        legacy.validateChecksum();
        JournalCodecV1::encodeLegacy(legacy);
    });
    LQFuzz::Expecting<OperationJournalError>::run([&] { JournalCodecV1::decode(bytes); });
    return 0;
}
