/*
 * Imports a legacy workbook by decoding it with a supplied reader and replaying the decoded cells
 * through the .xlsx adapter. importWorkbook first rules out a wrong format, a missing decoder and
 * an ineligible one; after that readAndNormalize opens the reader. What the decoder throws is
 * turned into a failure with one issue or into a blocked result. The decoded sheets are then moved
 * into the .xlsx model, wrapped in a reader that hands them out, and the adapter's answer is
 * mapped back to the .xls result type.
 */
#include "Infrastructure/Documents/XLSX/LegacyXLSWorkbookAdapter.h"

#include "Infrastructure/Documents/XLSX/XLSXWorkbookAdapter.h"

namespace LQBatchRename::Infrastructure {

namespace {

// Hands out a workbook decoded earlier.
class StaticXLSXReader final : public XLSXWorkbookReading {
public:
    explicit StaticXLSXReader(std::shared_ptr<const XLSXDecodedWorkbook> workbook) : m_workbook(std::move(workbook)) {}
    // Returns a copy, so the shared workbook stays unchanged and can be read more than once.
    XLSXDecodedWorkbook readWorkbook() const override { return *m_workbook; }

private:
    std::shared_ptr<const XLSXDecodedWorkbook> m_workbook;
};

// Opens readers that share one decoded workbook through a pointer to const. Opening one copies no
// cells, and a reader stays valid after this object is gone.
class StaticXLSXReaderOpening final : public XLSXWorkbookReaderOpening {
public:
    explicit StaticXLSXReaderOpening(XLSXDecodedWorkbook workbook)
        : m_workbook(std::make_shared<const XLSXDecodedWorkbook>(std::move(workbook))) {}
    std::unique_ptr<XLSXWorkbookReading> openReader() const override { return std::make_unique<StaticXLSXReader>(m_workbook); }

private:
    std::shared_ptr<const XLSXDecodedWorkbook> m_workbook;
};

constexpr const char* kUnavailableMessage = "The legacy XLS decoder is not available for this build.";

// Builds a result with no sheets, no rows and exactly one issue of error severity. The block
// reason stays empty, since it goes with the blocked status.
XLSImportResult failure(WorkbookIssueCode code, bool recoverable, const char* message) {
    return XLSImportResult{XLSImportStatus::failure, {}, {},
                           {WorkbookIssue{code, WorkbookIssueSeverity::error, std::nullopt, recoverable, message}}, std::nullopt};
}

// Carries a reason but no issue, the reverse of failure, so a caller has to look at the status to
// know which of the two is filled.
XLSImportResult blocked(XLSImportBlockReason reason) {
    return XLSImportResult{XLSImportStatus::blocked, {}, {}, {}, reason};
}

// A missing decoder is the one case that ends as blocked; the others become failures with an
// issue.
XLSImportResult resultForFailure(XLSReaderFailure::Case kind) {
    switch (kind) {
    case XLSReaderFailure::Case::encrypted:
        return failure(WorkbookIssueCode::encryptedWorkbook, true, "The legacy XLS workbook is encrypted.");
    case XLSReaderFailure::Case::corrupt:
        return failure(WorkbookIssueCode::corruptWorkbook, true, "The legacy XLS workbook is corrupt.");
    case XLSReaderFailure::Case::unsupportedFeature: return failure(WorkbookIssueCode::unsupportedFormat, false, kUnavailableMessage);
    case XLSReaderFailure::Case::decoderUnavailable: return blocked(XLSImportBlockReason::decoderUnavailable);
    // Leaves the switch for the shared return below, which also covers a value outside the enum.
    case XLSReaderFailure::Case::readFailed: break;
    }
    return failure(WorkbookIssueCode::readFailed, true, "The legacy XLS workbook could not be read.");
}

// Takes the workbook by value so that names and cell values can be moved out instead of copied.
// Row and column numbers pass unchanged, so gaps in the sheet stay gaps.
XLSXDecodedWorkbook converted(XLSDecodedWorkbook workbook) {
    XLSXDecodedWorkbook out;
    out.sheets.reserve(workbook.sheets.size());
    for (XLSDecodedSheet& sheet : workbook.sheets) {
        XLSXDecodedSheet outSheet{std::move(sheet.name), {}};
        outSheet.rows.reserve(sheet.rows.size());
        for (XLSDecodedRow& row : sheet.rows) {
            XLSXDecodedRow outRow{row.row, {}, row.hasRowError};
            outRow.cells.reserve(row.cells.size());
            for (XLSDecodedCell& cell : row.cells) outRow.cells.push_back(XLSXDecodedCell{cell.column, std::move(cell.value), std::nullopt});
            outSheet.rows.push_back(std::move(outRow));
        }
        out.sheets.push_back(std::move(outSheet));
    }
    return out;
}

XLSImportStatus statusOf(WorkbookImportStatus status) {
    switch (status) {
    case WorkbookImportStatus::success: return XLSImportStatus::success;
    case WorkbookImportStatus::partial: return XLSImportStatus::partial;
    // Falls to the return below, so an unknown status also counts as failure.
    case WorkbookImportStatus::failure: break;
    }
    return XLSImportStatus::failure;
}

} // namespace

XLSWorkbookAdapter::XLSWorkbookAdapter(std::unique_ptr<XLSWorkbookReaderOpening> readerOpening)
    : m_readerOpening(std::move(readerOpening)) {}

XLSImportResult XLSWorkbookAdapter::importWorkbook(const WorkbookImportSpec& spec) const {
    if (spec.format != WorkbookFormat::xls) return failure(WorkbookIssueCode::unsupportedFormat, false, kUnavailableMessage);
    if (!m_readerOpening) return blocked(XLSImportBlockReason::decoderUnavailable);
    // Eligibility is settled before openReader is called, so a refused decoder never gets to open
    // the workbook.
    std::optional<XLSImportBlockReason> ineligible;
    try {
        ineligible = m_readerOpening->decoderDescriptor().releaseEligibilityFailure();
    } catch (...) {
        // A decoder that cannot describe itself cannot be vetted.
        ineligible = XLSImportBlockReason::decoderUnavailable;
    }
    if (ineligible) return blocked(*ineligible);
    return readAndNormalize(*m_readerOpening, spec);
}

XLSImportResult XLSWorkbookAdapter::readAndNormalize(XLSWorkbookReaderOpening& opening, const WorkbookImportSpec& spec) const {
    XLSDecodedWorkbook workbook;
    try {
        std::unique_ptr<XLSWorkbookReading> reader = opening.openReader();
        // A null reader is reported as a failed read instead of being dereferenced.
        if (!reader) return resultForFailure(XLSReaderFailure::Case::readFailed);
        workbook = reader->readWorkbook();
    } catch (const XLSReaderFailure& failure) {
        return resultForFailure(failure.kind);
    } catch (...) {
        return resultForFailure(XLSReaderFailure::Case::readFailed);
    }

    // Only the format differs in this copy; the caller's other settings reach the .xlsx adapter as
    // they are.
    WorkbookImportSpec xlsxSpec = spec;
    xlsxSpec.format = WorkbookFormat::xlsx;
    XLSXWorkbookAdapter adapter(std::make_unique<StaticXLSXReaderOpening>(converted(std::move(workbook))));
    WorkbookImportResult result = adapter.importWorkbook(xlsxSpec);
    return XLSImportResult{statusOf(result.status), std::move(result.selectedSheets), std::move(result.rows),
                           std::move(result.issues), std::nullopt};
}

} // namespace LQBatchRename::Infrastructure
