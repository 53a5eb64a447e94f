// Workbook import: the rule-name import of a 10,000-row workbook written by openpyxl (open, read
// the whole workbook, take the names of the first sheet), measured against openpyxl's read-only
// mode reading the same names in the same run; and the peak memory of reading a workbook near
// the reader's decode limits (95 % of the decoded cells a workbook may hold), read in a child
// process.
//
// Needs /usr/bin/python3 with openpyxl; without it the openpyxl-based benchmarks are skipped.

#include "Infrastructure/Documents/XLSX/RuleNameImporter.h"
#include "Infrastructure/Documents/XLSX/XLSXDecodeBudget.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookReading.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace LQBatchRename::Infrastructure;
namespace fs = std::filesystem;

constexpr const char* kPython = "/usr/bin/python3";
// The generator script, the import limit and the expected name count take this value, while the
// Python text in BM_OpenpyxlReadOnlyNames spells out 10000 itself, so the two have to change
// together.
constexpr int kRows = 10'000;

class ScratchFolder {
public:
    ScratchFolder() {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/var/tmp/lq-bench-workbook-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
        m_path = pattern;
    }
    ~ScratchFolder() {
        // The error_code overload keeps the destructor from throwing; a failed removal just leaves
        // the folder behind.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Created on first use and shared by the benchmarks here, so a workbook made for one is still
// there for the next. The folder goes when the static is destroyed at normal process exit.
ScratchFolder& scratch() {
    static ScratchFolder folder;
    return folder;
}

fs::path fixtureScript() { return fs::path(LQ_SOURCE_DIR) / "tests/fixtures/xlsx/openpyxl_workbooks.py"; }

// The 10,000-row workbook, made once by openpyxl; nothing when python3 or openpyxl is missing.
const std::optional<fs::path>& namesWorkbook() {
    // The lambda runs once per process and a failure is remembered as well, so a second benchmark
    // skips at once instead of starting Python again.
    static const std::optional<fs::path> path = []() -> std::optional<fs::path> {
        // The script gets the output folder and the row count as arguments; the single quotes keep
        // paths with spaces in one piece.
        const std::string command = std::string(kPython) + " '" + fixtureScript().string() + "' '" + scratch().path().string() +
                                    "' " + std::to_string(kRows) + " > /dev/null 2>&1";
        // A missing interpreter, a missing openpyxl and a failing script all show up as a non-zero
        // status here.
        if (std::system(command.c_str()) != 0) return std::nullopt;
        return scratch().path() / "names.xlsx";
    }();
    return path;
}

// Mean seconds per import, left by BM_ImportRuleNames for BM_OpenpyxlReadOnlyNames. It stays 0
// when the import was filtered out or skipped, so the import has to be registered and run first
// for the speedup to appear.
double g_oursSecondsPerImport = 0;

void BM_ImportRuleNames(benchmark::State& state) {
    const auto& path = namesWorkbook();
    if (!path) {
        state.SkipWithError("python3 with openpyxl is not available");
        return;
    }
    const FoundationXLSXWorkbookReaderOpening opening(*path);
    const XLSXRuleNameImporter importer;
    // The loop keeps its own clock beside the library's, because the mean has to be handed on to
    // another benchmark.
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Opening the reader is part of each timed round, as the Python script also loads the
        // workbook anew for every read.
        const XLSXDecodedWorkbook workbook = opening.openReader()->readWorkbook();
        const XLSXRuleNameImportResult result = importer.importNames(workbook, 0, kRows);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
        if (result.names.size() != static_cast<std::size_t>(kRows)) state.SkipWithError("wrong number of names");
        benchmark::DoNotOptimize(result);
    }
    // The library may call this function several times while it settles on an iteration count;
    // each call overwrites the mean, so the last one counts. The test avoids dividing by zero when
    // no round ran.
    g_oursSecondsPerImport = runs > 0 ? total / static_cast<double>(runs) : 0;
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ImportRuleNames)->Unit(benchmark::kMillisecond);

// openpyxl's read-only mode taking column A of the same 10,000 rows, timed inside Python (the
// interpreter start-up is not counted); the mean of five reads is this benchmark's time.
void BM_OpenpyxlReadOnlyNames(benchmark::State& state) {
    const auto& path = namesWorkbook();
    if (!path) {
        state.SkipWithError("python3 with openpyxl is not available");
        return;
    }
    const fs::path script = scratch().path() / "read_only.py";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before Python is started.
    std::ofstream(script) << R"(import sys, time, openpyxl
path, reps = sys.argv[1], int(sys.argv[2])
times = []
for _ in range(reps):
    t = time.perf_counter()
    wb = openpyxl.load_workbook(path, read_only=True)
    ws = wb.worksheets[0]
    names = [row[0] for row in ws.iter_rows(min_row=1, max_row=10000, max_col=1, values_only=True)]
    wb.close()
    times.append(time.perf_counter() - t)
    assert len(names) == 10000, len(names)
print(sum(times) / len(times))
)";
    for (auto _ : state) {
        // The 5 is the number of reads; the script prints nothing but their mean, which is what
        // the fscanf below expects.
        const std::string command = std::string(kPython) + " '" + script.string() + "' '" + path->string() + "' 5";
        FILE* pipe = ::popen(command.c_str(), "r");
        double seconds = 0;
        // A script that dies on its import or its assert prints no number, so the failed scan
        // catches that as well as a pipe that did not open. The pipe still has to be closed on
        // this path.
        if (!pipe || std::fscanf(pipe, "%lf", &seconds) != 1) {
            if (pipe) ::pclose(pipe);
            state.SkipWithError("openpyxl run failed");
            return;
        }
        ::pclose(pipe);
        state.SetIterationTime(seconds);
        // Above 1 means the import here is faster: 0.6 s for openpyxl against 0.1 s gives 6.
        if (g_oursSecondsPerImport > 0) state.counters["speedup_ours_vs_openpyxl"] = seconds / g_oursSecondsPerImport;
    }
}
// One iteration is enough because the single Python run already averages five reads.
BENCHMARK(BM_OpenpyxlReadOnlyNames)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- A workbook near the limits ---------------------------------------------------------------

