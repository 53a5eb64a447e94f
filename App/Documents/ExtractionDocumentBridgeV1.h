#pragma once

#include "Features/Extraction/ExtractionDomainV1.h"
#include "Infrastructure/Documents/Contracts/DocumentWriteRequest.h"

namespace LQBatchRename {

// Turns a validated extraction plan into the table of a document write request. The extension
// is never a column of its own: for files with the extension field chosen, the name column holds
// the full name. Rows live on "Sheet1", numbered from 2; every cell is text.
struct ExtractionDocumentBridgeV1 {
    static constexpr std::string_view sheetName = "Sheet1";
    Infrastructure::DocumentWriteRequest makeWriteRequest(const ExtractionPlanV1& plan) const;
};

} // namespace LQBatchRename
