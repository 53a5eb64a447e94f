#pragma once

#include "Infrastructure/Documents/Contracts/WorkbookContracts.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookReading.h"

#include <memory>

namespace LQBatchRename::Infrastructure {

// Turns a decoded .xlsx workbook into an import result under a request's sheet selection, header
// mapping, row limit and normalisation. The request is judged before anything is read, and the
// row limit before any row is converted. Every problem comes back as an issue; nothing throws.
// Holds no state besides its opener, so one adapter may serve several imports in turn.
class XLSXWorkbookAdapter final : public WorkbookImporting {
public:
    explicit XLSXWorkbookAdapter(std::unique_ptr<XLSXWorkbookReaderOpening> readerOpening);

    const XLSXWorkbookReaderOpening* readerOpening() const { return m_readerOpening.get(); }

    WorkbookImportResult importWorkbook(const WorkbookImportSpec& spec) override;

private:
    std::unique_ptr<XLSXWorkbookReaderOpening> m_readerOpening;
};

} // namespace LQBatchRename::Infrastructure
