/*
 * Checks the spreadsheet and word-processing encoders by opening the ZIP package they return and
 * comparing its parts with XML assembled by hand. Small builders produce the expected markup, and
 * the comparisons are exact, so one changed attribute or space in an encoder needs the same change
 * here. Requests go through encode, partsOf unpacks the bytes, and the tests look parts up by
 * path. Column naming, sheet-name trimming and XML escaping are called directly with tables of
 * cases. Refusals are compared as whole error values, so the kind or format carried in the error
 * counts too.
 */
#include "App/Documents/DOCXDocumentEncoderV1.h"
#include "App/Documents/OOXMLTabularDocumentV1.h"
#include "App/Documents/OOXMLTextV1.h"
#include "App/Documents/XLSXDocumentEncoderV1.h"
#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"
#include "Packages/Support/SHA256.h"
#include "OOXMLTestSupport.h"

#include <gtest/gtest.h>

using namespace LQBatchRename;
using namespace LQBatchRename::Testing;
using Infrastructure::CreationOutputKind;
using Infrastructure::CreationSpec;
using Infrastructure::DocumentAdapterErrorV1;

namespace {

// The line feed after the declaration belongs to the compared text; a part written without it does
// not match.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const std::string kSML = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kWML = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const std::string kRels = "http://schemas.openxmlformats.org/package/2006/relationships";
const std::string kOfficeDocument = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
// WordprocessingML wants the body's section properties after the paragraphs, which is where
// documentPart puts them. The sizes are in twentieths of a point, so a margin of 1440 is one inch.
const std::string kSectionProperties =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
    "w:left=\"1440\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr>";

// Inserts the text as it is, so a caller passes text that is already escaped. An inline string
// keeps the text inside the cell, which is why the package needs no shared-strings part.
std::string cell(const std::string& ref, const std::string& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + text + "</t></is></c>";
}

// An empty argument gives an open and a close sheetData tag, not a self-closing one. The
// comparison is by bytes, so the two forms are not interchangeable here.
std::string worksheet(const std::string& rows) {
    return kDeclaration + "<worksheet xmlns=\"" + kSML + "\"><sheetData>" + rows + "</sheetData></worksheet>";
}

// Expects escaped text, like cell. The space attribute matters because the fields of a record are
// joined by two spaces, which a reader could otherwise trim or collapse.
std::string paragraph(const std::string& text) { return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>"; }

std::string documentPart(const std::string& paragraphs) {
    return kDeclaration + "<w:document xmlns:w=\"" + kWML + "\"><w:body>" + paragraphs + kSectionProperties +
           "</w:body></w:document>";
}

// Tests read the result with at(), which throws for an absent path, so a part that was not written
// fails the test instead of comparing as empty text.
StoredZIPArchiveV1::Entries partsOf(const EncodedDocumentV1& document) { return StoredZIPArchiveV1::decode(document.bytes); }

// Returns the refusal by value so that a test can compare it with ==. Exceptions of another type
// are not caught here and fail the calling test on their own.
DocumentAdapterErrorV1 encodeError(const DocumentPayloadEncodingV1& encoder, const DocumentWriteRequest& request) {
    try {
        encoder.encode(request);
    } catch (const DocumentAdapterErrorV1& error) {
        return error;
    }
    // ADD_FAILURE records the failure and carries on, since the fatal FAIL() cannot be used in a
    // function that returns a value. The error returned below is then just a filler for the return
    // type.
    ADD_FAILURE() << "encode did not throw";
    return DocumentAdapterErrorV1::reopenFailed();
}

// Builds a request for a new document instead of an extraction. The name pattern and the grant are
// fixed fillers; the tests vary the output kind.
DocumentWriteRequest ooxmlEncoderCreation(CreationOutputKind kind) {
    CreationSpec spec;
    spec.outputKind = kind;
    spec.namingPattern = "new";
    spec.targetGrantID = "grant";
    return DocumentWriteRequest::creation(spec);
}

} // namespace

TEST(OOXMLSpreadsheetEncoder, WritesTheFivePartsByteForByte) {
    const OOXMLSpreadsheetDocumentEncoderV1 encoder;
    const auto request = extractionRequest(ExtractionOutputFormat::xlsx, {"name", "path"},
                                           {{"a.txt", "/x/a.txt"}, {"b.txt", "/x/b.txt"}});
    const EncodedDocumentV1 document = encoder.encode(request);

    EXPECT_EQ(document.format, ExtractionOutputFormat::xlsx);
    // The digest covers the whole archive, not a single part. The cast is there because the hash
    // takes a string_view while the document holds unsigned bytes.
    EXPECT_EQ(document.contentDigest,
              BatchRenameCore::sha256Hex(std::string_view(reinterpret_cast<const char*>(document.bytes.data()), document.bytes.size())));
    // Encoding twice guards against anything that varies between runs, such as a clock time in the
    // ZIP headers, entering the archive.
    EXPECT_EQ(encoder.encode(request), document) << "equal requests give identical bytes";
    // Checked on the raw bytes, because looking parts up by path would not notice a changed order.
    EXPECT_EQ(entryOrder(document.bytes),
              (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                        "xl/worksheets/sheet1.xml"}));

