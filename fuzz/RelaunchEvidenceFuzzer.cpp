// The relaunch evidence records a crash leaves beside its journal, and the file URLs inside them.
// A record that reads writes back to the same bytes; a path read from a URL writes back to it.

#include "FuzzSupport.h"
#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceErrorV1.h"
#include "Infrastructure/Operation/FoundationRelaunchEvidenceRecordV1.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/ProtocolContractError.h"

using namespace LQBatchRename::Infrastructure;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = LQFuzz::bytesOf(data, size);
    LQFuzz::Expecting<FoundationOperationRecoveryEvidenceErrorV1, BatchRenameCore::DecodingError,
                      BatchRenameCore::ProtocolContractError>::run([&] {
        const auto record = FoundationRelaunchEvidenceRecordV1::decode(bytes);
        record.validate();
        LQFuzz::require(FoundationRelaunchEvidenceRecordV1::decode(record.encoded()) == record,
                        "an evidence record does not read back what it wrote");
    });
    if (const auto path = EvidenceFileURL::toPath(bytes)) {
        LQFuzz::require(!path->empty() && path->front() == '/', "a file URL gave a relative path");
        LQFuzz::require(EvidenceFileURL::toPath(EvidenceFileURL::fromPath(*path)) == path,
                        "a path does not survive its file URL");
    }
    return 0;
}