void put16(std::string& out, std::uint32_t v) {
    // ZIP fields are little-endian, so the low byte goes first: 0x0102 becomes 02 01. Higher bits
    // are dropped, so lengths and counts written this way must stay below 65,536.
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
    // Low half first, which keeps the whole value little-endian: 0x04034b50 comes out as 50 4b 03
    // 04, the bytes "PK" and 3, 4.
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::string deflateRaw(const std::string& data) {
    z_stream stream{};
    // Negative window bits make zlib emit a bare deflate stream without its own header and
    // checksum, which is the form a ZIP entry holds. Level 1 favours speed, as the inputs run to
    // hundreds of megabytes.
    deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The bound is asked for after deflateInit2 so that it fits these settings; with that much
    // room a single Z_FINISH call can complete the stream.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    // zlib counts available input in a uInt, so a part has to be smaller than 4 GiB; the largest
    // built here stays below 256 MiB.
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the buffer from the worst-case bound down to the bytes really produced.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A plain deflated ZIP of the given parts.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& parts) {
    // Local entries go straight to the output while their directory records collect in a second
    // buffer, because the directory must follow the last entry.
    std::string out, central;
    for (const auto& [name, data] : parts) {
        const std::string packed = deflateRaw(data);
        // The checksum covers the unpacked data, not the deflated bytes.
        const auto crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
        // Taken before the local header is written, because the directory record has to point at
        // the start of that header; the first part gets 0.
        const auto offset = static_cast<std::uint32_t>(out.size());
        put32(out, 0x04034b50); put16(out, 20); put16(out, 0); put16(out, 8); put32(out, 0); put32(out, crc);
        // Both sizes are known by now, so they go into the header itself and the flags can stay 0.
        // They are 32-bit fields, so parts and the whole archive have to stay below 4 GiB.
        put32(out, static_cast<std::uint32_t>(packed.size())); put32(out, static_cast<std::uint32_t>(data.size()));
        put16(out, static_cast<std::uint32_t>(name.size())); put16(out, 0);
        out += name;
        out += packed;
        // The directory record repeats the method, checksum, sizes and name of the local header; a
        // change to one has to be made in the other.
        put32(central, 0x02014b50); put16(central, 20); put16(central, 20); put16(central, 0); put16(central, 8); put32(central, 0);
        put32(central, crc); put32(central, static_cast<std::uint32_t>(packed.size())); put32(central, static_cast<std::uint32_t>(data.size()));
        put16(central, static_cast<std::uint32_t>(name.size())); put16(central, 0); put16(central, 0); put16(central, 0); put16(central, 0);
        put32(central, 0); put32(central, offset);
        central += name;
    }
    // Must be read before the directory is appended, since the end record stores where the
    // directory begins.
    const auto centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50); put16(out, 0); put16(out, 0);
    // The count is written twice, once for this disk and once for the whole archive, which are the
    // same in a one-disk file.
    put16(out, static_cast<std::uint32_t>(parts.size())); put16(out, static_cast<std::uint32_t>(parts.size()));
    put32(out, static_cast<std::uint32_t>(central.size())); put32(out, centralOffset); put16(out, 0);
    return out;
}

