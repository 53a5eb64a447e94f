#pragma once

#include "Infrastructure/Documents/XLSX/LegacyXLSImport.h"

#include <memory>

namespace LQBatchRename::Infrastructure {

// Imports an .xls workbook through an outside decoder: checks that the decoder may be used,
// reads the workbook through it, and runs the result through the .xlsx workbook adapter so both
// formats share one set of rules, issues and messages. Without a decoder the import is blocked
// with `decoderUnavailable`. Holds no mutable state; never throws.
class XLSWorkbookAdapter {
public:
    explicit XLSWorkbookAdapter(std::unique_ptr<XLSWorkbookReaderOpening> readerOpening = nullptr);

    const XLSWorkbookReaderOpening* readerOpening() const { return m_readerOpening.get(); }

    XLSImportResult importWorkbook(const WorkbookImportSpec& spec) const;

private:
    XLSImportResult readAndNormalize(XLSWorkbookReaderOpening& opening, const WorkbookImportSpec& spec) const;

    std::unique_ptr<XLSWorkbookReaderOpening> m_readerOpening;
};

} // namespace LQBatchRename::Infrastructure
