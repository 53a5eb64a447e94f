// Writing one extraction document of 50,000 names (a name and a path per record) through the
// assembled write-and-reopen pipeline and the real output store: encode, persist (temporary
// file, fsync, exclusive rename, folder fsync), read back, compare digests and validate. Each
// iteration writes a new file in a scratch folder under /var/tmp (a disk); removing it is not
// timed.
//
// For comparison, in the same run:
// - BM_DurableWriteFloor: the bare system calls that write the same .xlsx bytes durably and
//   read them back (no encoding, no validation): the floor the pipeline cannot go below.
// - BM_OpenpyxlWriteOnlyXlsx: Debian's python3-openpyxl writing the same 50,000 names in
//   write-only mode, timed inside Python (interpreter start-up and import excluded).

#include "BenchSupport.h"

#include "App/Documents/DocumentPipelineV1.h"
#include "App/Documents/OOXMLDocumentReopenerV1.h"
#include "App/Documents/ProductDocumentOutputStoreV1.h"
#include "App/Documents/XLSXDocumentEncoderV1.h"
#include "Infrastructure/Documents/Contracts/DocumentWriteRequest.h"
#include "Packages/Support/FileSystemCalling.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace LQBatchRename;
using LQBench::ScratchFolder;
using Infrastructure::DocumentWriteRequest;
using Infrastructure::ExtractionOutputFormat;
using Infrastructure::ExtractionSpec;
using Infrastructure::WorkbookCell;
using Infrastructure::WorkbookCellValue;
using Infrastructure::WorkbookRow;

// Each benchmark writes this many names per iteration and passes the same number to
// SetItemsProcessed, so their items-per-second figures count names and can be compared directly.
constexpr int kNames = 50'000;
constexpr const char* kPython = "/usr/bin/python3";
constexpr std::string_view kScratchPrefix = "lq-bench-doc";

