// The journal store's loading: a snapshot and its append log, as a relaunch finds them. The input
// holds the snapshot, a NUL byte, then the log (no NUL byte: no log file). A journal the store
// loads has verified, so it encodes again. The pair is loaded as it came and once more re-sealed
// (the snapshot's chain, then the log's records continuing it: fuzz/JournalReseal.h), so the
// merge and the replay behind the hash checks are reached.

#include "FuzzSupport.h"
#include "Infrastructure/Operation/FoundationOperationJournalStoreErrorV1.h"
#include "Infrastructure/Operation/FoundationOperationJournalStoreV1.h"
#include "JournalReseal.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalCodecV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/ProtocolContractError.h"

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

namespace {

void load(std::string_view snapshot, std::optional<std::string_view> log) {
    folder().clear();
    const std::string snapshotName = kJournalID.lowercaseString() + ".journal";
    folder().write(snapshotName, snapshot);
    if (log) folder().write(snapshotName + ".records", *log);

    FoundationOperationJournalStoreV1 store(folder().path().string(), LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    std::optional<OperationJournalV1> loaded;
    LQFuzz::Expecting<OperationJournalError, FoundationOperationJournalStoreErrorV1, DecodingError,
                      ProtocolContractError>::run([&] { loaded = store.loadJournal(kJournalID); });
    if (loaded) LQFuzz::require(JournalCodecV1::decode(JournalCodecV1::encode(*loaded)) == *loaded,
                                "a loaded journal does not encode and read back");

    // The listing a relaunch makes answers every file, loaded or with its problem, and never throws.
    FoundationOperationJournalStoreV1 listing(folder().path().string(), LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    for (const auto& entry : listing.journalsNewestFirst())
        if (entry.loaded()) JournalCodecV1::decode(entry.encodedJournal);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = LQFuzz::bytesOf(data, size);
    const std::size_t split = bytes.find('\0');
    const std::string_view snapshot = bytes.substr(0, split);
    std::optional<std::string_view> log;
    if (split != std::string_view::npos) log = bytes.substr(split + 1);
    load(snapshot, log);

    LQFuzz::JournalChain chain;
    if (const auto resealed = LQFuzz::resealJournal(snapshot, &chain)) {
        std::optional<std::string> resealedLog;
        if (log) resealedLog = LQFuzz::resealRecordLog(*log, chain);
        if (*resealed != snapshot || resealedLog != log) load(*resealed, resealedLog);
    }
    return 0;
}
