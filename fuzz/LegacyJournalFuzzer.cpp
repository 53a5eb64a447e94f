// The legacy (schema version 0) journal: its strict reader, its checksum and its migration by the
// codec. The input is read as it came and once more with its checksum recomputed
// (fuzz/JournalReseal.h), so the migration and the replay of its events are reached.

#include "FuzzSupport.h"
#include "JournalReseal.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/ProtocolContractError.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalCodecV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/LegacyOperationJournalV0.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"

using namespace BatchRenameCore;

namespace {

void readLegacy(std::string_view bytes) {
    LQFuzz::Expecting<DecodingError, ProtocolContractError, OperationJournalError>::run([&] {
        const LegacyOperationJournalV0 legacy =
            LegacyOperationJournalV0::fromJSON(parseJSON(bytes, JournalCodecV1::kReadLimits));
        LQFuzz::require(LegacyOperationJournalV0::fromJSON(legacy.toJSON()) == legacy,
                        "a legacy journal does not read back");
        legacy.validateChecksum();
        JournalCodecV1::encodeLegacy(legacy);
    });
    LQFuzz::Expecting<OperationJournalError>::run([&] {
        const OperationJournalV1 migrated = JournalCodecV1::decode(bytes);
        LQFuzz::require(JournalCodecV1::decode(JournalCodecV1::encode(migrated)) == migrated,
                        "a migrated journal does not read back");
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = LQFuzz::bytesOf(data, size);
    readLegacy(bytes);
    if (const auto resealed = LQFuzz::resealLegacyJournal(bytes); resealed && *resealed != bytes) readLegacy(*resealed);
    return 0;
}