// Adding 100,000 keeps the number at six digits over the whole range (100000 to 149999 for 50,000
// names), so every name, and therefore every path, has the same byte length.
std::string nameAt(int i) { return "文件-" + std::to_string(100'000 + i) + ".txt"; }
std::string pathAt(int i) { return "/home/user/资料/项目/" + nameAt(i); }

// Builds the spec and the rows in one pass, so ordering and rows have the same length and the same
// order: entry k of each belongs to record k. The grant says where the document goes; no folder
// path is stored in the request.
DocumentWriteRequest namesRequest(ExtractionOutputFormat format, const std::string& outputName, const std::string& grant) {
    ExtractionSpec spec;
    spec.fields = {"name", "path"};
    spec.format = format;
    spec.outputName = outputName;
    spec.targetGrantID = grant;
    std::vector<WorkbookRow> rows;
    rows.reserve(kNames);
    for (int k = 0; k < kNames; ++k) {
        spec.ordering.push_back("item-" + std::to_string(k));
        WorkbookRow& row = rows.emplace_back();
        row.sheet = "Sheet1";
        // Source rows start at 2, so record 0 is row 2 and record 49,999 is row 50,001. Both cells
        // of the record repeat this number in their coordinates.
        row.sourceRow = k + 2;
        for (std::int64_t column = 1; column <= 2; ++column) {
            WorkbookCell& cell = row.cells.emplace_back();
            cell.coordinate.sheet = "Sheet1";
            cell.coordinate.row = row.sourceRow;
            cell.coordinate.column = column;
            // Column 1 is the name and column 2 the path, the same order as spec.fields.
            cell.field = column == 1 ? "name" : "path";
            cell.value = WorkbookCellValue::text(column == 1 ? nameAt(k) : pathAt(k));
        }
    }
    return DocumentWriteRequest::extraction(std::move(spec), std::move(rows));
}

// Everything before the loop is untimed setup. The request is built once and reused, so an
// iteration measures the pipeline and not the making of 50,000 rows.
void writeThroughPipeline(benchmark::State& state, ExtractionOutputFormat format) {
    ScratchFolder scratch(kScratchPrefix);
    auto store = std::make_shared<ProductDocumentOutputStoreV1>(Infrastructure::LinuxFileSystemCalls::shared());
    const std::string grant = store->registerAuthorizedDirectory(scratch.path());
    // One store object fills all three roles the factory asks for, so the grant registered above
    // is known in each of them.
    const DocumentWriteAndReopenPipelineV1 pipeline = SupportedDocumentOutputPipelineFactoryV1::make(store, store, store);
    const std::string extension(BatchRenameCore::rawValue(format));
    const std::string name = "names." + extension;
    const DocumentWriteRequest request = namesRequest(format, name, grant);

    std::int64_t bytes = 0;
    for (auto _ : state) {
        const auto result = pipeline.writeAndValidate(request, nullptr, nullptr, false);
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        // This overload of file_size throws when the file is absent, so an iteration that left no
        // document under the expected name cannot pass unnoticed.
        bytes = static_cast<std::int64_t>(std::filesystem::file_size(scratch.path() + "/" + name));
        // Every iteration writes the same name and the final rename is exclusive, so the document
        // has to be gone before the next iteration starts.
        std::filesystem::remove(scratch.path() + "/" + name);
        state.ResumeTiming();
    }
    state.counters["document_bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * kNames);
}

void BM_WriteXlsx(benchmark::State& state) { writeThroughPipeline(state, ExtractionOutputFormat::xlsx); }
void BM_WriteDocx(benchmark::State& state) { writeThroughPipeline(state, ExtractionOutputFormat::docx); }
void BM_WriteTxt(benchmark::State& state) { writeThroughPipeline(state, ExtractionOutputFormat::txt); }

// Bare durable write and read-back of the same .xlsx bytes.
void BM_DurableWriteFloor(benchmark::State& state) {
    ScratchFolder scratch(kScratchPrefix);
    // Encoding happens once, outside the timed loop. The request goes only to the encoder and
    // never to a store, so the grant "g" is just a filler.
    const auto bytes = OOXMLSpreadsheetDocumentEncoderV1().encode(namesRequest(ExtractionOutputFormat::xlsx, "n.xlsx", "g")).bytes;
    // This descriptor serves the whole run: the file calls resolve names relative to it, and fsync
    // on it makes the rename durable.
    const int folder = ::open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::uint8_t> back(bytes.size());
    for (auto _ : state) {
        const int fd = ::openat(folder, ".tmp", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // The order matters: the data is synced before the rename gives it its final name, and the
        // folder is synced after, so that name survives a crash only with complete contents. A
        // short write counts as a failure.
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0 ||
            ::close(fd) != 0 || ::renameat2(folder, ".tmp", folder, "n.xlsx", RENAME_NOREPLACE) != 0 || ::fsync(folder) != 0) {
            state.SkipWithError("durable write failed");
            break;
        }
        const int in = ::openat(folder, "n.xlsx", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        std::size_t total = 0;
        // Reads until the buffer is full or the file ends. Once total equals back.size(), the next
        // call asks for zero bytes, returns 0 and ends the loop.
        for (ssize_t n = 0; (n = ::read(in, back.data() + total, back.size() - total)) > 0;) total += static_cast<std::size_t>(n);
        ::close(in);
        benchmark::DoNotOptimize(total);
        // Untimed, but needed: RENAME_NOREPLACE would fail in the next iteration if n.xlsx still
        // existed.
        state.PauseTiming();
        ::unlinkat(folder, "n.xlsx", 0);
        state.ResumeTiming();
    }
    ::close(folder);
    state.SetItemsProcessed(state.iterations() * kNames);
}

void BM_OpenpyxlWriteOnlyXlsx(benchmark::State& state) {
    // The trial import runs only if the interpreter is executable; a non-zero exit status means
    // the module cannot be loaded, and the benchmark is skipped.
    if (::access(kPython, X_OK) != 0 || std::system((std::string(kPython) + " -c 'import openpyxl' 2>/dev/null").c_str()) != 0) {
        state.SkipWithError("python3-openpyxl is not installed");
        return;
    }
    ScratchFolder scratch(kScratchPrefix);
    {
        // The enclosing block closes both streams, and so flushes them, before Python opens the
        // files. The tab between name and path is what the script splits on.
        std::ofstream names(scratch.path() + "/names.tsv");
        for (int i = 0; i < kNames; ++i) names << nameAt(i) << '\t' << pathAt(i) << '\n';
        std::ofstream script(scratch.path() + "/write.py");
        // The rows are read before the clock starts, so the printed seconds cover creating the
        // workbook, appending the header and rows, and saving.
        script << "import sys, time, openpyxl\n"
                  "rows = [line.rstrip('\\n').split('\\t') for line in open(sys.argv[1], encoding='utf-8')]\n"
                  "start = time.perf_counter()\n"
                  "workbook = openpyxl.Workbook(write_only=True)\n"
                  "sheet = workbook.create_sheet('Sheet1')\n"
                  "sheet.append(['文件名称', '文件路径'])\n"
                  "for row in rows:\n"
                  "    sheet.append(row)\n"
                  "workbook.save(sys.argv[2])\n"
                  "print(time.perf_counter() - start)\n";
    }
    const std::string command = std::string(kPython) + " " + scratch.path() + "/write.py " + scratch.path() + "/names.tsv " +
                                scratch.path() + "/out.xlsx";
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        double seconds = -1;
        // pclose waits for Python to exit, so its status is known and out.xlsx is finished before
        // it is removed below.
        if (pipe == nullptr || std::fscanf(pipe, "%lf", &seconds) != 1 || ::pclose(pipe) != 0 || seconds < 0) {
            state.SkipWithError("openpyxl run failed");
            break;
        }
        // The script's own figure becomes the iteration's time: if it prints 1.25, the iteration
        // counts as 1.25 seconds, however long the process took.
        state.SetIterationTime(seconds);
        std::filesystem::remove(scratch.path() + "/out.xlsx");
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}

} // namespace

BENCHMARK(BM_WriteXlsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDocx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteTxt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DurableWriteFloor)->Unit(benchmark::kMillisecond);
// UseManualTime makes the library use the value from SetIterationTime. The count is fixed at three
// because each iteration also pays for an interpreter start that the reported time leaves out.
BENCHMARK(BM_OpenpyxlWriteOnlyXlsx)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
