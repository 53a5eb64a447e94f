// The workbook reader over parts the fuzzer mutates one by one, packed into a valid ZIP before
// each read, so a mutation reaches the XML readers instead of dying at the archive's CRC check.
// Input: one flag byte (bit 0: parts deflated, else stored), then the parts separated by NUL bytes
// in this order: workbook, its relationships, shared strings, styles, first and second worksheet.
// A part left out is a fixed one; XML holds no NUL byte, so a split never cuts a well-formed part.
//
// Beyond "no crash": the read stays within the standard decode limits, every sheet name is at
// most the kept length (and marked when cut), and the names imported from each sheet follow the
// importer's rules.

#include "FuzzSupport.h"
#include "XLSXFuzzLimits.h"
#include "XLSXFuzzStyles.h"
#include "Infrastructure/Documents/XLSX/RuleNameImporter.h"
#include "Infrastructure/Documents/XLSX/XLSXDecodeBudget.h"
#include "Infrastructure/Documents/XLSX/XLSXDecodedWorkbook.h"
#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookParts.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookReading.h"

#include <zlib.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

using namespace LQBatchRename::Infrastructure;

namespace {

void put16(std::string& out, std::size_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::size_t v) {
    put16(out, v & 0xFFFF);
    put16(out, (v >> 16) & 0xFFFF);
}

std::string deflated(std::string_view data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) LQFuzz::fail("deflateInit2");
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) LQFuzz::fail("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A valid ZIP of the parts: true sizes and CRCs, stored or deflated.
std::string packed(const std::vector<std::pair<std::string, std::string_view>>& parts, bool deflate) {
    std::string out;
    std::string central;
    for (const auto& [name, data] : parts) {
        const std::string body = deflate ? deflated(data) : std::string(data);
        const auto crc = crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size());
        const std::size_t offset = out.size();
        const int method = deflate ? 8 : 0;
        put32(out, 0x04034b50); put16(out, 20); put16(out, 0); put16(out, method); put32(out, 0); put32(out, crc);
        put32(out, body.size()); put32(out, data.size()); put16(out, name.size()); put16(out, 0);
        out += name;
        out += body;
        put32(central, 0x02014b50); put16(central, 20); put16(central, 20); put16(central, 0); put16(central, method);
        put32(central, 0); put32(central, crc); put32(central, body.size()); put32(central, data.size());
        put16(central, name.size()); put16(central, 0); put16(central, 0); put16(central, 0); put16(central, 0);
        put32(central, 0); put32(central, offset);
        central += name;
    }
    const std::size_t centralOffset = out.size();
    out += central;
    put32(out, 0x06054b50); put16(out, 0); put16(out, 0); put16(out, parts.size()); put16(out, parts.size());
    put32(out, central.size()); put32(out, centralOffset); put16(out, 0);
    return out;
}

constexpr std::array<std::string_view, 6> kDefaults = {
    R"(<workbook xmlns:r="r"><sheets><sheet name="A" r:id="rId1"/><sheet name="B" r:id="rId2"/></sheets></workbook>)",
    R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="x/worksheet" Target="worksheets/sheet2.xml"/>)"
    R"(<Relationship Id="rId3" Type="x/sharedStrings" Target="sharedStrings.xml"/>)"
    R"(<Relationship Id="rId4" Type="x/styles" Target="styles.xml"/></Relationships>)",
    R"(<sst><si><t>a.txt</t></si><si><r><t>b</t></r><r><t>.txt</t></r></si></sst>)",
    LQFuzz::kXLSXStyles,
    R"(<worksheet><sheetData><row r="1"><c t="s"><v>0</v></c><c s="1"><v>45123.5</v></c></row></sheetData></worksheet>)",
    R"(<worksheet><sheetData><row><c t="inlineStr"><is><t>c.txt</t></is></c></row></sheetData></worksheet>)",
};
constexpr std::array<const char*, 6> kNames = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml",
                                               "xl/styles.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"};

std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool deflate = (data[0] & 1) != 0;
    std::string_view rest = LQFuzz::bytesOf(data + 1, size - 1);
    std::array<std::string_view, 6> parts = kDefaults;
    for (std::size_t i = 0; i < parts.size() && !rest.empty(); ++i) {
        const std::size_t cut = i + 1 < parts.size() ? rest.find('\0') : std::string_view::npos;
        parts[i] = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    std::vector<std::pair<std::string, std::string_view>> entries;
    for (std::size_t i = 0; i < parts.size(); ++i) entries.emplace_back(kNames[i], parts[i]);
    const std::string archive = packed(entries, deflate);

    std::optional<XLSXDecodedWorkbook> workbook;
    XLSXDecodeBudget budget(LQFuzz::xlsxFuzzDecodeLimits());
    LQFuzz::Expecting<XLSXReaderFailure>::run([&] { workbook = FoundationXLSXWorkbookReader::decode(archive, budget); });
    LQFuzz::require(budget.peakDecodedBytes() <= XLSXDecodeLimits::maximumDecodedBytes, "the read held more than its limit");
    LQFuzz::require(budget.parseWork() <= budget.limits().parseWork, "the read worked past its limit");
    if (!workbook) return 0;

    const XLSXRuleNameImporter importer;
    for (std::size_t sheet = 0; sheet < workbook->sheets.size(); ++sheet) {
        const std::string& name = workbook->sheets[sheet].name;
        LQFuzz::require(characters(name) <= WorkbookSheetManifest::maximumSheetNameLength + 1, "a sheet name past its bound");
        const XLSXRuleNameImportResult result =
            importer.importNames(*workbook, static_cast<std::int64_t>(sheet), XLSXRuleNameImporter::maximumRowCount);
        LQFuzz::require(result.sheetName == name, "names were imported under another sheet's name");
        // A list starts at row 1, or at row 2 below the header an extraction writes.
        const std::int64_t firstRow = result.names.empty() ? 1 : result.names.front().sourceRow;
        LQFuzz::require(firstRow == 1 || firstRow == 2, "an imported list starts elsewhere than row 1 or below a header");
        for (std::size_t i = 0; i < result.names.size(); ++i) {
            LQFuzz::require(result.names[i].sourceRow == static_cast<std::int64_t>(i) + firstRow, "an imported list has a gap");
            if (result.names[i].isValid())
                LQFuzz::require(!XLSXRuleNameImporter::validate(result.names[i].value).has_value(), "an invalid name was imported");
        }
    }
    return 0;
}