// One worksheet part of rows of a shared-string name and a number, as many as fill 95 % of the
// decoded cells a workbook may hold (and never more than a 250 MiB part).
fs::path nearLimitWorkbook(std::int64_t& rows) {
    const fs::path path = scratch().path() / "near-limits.xlsx";
    // Keeps the row count of the file already built, because a later call returns early and could
    // not tell it from the path.
    static std::int64_t s_rows = 0;
    if (fs::exists(path)) {
        rows = s_rows;
        return path;
    }
    constexpr std::size_t kPartBudget = 250u << 20;
    // Each row holds two cells, hence the final division: a limit of 1,000,000 cells would give
    // 950,000 cells in 475,000 rows.
    constexpr std::int64_t kRowsWanted = XLSXDecodeLimits::maximumCellCount * 95 / 100 / 2;
    constexpr int kStrings = 100'000;
    std::string shared = "<sst>";
    for (int i = 0; i < kStrings; ++i) shared += "<si><t>name-" + std::to_string(i) + ".txt</t></si>";
    shared += "</sst>";
    std::string sheet = "<worksheet><sheetData>";
    // The spare 4096 bytes hold the closing tags, so the large string is never reallocated while
    // it grows.
    sheet.reserve(kPartBudget + 4096);
    std::int64_t n = 0;
    // Stops at whichever comes first, the wanted rows or the size. A row with a seven-digit number
    // takes at most 95 bytes and the closing tags 24, so the margin of 200 keeps the part within
    // its budget.
    while (n < kRowsWanted && sheet.size() < kPartBudget - 200) {
        ++n;
        const std::string r = std::to_string(n);
        // Column A holds an index into the shared strings, which wraps around: row 1 uses entry 1,
        // row 100,000 uses entry 0 and row 100,001 uses entry 1 again. Column B holds the row
        // number itself.
        sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"s\"><v>" + std::to_string(n % kStrings) + "</v></c><c r=\"B" + r +
                 "\"><v>" + r + "</v></c></row>";
    }
    sheet += "</sheetData></worksheet>";
    const std::string bytes = zipOf({
        {"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="Big" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="x/sharedStrings" Target="sharedStrings.xml"/></Relationships>)"},
        {"xl/sharedStrings.xml", shared},
        {"xl/worksheets/sheet1.xml", sheet},
    });
    std::ofstream(path, std::ios::binary) << bytes;
    s_rows = rows = n;
    return path;
}

// Reads the near-limit workbook in a child process and reports the child's peak resident memory.
void BM_ReadWorkbookNearLimits(benchmark::State& state) {
    std::int64_t rows = 0;
    // Built before the loop, so its cost is not timed, and its big strings are freed on return,
    // before the fork copies this process.
    const fs::path path = nearLimitWorkbook(rows);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Peak memory is a high-water mark of a whole process, so a separate one keeps earlier
        // benchmarks' peaks out of the figure. What this process still holds at the fork is part
        // of the child's starting size.
        const pid_t child = ::fork();
        // The child must leave through _exit on every path: a normal exit would destroy the shared
        // scratch folder the parent still needs, and returning would run the remaining benchmarks
        // twice. Status 0 means the row and name counts were right, 2 that one was wrong, 3 that
        // something was thrown.
        if (child == 0) {
            try {
                const auto workbook = FoundationXLSXWorkbookReaderOpening(path).openReader()->readWorkbook();
                const auto names = XLSXRuleNameImporter().importNames(workbook, 0, kRows);
                ::_exit(workbook.sheets.at(0).rows.size() == static_cast<std::size_t>(rows) && names.names.size() == kRows ? 0 : 2);
            } catch (...) {
                ::_exit(3);
            }
        }
        int status = 0;
        // wait4 fills this with the usage of that one child, whereas the total for all children
        // would mix in the earlier ones.
        struct rusage usage {};
        ::wait4(child, &status, 0, &usage);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // A child killed by a signal, for instance when memory runs out, has no exit status, so
        // that is tested first.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the child could not read the workbook");
            return;
        }
        // Linux gives ru_maxrss in KiB, so 524,288 becomes 512 MiB.
        state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
        state.counters["file_MiB"] = static_cast<double>(fs::file_size(path)) / (1 << 20);
        state.counters["rows"] = static_cast<double>(rows);
    }
}
BENCHMARK(BM_ReadWorkbookNearLimits)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// ---- Hostile workbooks: import time per input byte for the worst shapes --------------------------

