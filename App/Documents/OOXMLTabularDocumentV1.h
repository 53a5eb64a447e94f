#pragma once

// The small table both office encoders render: a sheet name, an optional header line and one
// line of strings per record.

#include "Infrastructure/Documents/Contracts/DocumentContractEnums.h"

#include <string>
#include <vector>

namespace LQBatchRename {

namespace Infrastructure {
class DocumentWriteRequest;
}

struct TabularDocumentV1 {
    std::string sheetName;
    std::vector<std::string> header;            // one label per field; the spreadsheet writes it
    std::vector<std::vector<std::string>> rows;  // one string per field, in field order

    TabularDocumentV1() = default;
    // The table of `request` as the encoder of `expectedFormat` writes it. An extraction names
    // its sheet after its first row ("Sheet1" without rows), labels the known field keys
    // ("name" 文件名称, "path" 文件路径, "creation-time" 创建时间, "modification-time" 修改时间) and
    // takes, per field, the first cell of that field (booleans "true"/"false", blanks and
    // missing cells ""). A creation of a docx, xlsx or txt document is an empty table on the
    // sheet "工作表". Throws DocumentAdapterErrorV1: unsupportedCreationKind for another creation
    // kind, encoderUnavailable(format) when the request's format is not `expectedFormat`.
    TabularDocumentV1(const Infrastructure::DocumentWriteRequest& request,
                      Infrastructure::ExtractionOutputFormat expectedFormat);

    friend bool operator==(const TabularDocumentV1&, const TabularDocumentV1&) = default;
};

} // namespace LQBatchRename
