// Documents we write, opened by readers we did not write: Python's zipfile (testzip), openpyxl
// and python-docx. The text they read back must be the text we wrote, except where XML itself
// changes it: every carriage return (alone or before a line feed) reads back as a line feed,
// and characters XML does not allow are dropped when writing.

#include "App/Documents/DOCXDocumentEncoderV1.h"
#include "App/Documents/XLSXDocumentEncoderV1.h"
#include "OOXMLTestSupport.h"
#include "Packages/Support/CanonicalJSON.h"
#include "support/RequiredEnvironment.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace LQBatchRename;
using namespace LQBatchRename::Testing;
using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

namespace {

// The reader script lives beside this file, under the tests' source folder.
const std::string kReader = std::string(LQ_TEST_FIXTURES) + "/../App/Documents/fixtures/ooxml_reader.py";

// What a reader gives back for a text we wrote: the text itself, carriage returns included (the
// workbook's cells escape them, the document writes a character reference), but for the
// characters XML cannot hold, which are dropped while writing.
std::string asReadBack(const std::string& written) {
    std::string out;
    for (const char character : written) {
        const auto c = static_cast<unsigned char>(character);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        out += character;
    }
    return out;
}

class OutsideReaders : public ::testing::Test {
protected:
    void SetUp() override {
        LQ_REQUIRE_SYSTEM_PYTHON("openpyxl");
        LQ_REQUIRE_SYSTEM_PYTHON("docx");
    }

    // Writes the document and the expected reading, runs the reader, answers its output; the
    // test fails when the reader disagrees.
    void expectReadBack(const std::string& kind, const EncodedDocumentV1& document, const JSONValue& expected) {
        const std::string documentPath = m_folder + "/document." + kind;
        const std::string expectedPath = m_folder + "/expected.json";
        writeBytes(documentPath, document.bytes);
        const std::string json = BatchRenameCore::encodeCanonicalJSON(expected);
        writeBytes(expectedPath, std::vector<std::uint8_t>(json.begin(), json.end()));
        const PythonRun run = runPythonFile(kReader, {kind, documentPath, expectedPath});
        EXPECT_EQ(run.exitCode, 0) << run.output;
    }

    TestSupport::TemporaryFolder m_temporary;
    std::string m_folder = m_temporary.path();
};

const std::vector<std::string> kFields{"name", "path"};

// Names a user can have: CJK, markup characters, quotes, spaces at both ends, tabs, every kind
// of line break, a control character, emoji, a 255-byte name and a very long path.
std::vector<std::vector<std::string>> awkwardNames() {
    std::string longName;
    while (longName.size() + 3 <= 255) longName += "长";
    return {
        {"报告.txt", "/home/用户/文档/报告.txt"},
        {"a<b & c>\"d\".txt", "/x/'quoted'/&amp;"},
        {"  spaced  ", "\ttabbed\t"},
        {"crlf\r\nname", "lone\rcr"},
        {"line\nfeed", "bell\x07gone"},
        {"_x0041_ looks escaped", "_x005F_ too _x00"},
        {"😀 emoji", ""},
        {longName, "/" + std::string(4000, 'p') + "/" + longName},
    };
}

} // namespace

TEST_F(OutsideReaders, OpenpyxlReadsTheSpreadsheet) {
    const auto rows = awkwardNames();
    const EncodedDocumentV1 document =
        OOXMLSpreadsheetDocumentEncoderV1().encode(extractionRequest(ExtractionOutputFormat::xlsx, kFields, rows));
    JSONArray expectedRows{JSONValue(JSONArray{"文件名称", "文件路径"})};
    for (const auto& row : rows) expectedRows.push_back(JSONArray{asReadBack(row[0]), asReadBack(row[1])});
    expectReadBack("xlsx", document, JSONObject{{"sheet", "Sheet1"}, {"rows", expectedRows}});
}

TEST_F(OutsideReaders, OpenpyxlReadsFiftyThousandRows) {
    std::vector<std::vector<std::string>> rows;
    JSONArray expectedRows{JSONValue(JSONArray{"文件名称", "文件路径"})};
    for (int i = 0; i < 50'000; ++i) {
        const std::string name = "文件-" + std::to_string(i) + ".txt";
        rows.push_back({name, "/data/" + name});
        expectedRows.push_back(JSONArray{name, "/data/" + name});
    }
    const EncodedDocumentV1 document =
        OOXMLSpreadsheetDocumentEncoderV1().encode(extractionRequest(ExtractionOutputFormat::xlsx, kFields, rows));
    expectReadBack("xlsx", document, JSONObject{{"sheet", "Sheet1"}, {"rows", expectedRows}});
}

TEST_F(OutsideReaders, OpenpyxlReadsTheSheetNameAndAnEmptyTable) {
    const EncodedDocumentV1 document = OOXMLSpreadsheetDocumentEncoderV1().encode(
        extractionRequest(ExtractionOutputFormat::xlsx, {"name"}, {}, "unused"));
    expectReadBack("xlsx", document, JSONObject{{"sheet", "Sheet1"}, {"rows", JSONArray{JSONValue(JSONArray{"文件名称"})}}});

    const EncodedDocumentV1 named = OOXMLSpreadsheetDocumentEncoderV1().encode(
        extractionRequest(ExtractionOutputFormat::xlsx, {"name"}, {{"a"}}, "名单 & \"引号\""));
    expectReadBack("xlsx", named,
                   JSONObject{{"sheet", "名单 & \"引号\""}, {"rows", JSONArray{JSONValue(JSONArray{"文件名称"}), JSONValue(JSONArray{"a"})}}});
}

TEST_F(OutsideReaders, PythonDocxReadsTheDocument) {
    const auto rows = awkwardNames();
    const EncodedDocumentV1 document =
        OOXMLWordDocumentEncoderV1().encode(extractionRequest(ExtractionOutputFormat::docx, kFields, rows));
    JSONArray paragraphs;
    for (const auto& row : rows) paragraphs.push_back(asReadBack(row[0] + "  " + row[1]));
    expectReadBack("docx", document, JSONObject{{"paragraphs", paragraphs}});

    const EncodedDocumentV1 empty = OOXMLWordDocumentEncoderV1().encode(extractionRequest(ExtractionOutputFormat::docx, kFields, {}));
    expectReadBack("docx", empty, JSONObject{{"paragraphs", JSONArray{}}});
}
