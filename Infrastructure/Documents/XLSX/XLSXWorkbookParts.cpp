/*
 * Reads the two XML parts that locate a workbook's sheets, and turns relationship targets into
 * archive paths. Each parse() runs a private handler over the part's bytes; the handler fills a
 * result that is then moved out, charging the caller's budget before it stores an entry. A sheet
 * carries a relationship ID, which is the key into the relationships map, and the target found
 * there goes through normalizedWorkbookTarget() to become a path.
 */
#include "Infrastructure/Documents/XLSX/XLSXWorkbookParts.h"

#include "Infrastructure/Documents/XLSX/XLSXDecodeBudget.h"
#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"
#include "Infrastructure/Documents/XLSX/XLSXXMLParser.h"
#include "Packages/Support/UnicodeText.h"

namespace LQBatchRename::Infrastructure {

namespace {

// Changes A-Z alone and leaves other bytes as they are, so the result does not depend on the
// locale.
std::string xlsxWorkbookPartsLowercasedASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

class SheetManifestParser final : public XLSXXMLHandler {
public:
    explicit SheetManifestParser(XLSXDecodeBudget& budget) : m_budget(budget) {}

    WorkbookSheetManifest manifest;

    void startElement(std::string_view name, const Attributes& attributes) override {
        if (name == "workbookPr") {
            // A missing attribute becomes an empty string and so selects false; lowercasing lets
            // "TRUE" count like "true".
            const char* flag = attributes.find("date1904");
            const std::string value = flag ? xlsxWorkbookPartsLowercasedASCII(flag) : std::string();
            manifest.uses1904DateSystem = value == "1" || value == "true";
        } else if (name == "sheet") {
            const char* sheetName = attributes.find("name");
            const char* relationshipID = attributes.find("r:id");
            // Attribute names are matched as written, prefix included, so an unprefixed "id" needs
            // its own lookup.
            if (!relationshipID) relationshipID = attributes.find("id");
            // An unusable sheet is skipped without failing the part; parse() fails when none
            // remains.
            if (!sheetName || !*sheetName || !relationshipID || !*relationshipID) return;
            WorkbookSheetManifest::Sheet sheet{sheetName, relationshipID};
            // Charged before the push, so a sheet over the limit throws out of the handler without
            // being stored.
            m_budget.chargeSheet(sizeof sheet + sheet.name.size() + sheet.relationshipID.size());
            manifest.sheets.push_back(std::move(sheet));
        }
    }
    void endElement(std::string_view) override {}
    void characters(std::string_view) override {}

private:
    XLSXDecodeBudget& m_budget;
};

class RelationshipsParser final : public XLSXXMLHandler {
public:
    explicit RelationshipsParser(XLSXDecodeBudget& budget) : m_budget(budget) {}

    WorkbookRelationships relationships;

    void startElement(std::string_view name, const Attributes& attributes) override {
        if (name != "Relationship") return;
        const char* id = attributes.find("Id");
        const char* target = attributes.find("Target");
        const char* type = attributes.find("Type");
        // An entry lacking any of the three values is dropped, so stored relationships have a
        // non-empty id, target and type.
        if (!id || !*id || !target || !*target || !type || !*type) return;
        WorkbookRelationships::Relationship relationship{target, type};
        const std::string key(id);
        m_budget.chargeBytes(sizeof(std::pair<const std::string, WorkbookRelationships::Relationship>) +
                             XLSXDecodeBudget::mapNodeBytes + key.size() + relationship.target.size() +
                             relationship.type.size());
        relationships.relationships[key] = std::move(relationship);
    }
    void endElement(std::string_view) override {}
    void characters(std::string_view) override {}

private:
    XLSXDecodeBudget& m_budget;
};

int xlsxWorkbookPartsHexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Gives nothing for a cut-off or non-hexadecimal escape: "%41" becomes "A", while "%4" and "%G1"
// fail.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = xlsxWorkbookPartsHexValue(text[i + 1]);
        const int low = xlsxWorkbookPartsHexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // Checked on the whole result, since one character may span several escapes, as in "%C3%A9".
    if (!BatchRenameCore::UnicodeText::isValidUTF8(out)) return std::nullopt;
    return out;
}

} // namespace

WorkbookSheetManifest WorkbookSheetManifest::parse(std::string_view bytes, XLSXDecodeBudget& budget) {
    SheetManifestParser parser(budget);
    XLSXXML::parse(bytes, parser);
    if (parser.manifest.sheets.empty()) throw XLSXReaderFailure::corrupt();
    // The member would be copied without std::move, as it is not a local variable of its own.
    return std::move(parser.manifest);
}

WorkbookRelationships WorkbookRelationships::parse(std::string_view bytes, XLSXDecodeBudget& budget) {
    RelationshipsParser parser(budget);
    XLSXXML::parse(bytes, parser);
    return std::move(parser.relationships);
}

// The map orders ids as text, so "rId10" is tried before "rId2". The pointer refers into this
// object's map and must not outlive the entry.
const WorkbookRelationships::Relationship* WorkbookRelationships::firstOfTypeEndingWith(std::string_view suffix) const {
    for (const auto& [id, relationship] : relationships) {
        if (std::string_view(relationship.type).ends_with(suffix)) return &relationship;
    }
    return nullptr;
}

std::optional<std::string> normalizedWorkbookTarget(std::string_view target) {
    const auto decoded = percentDecoded(target);
    if (!decoded) return std::nullopt;
    // Tested after decoding, so "%5C" and "%00" are refused too.
    if (decoded->find('\\') != std::string::npos || decoded->find('\0') != std::string::npos) return std::nullopt;
    std::vector<std::string_view> segments;
    const std::string_view text(*decoded);
    // Relative targets start from "xl": "worksheets/a.xml" gives "xl/worksheets/a.xml", and
    // "../b.xml" gives "b.xml". The segments are views into `decoded`, which must stay alive until
    // the path is joined.
    if (!(text.starts_with("/") || text.starts_with("xl/"))) segments.push_back("xl");
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t slash = text.find('/', start);
        const std::size_t stop = slash == std::string_view::npos ? text.size() : slash;
        const std::string_view piece = text.substr(start, stop - start);
        if (piece == "..") {
            // Climbing above the package root is refused rather than clamped.
            if (segments.empty()) return std::nullopt;
            segments.pop_back();
        } else if (!piece.empty() && piece != ".") {
            segments.push_back(piece);
        }
        // After the last piece this is text.size() + 1, which ends the loop.
        start = stop + 1;
    }
    if (segments.empty()) return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) path.push_back('/');
        path.append(segments[i]);
    }
    return path;
}

} // namespace LQBatchRename::Infrastructure
