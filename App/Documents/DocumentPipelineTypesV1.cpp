/*
 * Pairs encoded bytes with their SHA-256 digest, so that later steps can compare content by
 * digest.
 */
#include "App/Documents/DocumentPipelineTypesV1.h"

#include "Packages/Support/SHA256.h"

#include <string_view>

namespace LQBatchRename {

EncodedDocumentV1 EncodedDocumentV1::make(Infrastructure::ExtractionOutputFormat format, std::vector<std::uint8_t> bytes) {
    // The digest must be taken before bytes is moved into the result.
    std::string digest = BatchRenameCore::sha256Hex(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return EncodedDocumentV1{format, std::move(bytes), std::move(digest)};
}

} // namespace LQBatchRename
