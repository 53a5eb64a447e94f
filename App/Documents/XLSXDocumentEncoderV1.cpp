#include "App/Documents/XLSXDocumentEncoderV1.h"

#include "App/Documents/OOXMLPackageConstantsV1.h"
#include "App/Documents/OOXMLTabularDocumentV1.h"
#include "App/Documents/OOXMLTextV1.h"
#include "Packages/Support/StoredZIPArchiveV1.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <vector>

namespace LQBatchRename {

namespace {

namespace K = OOXMLPackageConstantsV1;

constexpr std::size_t kSheetNameLimit = 31;

std::size_t scalarCount(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first `limit` user-perceived characters of `text`.
std::string leadingCharacters(std::string_view text, std::size_t limit) {
    if (scalarCount(text) <= limit) return std::string(text); // never more characters than scalars
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX))));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::string out;
    if (U_FAILURE(status) || !characters) {
        // Without a character iterator fall back to scalars, which never splits a scalar.
        unicode.tempSubString(0, unicode.moveIndex32(0, static_cast<int32_t>(limit))).toUTF8String(out);
        return out;
    }
    characters->setText(unicode);
    int32_t end = characters->first();
    for (std::size_t taken = 0; taken < limit; ++taken) {
        const int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    unicode.tempSubString(0, end).toUTF8String(out);
    return out;
}

void appendNumber(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

std::string xlsxDocumentEncoderContentTypesXML() {
    std::string out(K::declaration);
    out += "<Types xmlns=\"";
    out += K::contentTypesNamespace;
    out += "\">";
    out += K::defaultContentTypes;
    out += "<Override PartName=\"/xl/workbook.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
           "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
           "</Types>";
    return out;
}

} // namespace

std::string OOXMLSpreadsheetDocumentEncoderV1::columnName(std::int64_t column) {
    std::string letters;
    while (column > 0) {
        column -= 1;
        letters.push_back(static_cast<char>('A' + column % 26));
        column /= 26;
    }
    std::reverse(letters.begin(), letters.end());
    return letters;
}

std::string OOXMLSpreadsheetDocumentEncoderV1::workbookXML(std::string_view sheetName) {
    std::string out(K::declaration);
    out += "<workbook xmlns=\"";
    out += K::spreadsheetMLNamespace;
    out += "\" xmlns:r=\"";
    out += K::documentRelationshipsNamespace;
    out += "\"><sheets><sheet name=\"";
    out += XMLTextV1::escapedAttribute(leadingCharacters(sheetName, kSheetNameLimit));
    out += "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    return out;
}

std::string OOXMLSpreadsheetDocumentEncoderV1::worksheetXML(const TabularDocumentV1& table) {
    std::vector<const std::vector<std::string>*> lines;
    lines.reserve(table.rows.size() + 1);
    if (!table.header.empty()) lines.push_back(&table.header);
    for (const auto& row : table.rows) lines.push_back(&row);

    std::size_t columns = 0;
    std::size_t textBytes = 0;
    for (const auto* line : lines) {
        columns = std::max(columns, line->size());
        for (const auto& text : *line) textBytes += text.size();
    }
    std::vector<std::string> columnNames(columns);
    for (std::size_t j = 0; j < columns; ++j) columnNames[j] = columnName(static_cast<std::int64_t>(j + 1));

    std::string out(K::declaration);
    out.reserve(256 + textBytes + lines.size() * 24 + lines.size() * columns * 80);
    out += "<worksheet xmlns=\"";
    out += K::spreadsheetMLNamespace;
    out += "\"><sheetData>";
    std::int64_t rowNumber = 0;
    for (const auto* line : lines) {
        ++rowNumber;
        out += "<row r=\"";
        appendNumber(out, rowNumber);
        out += "\">";
        for (std::size_t j = 0; j < line->size(); ++j) {
            out += "<c r=\"";
            out += columnNames[j];
            appendNumber(out, rowNumber);
            out += "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
            XMLTextV1::appendEscapedCellText(out, (*line)[j]);
            out += "</t></is></c>";
        }
        out += "</row>";
    }
    out += "</sheetData></worksheet>";
    return out;
}

EncodedDocumentV1 OOXMLSpreadsheetDocumentEncoderV1::encode(const Infrastructure::DocumentWriteRequest& request) const {
    const TabularDocumentV1 table(request, m_format);
    // The parts are handed to the archive writer in place; a worksheet of many records is
    // large, and copying it into part values would only cost time.
    const std::string contentTypes = xlsxDocumentEncoderContentTypesXML();
    const std::string packageRelationships = K::relationshipsXML(K::officeDocumentRelationshipType, "xl/workbook.xml");
    const std::string workbook = workbookXML(table.sheetName);
    const std::string workbookRelationships = K::relationshipsXML(K::worksheetRelationshipType, "worksheets/sheet1.xml");
    const std::string worksheet = worksheetXML(table);
    const std::vector<StoredZIPArchiveV1::PartView> parts{
        K::partView("[Content_Types].xml", contentTypes),
        K::partView("_rels/.rels", packageRelationships),
        K::partView("xl/workbook.xml", workbook),
        K::partView("xl/_rels/workbook.xml.rels", workbookRelationships),
        K::partView("xl/worksheets/sheet1.xml", worksheet),
    };
    return EncodedDocumentV1::make(m_format, StoredZIPArchiveV1::encode(parts));
}

} // namespace LQBatchRename