    const auto parts = partsOf(document);
    EXPECT_EQ(text(parts.at("[Content_Types].xml")),
              kDeclaration +
                  "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                  "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                  "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                  "<Override PartName=\"/xl/workbook.xml\" "
                  "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                  "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
                  "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>");
    EXPECT_EQ(text(parts.at("_rels/.rels")), kDeclaration + "<Relationships xmlns=\"" + kRels +
                                                 "\"><Relationship Id=\"rId1\" Type=\"" + kOfficeDocument +
                                                 "\" Target=\"xl/workbook.xml\"/></Relationships>");
    EXPECT_EQ(text(parts.at("xl/workbook.xml")),
              kDeclaration + "<workbook xmlns=\"" + kSML +
                  "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                  "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    // The workbook's r:id="rId1" is resolved through this part. The same id in _rels/.rels does
    // not clash, because relationship ids are scoped to their own part. The target is relative to
    // the xl folder, so worksheets/sheet1.xml means xl/worksheets/sheet1.xml.
    EXPECT_EQ(text(parts.at("xl/_rels/workbook.xml.rels")),
              kDeclaration + "<Relationships xmlns=\"" + kRels +
                  "\"><Relationship Id=\"rId1\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                  "Target=\"worksheets/sheet1.xml\"/></Relationships>");
    // The header takes row 1, so record n lands in row n + 1: a.txt is in A2 and b.txt in A3. The
    // keys name and path appear as their Chinese labels, not as the keys themselves.
    EXPECT_EQ(text(parts.at("xl/worksheets/sheet1.xml")),
              worksheet("<row r=\"1\">" + cell("A1", "文件名称") + cell("B1", "文件路径") + "</row>" + "<row r=\"2\">" +
                        cell("A2", "a.txt") + cell("B2", "/x/a.txt") + "</row>" + "<row r=\"3\">" + cell("A3", "b.txt") +
                        cell("B3", "/x/b.txt") + "</row>"));
}

TEST(OOXMLSpreadsheetEncoder, ShapesOfTheTable) {
    const OOXMLSpreadsheetDocumentEncoderV1 encoder;
    // No rows: the sheet is "Sheet1" and only the header is written.
    auto parts = partsOf(encoder.encode(extractionRequest(ExtractionOutputFormat::xlsx, {"name", "size"}, {}, "ignored")));
    // The sheet name passed as "ignored" belongs to the rows, and with no rows there is nothing to
    // take it from, so the default stays.
    EXPECT_NE(text(parts.at("xl/workbook.xml")).find("<sheet name=\"Sheet1\""), std::string::npos);
    // The key size has no label of its own and is written unchanged, next to name, which has one.
    EXPECT_EQ(text(parts.at("xl/worksheets/sheet1.xml")),
              worksheet("<row r=\"1\">" + cell("A1", "文件名称") + cell("B1", "size") + "</row>"));

    // No fields: no header, one empty row per record.
    parts = partsOf(encoder.encode(extractionRequest(ExtractionOutputFormat::xlsx, {}, {{}, {}})));
    // Without a header the records start at row 1 instead of row 2, and a record with no cells
    // still produces its row element.
    EXPECT_EQ(text(parts.at("xl/worksheets/sheet1.xml")), worksheet("<row r=\"1\"></row><row r=\"2\"></row>"));

    // The sheet is named after the first row; other header keys: creation and modification time.
    parts = partsOf(encoder.encode(
        extractionRequest(ExtractionOutputFormat::xlsx, {"creation-time", "modification-time"}, {{"t1", "t2"}}, "名单")));
    EXPECT_NE(text(parts.at("xl/workbook.xml")).find("<sheet name=\"名单\""), std::string::npos);
    // The two cells are searched for as one string, so their order and adjacency are checked along
    // with the labels.
    EXPECT_NE(text(parts.at("xl/worksheets/sheet1.xml")).find(cell("A1", "创建时间") + cell("B1", "修改时间")), std::string::npos);
}

TEST(OOXMLSpreadsheetEncoder, CellValuesByFieldKey) {
    // Cells are found by field key, not by position: the first cell of a key wins, a missing
    // key is empty, and each value kind has its text.
    ExtractionSpec spec;
    // The order of this list sets the column order of the table. The key e has no cell in the row
    // below, which makes it the missing-key case.
    spec.fields = {"a", "b", "c", "d", "e"};
    spec.format = ExtractionOutputFormat::xlsx;
    spec.outputName = "x.xlsx";
    spec.targetGrantID = "g";
    const auto at = [](std::int64_t column) { return Infrastructure::WorkbookCoordinate{"Sheet1", 2, column}; };
    // The cell columns disagree with the field order on purpose: d sits in column 1 and a in
    // column 2. A lookup by position would put "true" under a.
    WorkbookRow row{"Sheet1", 2,
                    {WorkbookCell{at(1), "d", WorkbookCellValue::boolean(true)},
                     WorkbookCell{at(2), "a", WorkbookCellValue::number("1.5")},
                     WorkbookCell{at(3), "a", WorkbookCellValue::text("second a")},
                     WorkbookCell{at(4), "b", WorkbookCellValue::date("2024-05-01T08:30:00Z")},
                     WorkbookCell{at(5), "c", WorkbookCellValue::blank()}}};
    const TabularDocumentV1 table(DocumentWriteRequest::extraction(spec, {row}), ExtractionOutputFormat::xlsx);
    // Traced by key: a takes 1.5 and drops "second a", b keeps its date string unchanged, c is
    // blank and gives an empty string, d gives "true", and e has no cell and gives an empty
    // string. The row therefore still has five values, one per field.
    EXPECT_EQ(table.rows, (std::vector<std::vector<std::string>>{{"1.5", "2024-05-01T08:30:00Z", "", "true", ""}}));
    EXPECT_EQ(table.header, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(OOXMLSpreadsheetEncoder, ColumnNames) {
    // Column names count in base 26 with digits 1 to 26 and no zero, so the edges are where a
    // letter is added. 52 is 1 * 26 + 26, hence AZ; 702 is 26 * 26 + 26, hence ZZ; 703 needs a
    // third letter. Zero and negative columns give an empty name instead of failing.
    const std::vector<std::pair<std::int64_t, std::string>> cases{{1, "A"},   {26, "Z"},   {27, "AA"}, {52, "AZ"},
                                                                  {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"},
                                                                  {0, ""},    {-3, ""}};
    for (const auto& [column, name] : cases) EXPECT_EQ(OOXMLSpreadsheetDocumentEncoderV1::columnName(column), name) << column;
}

TEST(OOXMLSpreadsheetEncoder, SheetNameIsCutToThirtyOneCharactersThenEscaped) {
    // Cuts the attribute value out of the workbook XML. The 6 skips the characters of name=" and
    // the end is found at the quote before sheetId, so this relies on name being written directly
    // before sheetId. A quote left unescaped inside the value would stay visible in the result.
    const auto sheetAttribute = [](const std::string& name) {
        const std::string xml = OOXMLSpreadsheetDocumentEncoderV1::workbookXML(name);
        const auto start = xml.find("name=\"") + 6;
        return xml.substr(start, xml.find("\" sheetId") - start);
    };
    EXPECT_EQ(sheetAttribute(std::string(40, 'x')), std::string(31, 'x'));
    // Characters are user-perceived: "é" as e + combining acute counts once.
    std::string composed;
    for (int i = 0; i < 40; ++i) composed += "e\xCC\x81";
    // One such character is three bytes, so the 40 take 120 bytes and the 31 that remain take 93.
    // Counting bytes or code points would cut earlier and could part the accent from its letter.
    EXPECT_EQ(sheetAttribute(composed), composed.substr(0, 31 * 3));
    // Cut first, then escaped: the result may be longer than 31 characters.
    EXPECT_EQ(sheetAttribute(std::string(30, 'x') + "&<>\"'"), std::string(30, 'x') + "&amp;");
    // An attribute value has both kinds of quote escaped as well, unlike element text, where
    // escapedText leaves quotes alone.
    EXPECT_EQ(sheetAttribute("a\"b'c<d>&"), "a&quot;b&apos;c&lt;d&gt;&amp;");
    // The literal is split after \x01 because a hex escape in C++ takes as many hex digits as
    // follow, and b is one. The last three bytes are U+FFFF.
    EXPECT_EQ(sheetAttribute("a\x01" "b\xEF\xBF\xBF"), "ab") << "characters XML does not allow are dropped";
}

TEST(XMLText, SanitizesAndEscapes) {
    struct Case {
        const char* name;
        std::string input;
        std::string text;
    };
    // The NUL is appended separately because a plain literal would end at it. U+007F stays since
    // XML 1.0 allows it, and U+FFFD stays although its neighbours U+FFFE and U+FFFF go. Broken
    // UTF-8 is replaced, not dropped: C3 before a bracket becomes one U+FFFD and the bracket
    // survives, while the surrogate ED A0 80 gives three, one for each byte.
    const std::vector<Case> cases{
        {"markup", "a<b & c>d", "a&lt;b &amp; c&gt;d"},
        {"quotes stay in text", "say \"hi\" 'x'", "say \"hi\" 'x'"},
        {"tab line feed carriage return stay", "a\tb\nc\rd", "a\tb\nc\rd"},
        {"control characters go", std::string("a\x01\x1F\x7F", 4) + std::string(1, '\0') + "b", "a\x7F" "b"},
        {"noncharacters go", "a\xEF\xBF\xBE\xEF\xBF\xBF" "b\xEF\xBF\xBD", "ab\xEF\xBF\xBD"},
        {"astral and CJK stay", "表😀", "表😀"},
        {"not UTF-8 becomes U+FFFD", "a\xC3(b\xFF", "a\xEF\xBF\xBD(b\xEF\xBF\xBD"},
        {"encoded surrogate is not UTF-8", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(XMLTextV1::escapedText(c.input), c.text) << c.name;
    // sanitized drops the forbidden character but does not escape, so the angle brackets come back
    // as they were.
    EXPECT_EQ(XMLTextV1::sanitized("a<\x02>"), "a<>");
}

// A carriage return written as itself reads back as a line feed: a workbook's cell writes
// "_x000D_" (and escapes text that looks like an escape), a document the character reference.
TEST(XMLText, CellAndDocumentTextKeepCarriageReturns) {
    struct Case {
        const char* name;
        std::string input;
        std::string cell;
        std::string document;
    };
    // An escape shape is an underscore, a lower-case x, four hex digits and a closing underscore.
    // Its first underscore becomes _x005F_, so _x0041_ turns into _x005F_x0041_ and a reader that
    // decodes it gets the original text back instead of the letter A. Two digits, non-hex digits,
    // a missing first underscore or a capital X do not match and stay unchanged. Document text has
    // no such convention and keeps the shapes as they are.
    const std::vector<Case> cases{
        {"carriage return", "a\rb\r\nc", "a_x000D_b_x000D_\nc", "a&#13;b&#13;\nc"},
        {"escape shapes", "_x0041_ _xD83D_ _x005F_", "_x005F_x0041_ _x005F_xD83D_ _x005F_x005F_",
         "_x0041_ _xD83D_ _x005F_"},
        {"not escape shapes", "_x41_ _x00zz_ x0041_ _X0041_", "_x41_ _x00zz_ x0041_ _X0041_", "_x41_ _x00zz_ x0041_ _X0041_"},
        {"markup still escaped", "<_x0041_&>", "&lt;_x005F_x0041_&amp;&gt;", "&lt;_x0041_&amp;&gt;"},
    };
    for (const auto& c : cases) {
        // Both functions append to the string they are given, so every case starts with fresh
        // ones.
        std::string cell;
        XMLTextV1::appendEscapedCellText(cell, c.input);
        EXPECT_EQ(cell, c.cell) << c.name;
        std::string document;
        XMLTextV1::appendEscapedDocumentText(document, c.input);
        EXPECT_EQ(document, c.document) << c.name;
    }
}

TEST(OOXMLWordEncoder, WritesOneParagraphPerRecord) {
    const OOXMLWordDocumentEncoderV1 encoder;
    const auto request = extractionRequest(ExtractionOutputFormat::docx, {"name", "path"},
                                           {{"a.txt", "/x"}, {"b<&>.txt", "/y\x01"}, {"", ""}}, "Sheet9");
    const EncodedDocumentV1 document = encoder.encode(request);
    EXPECT_EQ(document.format, ExtractionOutputFormat::docx);
    EXPECT_EQ(encoder.encode(request), document);
    // Three parts are enough because the document body refers to no relationship ids, so it needs
    // no relationship part of its own.
    EXPECT_EQ(entryOrder(document.bytes), (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/document.xml"}));

    const auto parts = partsOf(document);
    EXPECT_EQ(text(parts.at("[Content_Types].xml")),
              kDeclaration +
                  "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                  "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                  "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                  "<Override PartName=\"/word/document.xml\" "
                  "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>");
    EXPECT_EQ(text(parts.at("_rels/.rels")), kDeclaration + "<Relationships xmlns=\"" + kRels +
                                                 "\"><Relationship Id=\"rId1\" Type=\"" + kOfficeDocument +
                                                 "\" Target=\"word/document.xml\"/></Relationships>");
    // The fields of a record are joined by two spaces and there is no header paragraph. The \x01
    // after /y is dropped, the sheet name Sheet9 does not appear, and a record of two empty fields
    // still gives a paragraph holding just the two spaces.
    EXPECT_EQ(text(parts.at("word/document.xml")),
              documentPart(paragraph("a.txt  /x") + paragraph("b&lt;&amp;&gt;.txt  /y") + paragraph("  ")));
}

TEST(OOXMLEncoders, CreationRequestsAndFormatRefusals) {
    const OOXMLSpreadsheetDocumentEncoderV1 spreadsheet;
    const OOXMLWordDocumentEncoderV1 word;

    auto parts = partsOf(spreadsheet.encode(ooxmlEncoderCreation(CreationOutputKind::xlsx)));
    // A newly created workbook has its own default sheet name, different from the Sheet1 used for
    // an extraction without rows.
    EXPECT_NE(text(parts.at("xl/workbook.xml")).find("<sheet name=\"工作表\""), std::string::npos);
    EXPECT_EQ(text(parts.at("xl/worksheets/sheet1.xml")), worksheet(""));
    parts = partsOf(word.encode(ooxmlEncoderCreation(CreationOutputKind::docx)));
    // An empty new document still carries the section properties in its body.
    EXPECT_EQ(text(parts.at("word/document.xml")), documentPart(""));

    // There are two refusals. A kind that is no document format the encoders know, such as pptx or
    // folder, is reported as an unsupported kind.
    EXPECT_EQ(encodeError(spreadsheet, ooxmlEncoderCreation(CreationOutputKind::pptx)),
              DocumentAdapterErrorV1::unsupportedCreationKind(CreationOutputKind::pptx));
    EXPECT_EQ(encodeError(word, ooxmlEncoderCreation(CreationOutputKind::folder)),
              DocumentAdapterErrorV1::unsupportedCreationKind(CreationOutputKind::folder));
    // Here docx is a known format but the wrong one for this encoder, so the error is
    // encoderUnavailable and names the format asked for, not the encoder's own.
    EXPECT_EQ(encodeError(spreadsheet, ooxmlEncoderCreation(CreationOutputKind::docx)),
              DocumentAdapterErrorV1::encoderUnavailable(ExtractionOutputFormat::docx));
    EXPECT_EQ(encodeError(word, ooxmlEncoderCreation(CreationOutputKind::txt)),
              DocumentAdapterErrorV1::encoderUnavailable(ExtractionOutputFormat::txt));
    // Extraction requests get the same format check, with the same error as a creation request for
    // a mismatched format.
    EXPECT_EQ(encodeError(spreadsheet, extractionRequest(ExtractionOutputFormat::docx, {"name"}, {{"a"}})),
              DocumentAdapterErrorV1::encoderUnavailable(ExtractionOutputFormat::docx));
    EXPECT_EQ(encodeError(word, extractionRequest(ExtractionOutputFormat::xlsx, {"name"}, {{"a"}})),
              DocumentAdapterErrorV1::encoderUnavailable(ExtractionOutputFormat::xlsx));
}