// A part of `count` copies of `piece` between `head` and `tail`.
std::string partOf(const std::string& head, const std::string& piece, std::int64_t count, const std::string& tail) {
    std::string out = head;
    // Reserving the full length up front matters because the shapes append up to some 67 million
    // pieces. The count must not be negative, as it is converted to an unsigned size here.
    out.reserve(head.size() + piece.size() * static_cast<std::size_t>(count) + tail.size());
    for (std::int64_t i = 0; i < count; ++i) out += piece;
    return out + tail;
}

constexpr std::int64_t kPartBytes = std::int64_t{256} << 20;
const std::string kWorkbookPart = R"(<workbook xmlns:r="r"><sheets><sheet name="S" r:id="rId1"/></sheets></workbook>)";
const std::string kOneSheet = R"(<Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/>)";
// The smallest sheet with a name in it, for the shapes whose weight lies in another part.
const std::string kSmallSheet = R"(<worksheet><sheetData><row r="1"><c t="inlineStr"><is><t>a</t></is></c></row></sheetData></worksheet>)";

// The rId1 that kWorkbookPart refers to is always included; additional relationships need ids of
// their own, which is why styles use rId2 and shared strings rId3.
std::string relationshipsWith(const std::string& more) { return "<Relationships>" + kOneSheet + more + "</Relationships>"; }

// The hostile shapes, each a small file that inflates to far more.
std::string hostileWorkbook(int shape, std::string& name) {
    const std::string styles = R"(<Relationship Id="rId2" Type="x/styles" Target="styles.xml"/>)";
    const std::string strings = R"(<Relationship Id="rId3" Type="x/sharedStrings" Target="sharedStrings.xml"/>)";
    // The shape number is the benchmark's argument, and 8 lands in the default branch. A new shape
    // needs its own case and a wider DenseRange below.
    switch (shape) {
    case 0:
        name = "16 MiB format code";
        return zipOf({{"xl/workbook.xml", kWorkbookPart},
                      {"xl/_rels/workbook.xml.rels", relationshipsWith(styles)},
                      {"xl/styles.xml", R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode=")" + std::string(16u << 20, '0') +
                                            R"("/></numFmts></styleSheet>)"},
                      {"xl/worksheets/sheet1.xml", kSmallSheet}});
    case 1:
        // The comment stands before the root element, so a parser has to get through all of it
        // before it meets the first tag.
        name = "64 MiB comment in workbook.xml";
        return zipOf({{"xl/workbook.xml", "<!--" + std::string(64u << 20, 'c') + "-->" + kWorkbookPart},
                      {"xl/_rels/workbook.xml.rels", relationshipsWith("")},
                      {"xl/worksheets/sheet1.xml", kSmallSheet}});
    // The 64 bytes taken off make room for the 46 bytes of surrounding tags, which leaves the part
    // 18 bytes short of 256 MiB.
    case 2:
        name = "256 MiB of line breaks in a worksheet";
        return zipOf({{"xl/workbook.xml", kWorkbookPart},
                      {"xl/_rels/workbook.xml.rels", relationshipsWith("")},
                      {"xl/worksheets/sheet1.xml", partOf("<worksheet><sheetData>", "\n", kPartBytes - 64, "</sheetData></worksheet>")}});
    // Each piece is 4 bytes, so 16 fewer copies again free 64 bytes for the surrounding tags.
    case 3:
        name = "256 MiB of empty unknown elements";
        return zipOf({{"xl/workbook.xml", kWorkbookPart},
                      {"xl/_rels/workbook.xml.rels", relationshipsWith("")},
                      {"xl/worksheets/sheet1.xml", partOf("<worksheet><sheetData>", "<x/>", kPartBytes / 4 - 16, "</sheetData></worksheet>")}});
    // At 5 bytes a piece this comes to 53,687,075 elements, far more objects than their size in
    // the file suggests.
    case 4:
        name = "256 MiB of <xf/>";
        return zipOf({{"xl/workbook.xml", kWorkbookPart},
                      {"xl/_rels/workbook.xml.rels", relationshipsWith(styles)},
                      {"xl/styles.xml", partOf("<styleSheet><cellXfs>", "<xf/>", kPartBytes / 5 - 16, "</cellXfs></styleSheet>")},
                      {"xl/worksheets/sheet1.xml", kSmallSheet}});
    case 5:
        name = "256 MiB of <si/>";
        return zipOf({{"xl/workbook.xml", kWorkbookPart},
                      {"xl/_rels/workbook.xml.rels", relationshipsWith(strings)},
                      {"xl/sharedStrings.xml", partOf("<sst>", "<si/>", kPartBytes / 5 - 16, "</sst>")},
                      {"xl/worksheets/sheet1.xml", kSmallSheet}});
    case 6:
        name = "256 MiB of <row/>";
        return zipOf({{"xl/workbook.xml", kWorkbookPart},
                      {"xl/_rels/workbook.xml.rels", relationshipsWith("")},
                      {"xl/worksheets/sheet1.xml", partOf("<worksheet><sheetData>", "<row/>", kPartBytes / 6 - 16, "</sheetData></worksheet>")}});
    // The weight here is the number of cells and not the size: 4,000,001 pieces of 4 bytes are
    // only about 16 MB, all in a single row.
    case 7:
        name = "4,000,000 empty cells";
        return zipOf({{"xl/workbook.xml", kWorkbookPart},
                      {"xl/_rels/workbook.xml.rels", relationshipsWith("")},
                      {"xl/worksheets/sheet1.xml", partOf("<worksheet><sheetData><row>", "<c/>", 4'000'001, "</row></sheetData></worksheet>")}});
    // All three relationships name the same target, so one stored part can be asked for in three
    // roles and its inflated size can count more than once.
    default:
        name = "one 256 MiB part as worksheet, shared strings and styles";
        return zipOf({{"xl/workbook.xml", kWorkbookPart},
                      {"xl/_rels/workbook.xml.rels",
                       relationshipsWith(R"(<Relationship Id="rId2" Type="x/styles" Target="worksheets/sheet1.xml"/>)"
                                         R"(<Relationship Id="rId3" Type="x/sharedStrings" Target="worksheets/sheet1.xml"/>)")},
                      {"xl/worksheets/sheet1.xml", partOf("<worksheet><sheetData>", "<x/>", kPartBytes / 4 - 16, "</sheetData></worksheet>")}});
    }
}

