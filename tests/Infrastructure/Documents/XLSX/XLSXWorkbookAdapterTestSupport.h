#pragma once

// Builders for decoded workbooks, a scripted reader opener, and workbooks written at test time by
// openpyxl through the system Python, shared by the adapter, importer and legacy .xls tests.

#include "Infrastructure/Documents/Contracts/WorkbookContracts.h"
#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookReading.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename::Infrastructure::Testing {

inline XLSXDecodedValue text(std::string value) { return XLSXDecodedValue::text(std::move(value)); }
inline XLSXDecodedValue number(const std::string& decimal) { return XLSXDecodedValue::number(*XLSXDecimal::parse(decimal)); }
inline XLSXDecodedValue boolean(bool value) { return XLSXDecodedValue::boolean(value); }
inline XLSXDecodedValue date(double secondsSince1970) { return XLSXDecodedValue::date(XLSXInstant{secondsSince1970}); }
inline XLSXDecodedValue formula(std::string value) { return XLSXDecodedValue::formula(std::move(value)); }
inline XLSXDecodedValue invalid(std::string reason = "cell-error") { return XLSXDecodedValue::invalid(std::move(reason)); }
inline XLSXDecodedValue blank() { return XLSXDecodedValue::blank(); }

inline XLSXDecodedCell cell(std::int64_t column, XLSXDecodedValue value, std::optional<std::string> displayText = std::nullopt) {
    return XLSXDecodedCell{column, std::move(value), std::move(displayText)};
}

inline XLSXDecodedRow row(std::int64_t number, std::vector<XLSXDecodedCell> cells, bool hasRowError = false) {
    return XLSXDecodedRow{number, std::move(cells), hasRowError};
}

// A row of texts in columns 1, 2, ...
inline XLSXDecodedRow textRow(std::int64_t number, const std::vector<std::string>& texts) {
    XLSXDecodedRow out{number, {}, false};
    for (std::size_t i = 0; i < texts.size(); ++i) out.cells.push_back(cell(static_cast<std::int64_t>(i) + 1, text(texts[i])));
    return out;
}

inline XLSXDecodedSheet sheet(std::string name, std::vector<XLSXDecodedRow> rows) {
    return XLSXDecodedSheet{std::move(name), std::move(rows)};
}

// Answers a fixed workbook, or throws what it was told to; counts the reads.
class ScriptedReaderOpening final : public XLSXWorkbookReaderOpening {
public:
    struct Calls {
        int opens = 0;
        int reads = 0;
    };

    explicit ScriptedReaderOpening(XLSXDecodedWorkbook workbook, std::shared_ptr<Calls> calls = std::make_shared<Calls>())
        : m_workbook(std::move(workbook)), m_calls(std::move(calls)) {}
    ScriptedReaderOpening(std::function<void()> thrower, std::shared_ptr<Calls> calls = std::make_shared<Calls>())
        : m_thrower(std::move(thrower)), m_calls(std::move(calls)) {}

    std::unique_ptr<XLSXWorkbookReading> openReader() const override {
        ++m_calls->opens;
        return std::make_unique<Reader>(*this);
    }

private:
    struct Reader final : XLSXWorkbookReading {
        explicit Reader(const ScriptedReaderOpening& owner) : owner(owner) {}
        XLSXDecodedWorkbook readWorkbook() const override {
            ++owner.m_calls->reads;
            if (owner.m_thrower) owner.m_thrower();
            return owner.m_workbook;
        }
        const ScriptedReaderOpening& owner;
    };

    XLSXDecodedWorkbook m_workbook;
    std::function<void()> m_thrower;
    std::shared_ptr<Calls> m_calls;
};

// A fresh folder for workbooks written by the test, removed with its contents.
class WorkbookFolder {
public:

    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

    // Runs `body` (Python, with `wb` an openpyxl Workbook whose default sheet is removed and
    // `openpyxl` imported) and saves the workbook as `name`. Answers false when the system Python
    // or openpyxl is missing.
    bool writeWithOpenpyxl(const std::string& name, const std::string& body) const {
        const std::filesystem::path script = m_path / (name + ".py");
        {
            std::ofstream out(script);
            out << "import sys, datetime, openpyxl\n"
                   "wb = openpyxl.Workbook()\n"
                   "wb.remove(wb.active)\n"
                << body << "\nwb.save(sys.argv[1])\n";
        }
        const std::string command = std::string(LQ_SYSTEM_PYTHON) + " '" + script.string() + "' '" + (m_path / name).string() + "'";
        return std::system(command.c_str()) == 0;
    }

private:
    TestSupport::TemporaryFolder m_folder;
    std::filesystem::path m_path = m_folder.path();
};

} // namespace LQBatchRename::Infrastructure::Testing

namespace LQBatchRename::Infrastructure {

// Readable failure output for the contract values.
inline void PrintTo(const WorkbookCellValue& value, std::ostream* out) {
    static constexpr const char* names[] = {"blank", "text", "number", "boolean", "date"};
    *out << names[static_cast<int>(value.kind())] << "(";
    if (value.kind() == WorkbookCellValue::Case::boolean) *out << (value.booleanValue() ? "true" : "false");
    else *out << '"' << value.stringValue() << '"';
    *out << ")";
}
inline void PrintTo(const WorkbookCoordinate& c, std::ostream* out) {
    *out << c.sheet << "!" << c.row << ":" << c.column;
}
inline void PrintTo(const WorkbookIssueCode& code, std::ostream* out) {
    *out << BatchRenameCore::rawValue(code);
}
inline void PrintTo(const WorkbookIssue& issue, std::ostream* out) {
    *out << BatchRenameCore::rawValue(issue.code) << "/" << BatchRenameCore::rawValue(issue.severity) << " at ";
    if (issue.coordinate) PrintTo(*issue.coordinate, out);
    else *out << "-";
    *out << " '" << issue.redactedMessage << "'" << (issue.isRecoverable ? " recoverable" : "");
}

} // namespace LQBatchRename::Infrastructure
