// The journal store's loading: a snapshot and its append log, as a relaunch finds them. The input
// holds the snapshot, a NUL byte, then the log (no NUL byte: no log file). A journal the store
// loads has verified, so it encodes again.

#include "FuzzSupport.h"
#include "Infrastructure/Operation/FoundationOperationJournalStoreErrorV1.h"
#include "Infrastructure/Operation/FoundationOperationJournalStoreV1.h"
#include "Packages/BatchRenameCore/OperationContracts/JSONErrors.h"
#include "Packages/BatchRenameCore/OperationContracts/ProtocolContractError.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalCodecV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"

#include <optional>

using namespace BatchRenameCore;
using LQBatchRename::Infrastructure::FoundationOperationJournalStoreErrorV1;
using LQBatchRename::Infrastructure::FoundationOperationJournalStoreV1;

namespace {

const LQFuzz::ScratchFolder& folder() {
    static const LQFuzz::ScratchFolder scratch;
    return scratch;
}

// The journal every seed is written for; a snapshot naming another journal is refused as such.
const UUID kJournalID = *UUID::parse("9a3f2c1d-4b5e-4f60-8172-93a4b5c6d7e8");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = LQFuzz::bytesOf(data, size);
    folder().clear();
    const std::string snapshotName = kJournalID.lowercaseString() + ".journal";
    const std::size_t split = bytes.find('\0');
    folder().write(snapshotName, bytes.substr(0, split));
    if (split != std::string_view::npos) folder().write(snapshotName + ".records", bytes.substr(split + 1));

    FoundationOperationJournalStoreV1 store(folder().path().string());
    std::optional<OperationJournalV1> loaded;
    LQFuzz::Expecting<OperationJournalError, FoundationOperationJournalStoreErrorV1, DecodingError,
                      ProtocolContractError>::run([&] { loaded = store.loadJournal(kJournalID); });
    if (loaded) LQFuzz::require(JournalCodecV1::decode(JournalCodecV1::encode(*loaded)) == *loaded,
                                "a loaded journal does not encode and read back");

    // The listing a relaunch makes answers every file, loaded or with its problem, and never throws.
    FoundationOperationJournalStoreV1 listing(folder().path().string());
    for (const auto& entry : listing.journalsNewestFirst())
        if (entry.loaded()) JournalCodecV1::decode(entry.encodedJournal);
    return 0;
}