// Reads each shape (decode, then the name import of the first sheet where it decodes) and reports
// the time per byte of the file and per byte the file inflates to, with how the read ended.
void BM_HostileWorkbook(benchmark::State& state) {
    std::string name;
    const std::string bytes = hostileWorkbook(static_cast<int>(state.range(0)), name);
    std::string ending;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        try {
            // Decoding from memory keeps file access out of the measured time.
            const auto workbook = FoundationXLSXWorkbookReader::decode(bytes);
            (void)XLSXRuleNameImporter().importNames(workbook, 0, kRows);
            ending = "read";
        } catch (const std::exception& error) {
            // A refusal is a valid outcome and not a failed benchmark: the time up to the throw is
            // reported and the message becomes part of the label.
            ending = error.what();
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
    }
    state.SetLabel(name + ": " + ending);
    state.counters["file_KB"] = static_cast<double>(bytes.size()) / 1000.0;
    // Half a second for a file of 250,000 bytes gives 2 microseconds per byte.
    state.counters["us_per_file_byte"] = seconds * 1e6 / static_cast<double>(bytes.size());
}
BENCHMARK(BM_HostileWorkbook)->DenseRange(0, 8)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// How long a read takes to end once it is asked to stop: a 256 MiB part of line breaks, stopped
// 200 ms into its read.
void BM_StopDuringHostileRead(benchmark::State& state) {
    std::string name;
    const std::string bytes = hostileWorkbook(static_cast<int>(state.range(0)), name);
    for (auto _ : state) {
        // Made anew for each round, because a stop request cannot be taken back.
        std::stop_source stop;
        // Written by the stopper thread and read only after the join, which orders the two
        // accesses.
        std::chrono::steady_clock::time_point asked;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            asked = std::chrono::steady_clock::now();
            stop.request_stop();
        });
        // The budget carries the stop token into the decoder, which is how the request reaches a
        // read already under way.
        XLSXDecodeBudget budget({}, stop.get_token());
        try {
            (void)FoundationXLSXWorkbookReader::decode(bytes, budget);
        } catch (const std::exception&) {
        }
        // Taken before the join, so that waiting for the stopper thread is not counted as part of
        // the reaction.
        const auto ended = std::chrono::steady_clock::now();
        stopper.join();
        state.SetIterationTime(std::chrono::duration<double>(ended - asked).count());
        state.SetLabel(name);
    }
}
// Only shapes whose read lasts beyond the 200 ms belong here, because a read that ends sooner
// would put its end before the request and give a negative time.
BENCHMARK(BM_StopDuringHostileRead)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
