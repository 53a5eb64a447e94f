#pragma once

// Small builders for document tests: extraction requests from plain strings, archive entries in
// written order, and Debian's python3 (with openpyxl and python-docx) as an outside reader.

#include "Packages/Support/StoredZIPArchiveV1.h"
#include "Infrastructure/Documents/Contracts/DocumentWriteRequest.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace LQBatchRename::Testing {

using Infrastructure::DocumentWriteRequest;
using Infrastructure::ExtractionOutputFormat;
using Infrastructure::ExtractionSpec;
using Infrastructure::WorkbookCell;
using Infrastructure::WorkbookCellValue;
using Infrastructure::WorkbookRow;

// An extraction as the bridge builds it: row k numbered k + 2, one text cell per field.
inline DocumentWriteRequest extractionRequest(ExtractionOutputFormat format, const std::vector<std::string>& fields,
                                              const std::vector<std::vector<std::string>>& values,
                                              const std::string& sheet = "Sheet1", std::string outputName = {}) {
    ExtractionSpec spec;
    spec.fields = fields;
    spec.format = format;
    spec.outputName = outputName.empty() ? "names." + std::string(BatchRenameCore::rawValue(format)) : outputName;
    spec.targetGrantID = "grant";
    std::vector<WorkbookRow> rows;
    rows.reserve(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        spec.ordering.push_back("item-" + std::to_string(k));
        WorkbookRow row{sheet, static_cast<std::int64_t>(k + 2), {}};
        for (std::size_t c = 0; c < fields.size() && c < values[k].size(); ++c) {
            row.cells.push_back(WorkbookCell{{sheet, row.sourceRow, static_cast<std::int64_t>(c + 1)}, fields[c],
                                             WorkbookCellValue::text(values[k][c])});
        }
        rows.push_back(std::move(row));
    }
    return DocumentWriteRequest::extraction(std::move(spec), std::move(rows));
}

inline std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The entry names of an archive in the order of its central directory.
inline std::vector<std::string> entryOrder(const std::vector<std::uint8_t>& archive) {
    const auto get16 = [&](std::size_t at) { return static_cast<std::size_t>(archive[at] | (archive[at + 1] << 8)); };
    const auto get32 = [&](std::size_t at) {
        return static_cast<std::size_t>(archive[at]) | (static_cast<std::size_t>(archive[at + 1]) << 8) |
               (static_cast<std::size_t>(archive[at + 2]) << 16) | (static_cast<std::size_t>(archive[at + 3]) << 24);
    };
    const std::size_t end = archive.size() - 22;
    std::size_t at = get32(end + 16);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < get16(end + 10); ++i) {
        const std::size_t length = get16(at + 28);
        names.emplace_back(archive.begin() + static_cast<std::ptrdiff_t>(at + 46),
                           archive.begin() + static_cast<std::ptrdiff_t>(at + 46 + length));
        at += 46 + length + get16(at + 30) + get16(at + 32);
    }
    return names;
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct PythonRun {
    int exitCode = -1;
    std::string output; // stdout and stderr
};

// Runs the Python file `scriptPath` with Debian's python3 and the given arguments (quoted for
// the shell); answers its exit code and output.
inline PythonRun runPythonFile(const std::string& scriptPath, const std::vector<std::string>& arguments = {}) {
    std::string command = std::string(LQ_SYSTEM_PYTHON) + " '" + scriptPath + "'";
    for (const auto& argument : arguments) command += " '" + argument + "'";
    command += " 2>&1";
    PythonRun run;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        std::size_t n = 0;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
        const int status = ::pclose(pipe);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

// Runs the Python source `script` the same way.
inline PythonRun runPython(const std::string& script, const std::vector<std::string>& arguments = {}) {
    char scriptPath[] = "/tmp/lq-doc-oracle-XXXXXX";
    const int fd = ::mkstemp(scriptPath);
    if (fd < 0) return {};
    ::close(fd);
    {
        std::ofstream out(scriptPath, std::ios::trunc);
        out << script;
    }
    PythonRun run = runPythonFile(scriptPath, arguments);
    ::unlink(scriptPath);
    return run;
}

} // namespace LQBatchRename::Testing
