#pragma once

#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/Support/UUID.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename {

// What the runtime keeps of a preview request once it has run, for as long as the request can be
// undone: the whole request, its selection held dense. The selection names every item of the
// batch, so it is one text in which each identifier follows the one before it (see DenseText: an
// identifier written as a UUID takes its 16 bytes); every other field is kept as it was.
// `request()` makes the request again, field for field and byte for byte; undo, redo, retry and a
// replayed execution read that.
//
// `appendTo` writes it as bytes that `readFrom` reads back as exactly what was kept, so that the
// runtime may keep an older request out of memory (see KeptBytesV1).
class ExecutedOperationRequestV1 {
public:
    explicit ExecutedOperationRequestV1(const BatchRenameCore::OperationRequestV1& request);

    void appendTo(std::string& out) const;
    // Throws BatchRenameCore::ColdBytesUnreadable when `bytes` are not exactly what appendTo wrote
    // of a kept request.
    static ExecutedOperationRequestV1 readFrom(std::string_view bytes);

    const BatchRenameCore::UUID& requestID() const { return m_rest.requestID(); }
    const std::string& operation() const { return m_rest.operation(); }
    const std::optional<BatchRenameCore::JSONObject>& operationSpec() const { return m_rest.operationSpec(); }

    // The request as it was given.
    BatchRenameCore::OperationRequestV1 request() const;

private:
    ExecutedOperationRequestV1(BatchRenameCore::OperationRequestV1 rest, std::size_t selectionCount, std::string selection);

    BatchRenameCore::OperationRequestV1 m_rest; // the request without its selection
    std::size_t m_selectionCount = 0;
    // Per identifier: the bytes shared with the one before and its own byte count (each a
    // variable-length number), its DenseText::UUIDTail (one byte), then what DenseText holds of it.
    std::string m_selection;
};

} // namespace LQBatchRename
