// The journal codec: a stored journal (current or legacy) either decodes to a verified journal or
// is refused with the journal's own error. A decoded journal encodes and decodes to itself. The
// input is read as it came and once more re-sealed (fuzz/JournalReseal.h), so the replay of its
// events is reached past the hash chain.

#include "FuzzSupport.h"
#include "JournalReseal.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalCodecV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"

#include <limits>

using namespace BatchRenameCore;

namespace {

void readJournal(std::string_view bytes) {
    LQFuzz::Expecting<OperationJournalError>::run([&] {
        const OperationJournalV1 journal = JournalCodecV1::decode(bytes);
        const std::string encoded = JournalCodecV1::encode(journal);
        LQFuzz::require(JournalCodecV1::decode(encoded) == journal, "a decoded journal does not read back");
        // The retention check of recovery reads the same bytes at two moments.
        JournalCodecV1::decodeForRecovery(encoded, 0);
        JournalCodecV1::decodeForRecovery(encoded, std::numeric_limits<std::int64_t>::max());
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = LQFuzz::bytesOf(data, size);
    readJournal(bytes);
    if (const auto resealed = LQFuzz::resealAnyJournal(bytes); resealed && *resealed != bytes) readJournal(*resealed);
    return 0;
}
