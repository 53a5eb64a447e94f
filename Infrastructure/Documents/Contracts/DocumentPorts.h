#pragma once

#include "Infrastructure/Documents/Contracts/DocumentResult.h"
#include "Infrastructure/Documents/Contracts/DocumentWriteRequest.h"

namespace LQBatchRename::Infrastructure {

// Writes one document and reports what was written. May throw (DocumentAdapterErrorV1 or the
// error of whatever it writes through).
class DocumentWriting {
public:
    virtual ~DocumentWriting() = default;
    virtual DocumentResult write(const DocumentWriteRequest& request) = 0;
};

// Reads a written document back and says whether it matches what was encoded. May throw.
class DocumentReopening {
public:
    virtual ~DocumentReopening() = default;
    virtual DocumentOpenability reopenAndValidate(const DocumentResult& result) = 0;
};

} // namespace LQBatchRename::Infrastructure
