/*
 * Builds a .docx package in memory: the request becomes a table, the table becomes the main
 * document XML, and that XML is packed with content types and relationships into one archive. The
 * encode method drives these steps, while documentXML depends only on the table it is given.
 */
#include "App/Documents/DOCXDocumentEncoderV1.h"

#include "App/Documents/OOXMLPackageConstantsV1.h"
#include "App/Documents/OOXMLTabularDocumentV1.h"
#include "App/Documents/OOXMLTextV1.h"
#include "Packages/Support/StoredZIPArchiveV1.h"

#include <vector>

namespace LQBatchRename {

namespace {

namespace K = OOXMLPackageConstantsV1;

std::string contentTypesXML() {
    std::string out(K::declaration);
    out += "<Types xmlns=\"";
    out += K::contentTypesNamespace;
    out += "\">";
    out += K::defaultContentTypes;
    // This part name, the relationship target and the archive entry in encode must stay in step,
    // or a reader cannot find the main document.
    out += "<Override PartName=\"/word/document.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
           "</Types>";
    return out;
}

} // namespace

std::string OOXMLWordDocumentEncoderV1::documentXML(const TabularDocumentV1& table) {
    std::size_t textBytes = 0;
    for (const auto& row : table.rows) {
        // Two extra bytes per value cover the separators: "ab" and "c" count as 7, while the
        // joined text takes 5. Escaping can outgrow the reserve, which costs only a reallocation.
        for (const auto& text : row) textBytes += text.size() + 2;
    }
    std::string out(K::declaration);
    out.reserve(512 + textBytes + table.rows.size() * 64);
    out += "<w:document xmlns:w=\"";
    out += K::wordprocessingMLNamespace;
    out += "\"><w:body>";
    std::string joined;
    for (const auto& row : table.rows) {
        joined.clear();
        for (std::size_t j = 0; j < row.size(); ++j) {
            if (j > 0) joined += "  ";
            joined += row[j];
        }
        // Without the preserve attribute a reader may drop spaces at the ends of the text. A row
        // without values still gives an empty paragraph.
        out += "<w:p><w:r><w:t xml:space=\"preserve\">";
        XMLTextV1::appendEscapedDocumentText(out, joined);
        out += "</w:t></w:r></w:p>";
    }
    // The section properties must stay the last child of the body.
    out += "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
           "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" "
           "w:footer=\"708\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
    return out;
}

EncodedDocumentV1 OOXMLWordDocumentEncoderV1::encode(const Infrastructure::DocumentWriteRequest& request) const {
    const TabularDocumentV1 table(request, m_format);
    const std::string contentTypes = contentTypesXML();
    const std::string packageRelationships = K::relationshipsXML(K::officeDocumentRelationshipType, "word/document.xml");
    const std::string document = documentXML(table);
    const std::vector<StoredZIPArchiveV1::PartView> parts{
        K::partView("[Content_Types].xml", contentTypes),
        K::partView("_rels/.rels", packageRelationships),
        K::partView("word/document.xml", document),
    };
    return EncodedDocumentV1::make(m_format, StoredZIPArchiveV1::encode(parts));
}

} // namespace LQBatchRename
