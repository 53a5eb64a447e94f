/*
 * Builds bare Word, Excel and PowerPoint packages in memory and hands out their bytes by output
 * kind. Each builder lists its parts as pairs of path and XML text, with shared helpers writing
 * the content types and relationships, and the ZIP encoder turns the list into one archive. The
 * strings depend on each other: a part's path has to agree with its content type override and with
 * the relationship targets that lead to it, and each r:id with an Id in the relationships of the
 * same part. The first call of content builds all three packages, and later calls return the same
 * objects.
 */
#include "Features/Creation/CreationBlankDocumentsV1.h"

#include "Packages/Support/StoredZIPArchiveV1.h"

#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename::CreationBlankDocumentsV1 {

namespace {

// XML allows this declaration only at the very start of a part, so the helpers write it first and
// exactly once.
constexpr std::string_view kBlankDocumentDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// The namespace of the relationship parts themselves. The r: prefix of r:id is bound to a
// different one, kBlankDocumentOfficeRelationshipsNamespace, and the two cannot be exchanged.
constexpr std::string_view kBlankBlankDocumentOfficeRelationshipsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
// Ends in a slash because the last piece is appended directly. The namespace below has the same
// text without the slash, and namespaces are compared character by character.
constexpr std::string_view kBlankDocumentRelationshipTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view kBlankDocumentOfficeRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kBlankDocumentDrawingNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view kBlankDocumentPresentationNamespace = "http://schemas.openxmlformats.org/presentationml/2006/main";

// Holds views only, so the strings behind them must live until blankDocumentRelationships has
// copied them into its result.
struct BlankDocumentRelationship {
    // Unique within one list only; each relationship part numbers its own from rId1.
    std::string_view id;
    std::string_view type; // the last piece of the relationship type
    // Resolved from the folder of the part that owns the relationships, or from the package root
    // for _rels/.rels.
    std::string_view target;
};

// Values are inserted without XML escaping, so they must not contain a quote, an ampersand or an
// angle bracket. The list {"rId1", "worksheet", "worksheets/sheet1.xml"} gives one Relationship
// element whose Type ends in /worksheet.
std::string blankDocumentRelationships(const std::vector<BlankDocumentRelationship>& list) {
    std::string out(kBlankDocumentDeclaration);
    out.append("<Relationships xmlns=\"").append(kBlankBlankDocumentOfficeRelationshipsNamespace).append("\">");
    for (const auto& relationship : list) {
        out.append("<Relationship Id=\"").append(relationship.id).append("\" Type=\"").append(kBlankDocumentRelationshipTypes);
        out.append(relationship.type).append("\" Target=\"").append(relationship.target).append("\"/>");
    }
    out.append("</Relationships>");
    return out;
}

// The content types: the two defaults and one override per part (path, content type).
std::string blankDocumentContentTypes(const std::vector<std::pair<std::string_view, std::string_view>>& overrides) {
    std::string out(kBlankDocumentDeclaration);
    out.append("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">");
    // Covers the relationship parts by their extension, which is why the builders list no override
    // for them.
    out.append("<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>");
    out.append("<Default Extension=\"xml\" ContentType=\"application/xml\"/>");
    for (const auto& [part, type] : overrides) {
        // The leading slash is added here, so paths are passed as they stand in the archive:
        // word/document.xml becomes /word/document.xml.
        out.append("<Override PartName=\"/").append(part).append("\" ContentType=\"").append(type).append("\"/>");
    }
    out.append("</Types>");
    return out;
}

std::string blankDocumentXML(std::string_view body) { return std::string(kBlankDocumentDeclaration).append(body); }

// The parts reach the encoder in the order given; the builders put [Content_Types].xml first.
CreationContentBytesV1 blankDocumentPackage(const std::vector<std::pair<std::string, std::string>>& parts) {
    std::vector<OOXMLPackagePartV1> entries;
    entries.reserve(parts.size());
    for (const auto& [path, text] : parts) entries.push_back(OOXMLPackagePartV1::text(path, text));
    return CreationContentBytesV1(StoredZIPArchiveV1::encode(entries));
}

// The one path constant serves as entry name, content type override and relationship target, so
// the three cannot drift apart. The body holds a single empty paragraph.
CreationContentBytesV1 blankWordDocument() {
    const std::string main = "word/document.xml";
    return blankDocumentPackage({
        {"[Content_Types].xml",
         blankDocumentContentTypes({{main, "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"}})},
        {"_rels/.rels", blankDocumentRelationships({{"rId1", "officeDocument", main}})},
        {main, blankDocumentXML("<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                   "<w:body><w:p/></w:body></w:document>")},
    });
}

// A reader goes from the package to the workbook and from there to the sheet. Both steps use rId1,
// without a clash because they stand in different relationship parts. The sheet's target is
// written from the folder xl, so worksheets/sheet1.xml there means the entry
// xl/worksheets/sheet1.xml, and a rename has to change both strings.
CreationContentBytesV1 blankExcelWorkbook() {
    const std::string main = "xl/workbook.xml";
    const std::string sheet = "xl/worksheets/sheet1.xml";
    constexpr std::string_view spreadsheet = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    return blankDocumentPackage({
        {"[Content_Types].xml",
         blankDocumentContentTypes({{main, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
                       {sheet, "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"}})},
        {"_rels/.rels", blankDocumentRelationships({{"rId1", "officeDocument", main}})},
        {main, blankDocumentXML(std::string("<workbook xmlns=\"") + std::string(spreadsheet) + "\" xmlns:r=\"" +
                   std::string(kBlankDocumentOfficeRelationshipsNamespace) +
                   "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>")},
        {"xl/_rels/workbook.xml.rels", blankDocumentRelationships({{"rId1", "worksheet", "worksheets/sheet1.xml"}})},
        {sheet, blankDocumentXML(std::string("<worksheet xmlns=\"") + std::string(spreadsheet) + "\"><sheetData/></worksheet>")},
    });
}

// The root element's namespaces of the presentation parts.
std::string blankPresentationRoot(std::string_view element, std::string_view attributes = {}) {
    // Only the opening tag is made; the caller appends the children and the matching closing tag.
    std::string out = "<p:";
    out.append(element).append(" xmlns:a=\"").append(kBlankDocumentDrawingNamespace).append("\" xmlns:r=\"");
    out.append(kBlankDocumentOfficeRelationshipsNamespace).append("\" xmlns:p=\"").append(kBlankDocumentPresentationNamespace).append("\"");
    // Appended directly after a closing quote, so the attributes must begin with a space, as those
    // of the layout do.
    out.append(attributes).append(">");
    return out;
}

// A group with its required properties and no shapes, shared by the master and the layout. It
// takes the id 1, so a shape added to either needs another.
constexpr std::string_view kBlankDocumentEmptyShapeTree =
    "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
    "<p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/>"
    "<a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr></p:spTree>";

// A theme with the parts a presentation program requires: twelve colours, the fonts and three
// entries of each format list.
std::string blankPresentationTheme() {
    std::string out = "<a:theme xmlns:a=\"";
    out.append(kBlankDocumentDrawingNamespace).append("\" name=\"Office\"><a:themeElements><a:clrScheme name=\"Office\">");
    out.append("<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>");
    out.append("<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>");
    // The schema fixes the order of the colours: the two system colours above come first, then
    // these ten, which makes the twelve.
    const std::pair<std::string_view, std::string_view> colours[] = {
        {"dk2", "44546A"},     {"lt2", "E7E6E6"},     {"accent1", "4472C4"}, {"accent2", "ED7D31"},
        {"accent3", "A5A5A5"}, {"accent4", "FFC000"}, {"accent5", "5B9BD5"}, {"accent6", "70AD47"},
        {"hlink", "0563C1"},   {"folHlink", "954F72"}};
    for (const auto& [name, value] : colours) {
        out.append("<a:").append(name).append("><a:srgbClr val=\"").append(value).append("\"/></a:").append(name).append(">");
    }
    out.append("</a:clrScheme><a:fontScheme name=\"Office\">");
    for (const std::string_view font : {"majorFont", "minorFont"}) {
        out.append("<a:").append(font).append("><a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:");
        out.append(font).append(">");
    }
    out.append("</a:fontScheme><a:fmtScheme name=\"Office\">");
    // phClr is a placeholder, replaced by the colour of the shape that refers to the style.
    constexpr std::string_view fill = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
    out.append("<a:fillStyleLst>");
    for (int i = 0; i < 3; ++i) out.append(fill);
    out.append("</a:fillStyleLst><a:lnStyleLst>");
    // Line widths are in EMU, 12,700 to the point: 0.5, 1 and 1.5 points.
    for (const std::string_view width : {"6350", "12700", "19050"}) {
        out.append("<a:ln w=\"").append(width).append("\">").append(fill).append("</a:ln>");
    }
    out.append("</a:lnStyleLst><a:effectStyleLst>");
    for (int i = 0; i < 3; ++i) out.append("<a:effectStyle><a:effectLst/></a:effectStyle>");
    out.append("</a:effectStyleLst><a:bgFillStyleLst>");
    for (int i = 0; i < 3; ++i) out.append(fill);
    out.append("</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>");
    // The declaration is already added here, so the caller lists this text as a part directly;
    // wrapping it again would put a second declaration inside the part.
    return blankDocumentXML(out);
}

// The presentation has no slides, only a master, a layout and a theme. The presentation points to
// the master and the theme, the master to its layout and the theme, and the layout back to its
// master, each through its own relationship part. The numeric ids of masters and layouts share one
// range starting at 2147483648 and must differ across both, hence 2147483648 for the master and
// 2147483649 for the layout. The slide size of 12192000 by 6858000 EMU is 16:9.
CreationContentBytesV1 blankPowerPointPresentation() {
    const std::string main = "ppt/presentation.xml";
    const std::string master = "ppt/slideMasters/slideMaster1.xml";
    const std::string layout = "ppt/slideLayouts/slideLayout1.xml";
    const std::string themePart = "ppt/theme/theme1.xml";
    constexpr std::string_view ooxml = "application/vnd.openxmlformats-officedocument.";
    const auto type = [&](std::string_view rest) { return std::string(ooxml).append(rest); };
    const std::string mainType = type("presentationml.presentation.main+xml");
    const std::string masterType = type("presentationml.slideMaster+xml");
    const std::string layoutType = type("presentationml.slideLayout+xml");
    const std::string themeType = type("theme+xml");
    return blankDocumentPackage({
        {"[Content_Types].xml",
         blankDocumentContentTypes({{main, mainType}, {master, masterType}, {layout, layoutType}, {themePart, themeType}})},
        {"_rels/.rels", blankDocumentRelationships({{"rId1", "officeDocument", main}})},
        {main, blankDocumentXML(blankPresentationRoot("presentation") +
                   "<p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
                   "<p:sldSz cx=\"12192000\" cy=\"6858000\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>"
                   "</p:presentation>")},
        {"ppt/_rels/presentation.xml.rels",
         blankDocumentRelationships({{"rId1", "slideMaster", "slideMasters/slideMaster1.xml"}, {"rId2", "theme", "theme/theme1.xml"}})},
        {master, blankDocumentXML(blankPresentationRoot("sldMaster") + "<p:cSld>" + std::string(kBlankDocumentEmptyShapeTree) +
                     "</p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
                     "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" "
                     "accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/>"
                     "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst>"
                     "</p:sldMaster>")},
        {"ppt/slideMasters/_rels/slideMaster1.xml.rels",
         blankDocumentRelationships({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"}, {"rId2", "theme", "../theme/theme1.xml"}})},
        {layout, blankDocumentXML(blankPresentationRoot("sldLayout", " type=\"blank\" preserve=\"1\"") + "<p:cSld name=\"Blank\">" +
                     std::string(kBlankDocumentEmptyShapeTree) +
                     "</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>")},
        {"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
         blankDocumentRelationships({{"rId1", "slideMaster", "../slideMasters/slideMaster1.xml"}})},
        {themePart, blankPresentationTheme()},
    });
}

} // namespace

// The statics are initialized once, even when several threads call first together, and all of them
// on the first call, whatever kind it asks for. The reference stays valid until the statics are
// destroyed at program exit.
const CreationContentBytesV1& content(CreationOutputKindV1 kind) {
    // Shared by the kinds that have no package here, so they too can return a reference.
    static const CreationContentBytesV1 none;
    static const CreationContentBytesV1 word = blankWordDocument();
    static const CreationContentBytesV1 workbook = blankExcelWorkbook();
    static const CreationContentBytesV1 presentation = blankPowerPointPresentation();
    switch (kind) {
    case CreationOutputKindV1::wordDocument: return word;
    case CreationOutputKindV1::excelWorkbook: return workbook;
    case CreationOutputKindV1::powerPointPresentation: return presentation;
    case CreationOutputKindV1::directory:
    case CreationOutputKindV1::pdfDocument:
    case CreationOutputKindV1::textFile:
    case CreationOutputKindV1::other: return none;
    }
    // Reached only by a value outside the listed kinds. Without a default label the compiler can
    // warn when a new kind is not handled above.
    return none;
}

} // namespace LQBatchRename::CreationBlankDocumentsV1
