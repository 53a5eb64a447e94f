// The journal codec: a stored journal (current or legacy) either decodes to a verified journal or
// is refused with the journal's own error. A decoded journal encodes and decodes to itself.

#include "FuzzSupport.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalCodecV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"

#include <limits>

using namespace BatchRenameCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LQFuzz::Expecting<OperationJournalError>::run([&] {
        const OperationJournalV1 journal = JournalCodecV1::decode(LQFuzz::bytesOf(data, size));
        const std::string encoded = JournalCodecV1::encode(journal);
        LQFuzz::require(JournalCodecV1::decode(encoded) == journal, "a decoded journal does not read back");
        // The retention check of recovery reads the same bytes at two moments.
        JournalCodecV1::decodeForRecovery(encoded, 0);
        JournalCodecV1::decodeForRecovery(encoded, std::numeric_limits<std::int64_t>::max());
    });
    return 0;
}
