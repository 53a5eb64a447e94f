/*
 * Checks that written documents are accepted when read back and that damaged ones are refused.
 * Valid packages come from the real encoders; withPart and similar helpers then swap one part, and
 * validates runs the payload validator on the result. The validator tests pass a digest computed
 * from the very bytes under test, so a refusal there comes from the content. The reopener test
 * uses a scripted reader in place of a store, which lets it set bytes, recorded digest and format
 * apart from each other. It also fixes the order of the checks: ownership first, then digests,
 * then content.
 */
#include "App/Documents/DOCXDocumentEncoderV1.h"
#include "App/Documents/OOXMLDocumentReopenerV1.h"
#include "App/Documents/XLSXDocumentEncoderV1.h"
#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"
#include "Packages/Support/SHA256.h"
#include "OOXMLTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <system_error>

using namespace LQBatchRename;
using namespace LQBatchRename::Testing;
using Infrastructure::DocumentAdapterErrorV1;
using Infrastructure::DocumentOpenability;
using Infrastructure::DocumentResult;
namespace Validator = SupportedDocumentPayloadValidatorV1;

namespace {

// Its length is used further down to strip the declaration from a prepared body when a case
// supplies its own prolog.
const std::string kOOXMLReopenValidationDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

std::string digestOf(const DocumentBytes& bytes) {
    return BatchRenameCore::sha256Hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

DocumentBytes bytesOf(std::string_view text) { return DocumentBytes(text.begin(), text.end()); }

// A minimal valid workbook, one field and one record, that the tests damage in different ways.
EncodedDocumentV1 spreadsheet() {
    return OOXMLSpreadsheetDocumentEncoderV1().encode(extractionRequest(ExtractionOutputFormat::xlsx, {"name"}, {{"a.txt"}}));
}
EncodedDocumentV1 wordDocument() {
    return OOXMLWordDocumentEncoderV1().encode(extractionRequest(ExtractionOutputFormat::docx, {"name"}, {{"a.txt"}}));
}

// The package of `document` with one part replaced (or added).
DocumentBytes withPart(const EncodedDocumentV1& document, const std::string& path, const std::string& text) {
    const auto entries = StoredZIPArchiveV1::decode(document.bytes);
    std::vector<OOXMLPackagePartV1> parts;
    bool replaced = false;
    // The decoded entries are looked up by name, so the order is taken from the archive itself.
    // That keeps the rebuilt package the same as the original apart from the replaced part.
    for (const auto& name : entryOrder(document.bytes)) {
        if (name == path) {
            parts.push_back(OOXMLPackagePartV1::text(name, text));
            replaced = true;
        } else {
            parts.push_back(OOXMLPackagePartV1(name, entries.at(name)));
        }
    }
    // A path the package did not have is added at the end, which the test with an extra entry
    // relies on.
    if (!replaced) parts.push_back(OOXMLPackagePartV1::text(path, text));
    // Encoding again gives an intact archive around the changed part, so a refusal is about the
    // part and not about a damaged ZIP.
    return StoredZIPArchiveV1::encode(parts);
}

// Turns the validator's answer into a bool. A refusal must be exactly reopenFailed, or the test
// fails even when false was expected; other exception types are not caught and fail the test too.
bool validates(ExtractionOutputFormat format, const DocumentBytes& bytes) {
    try {
        Validator::validate(PersistedDocumentPayloadV1{format, bytes, digestOf(bytes)});
        return true;
    } catch (const DocumentAdapterErrorV1& error) {
        EXPECT_EQ(error, DocumentAdapterErrorV1::reopenFailed()) << "every payload fault is reopenFailed";
        return false;
    }
}

// Stands in for a store: it answers with whatever the test has set and records the identities it
// was asked for. answer must be set before a read, since calling an empty std::function throws.
class ScriptedReader final : public DocumentOutputReadingV1 {
public:
    std::function<PersistedDocumentPayloadV1(const std::string&)> answer;
    std::vector<std::string> asked;
    PersistedDocumentPayloadV1 readPersistedDocument(const std::string& outputIdentity) override {
        asked.push_back(outputIdentity);
        return answer(outputIdentity);
    }
};

// Describes a successful write: owned by the journal and carrying the digest of the document.
// Tests change one field or the reader's answer to create a fault.
DocumentResult resultFor(const EncodedDocumentV1& document) {
    DocumentResult result;
    result.outputIdentity = "output-1";
    result.isJournalOwned = true;
    result.contentDigest = document.contentDigest;
    return result;
}

} // namespace

TEST(PayloadValidation, AcceptsWhatTheEncodersWrite) {
    EXPECT_TRUE(validates(ExtractionOutputFormat::xlsx, spreadsheet().bytes));
    EXPECT_TRUE(validates(ExtractionOutputFormat::docx, wordDocument().bytes));
    // A workbook with neither fields nor rows has an empty sheetData, which is still a valid
    // document.
    EXPECT_TRUE(validates(ExtractionOutputFormat::xlsx,
                          OOXMLSpreadsheetDocumentEncoderV1().encode(extractionRequest(ExtractionOutputFormat::xlsx, {}, {})).bytes));
    EXPECT_TRUE(validates(ExtractionOutputFormat::xlsx, withPart(spreadsheet(), "docProps/extra.bin", "\x01 not XML")))
        << "entries the table does not name are not looked at";
    // Zero bytes are valid text. The archive formats cannot be empty in this way, because they
    // need their named parts.
    EXPECT_TRUE(validates(ExtractionOutputFormat::txt, {}));
    EXPECT_TRUE(validates(ExtractionOutputFormat::txt, bytesOf("名字\r\n")));
}

TEST(PayloadValidation, TextMustBeUTF8Anywhere) {
    // 37 is not a multiple of 8, so what follows starts in the middle of an eight-byte word. A
    // check that skips ASCII a word at a time must handle the remaining bytes singly.
    const std::string ascii(37, 'a');
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    // In the boundary case the three bytes of the character sit at offsets 7 to 9, across offset
    // 8. Among the bad ones, C0 AF is a two-byte form of a slash, E5 90 lacks its third byte, ED
    // A0 80 encodes a surrogate, and F4 90 80 80 would be U+110000, one past the last code point.
    const std::vector<Case> cases{
        {"ASCII words and CJK", ascii + "名字" + ascii + "😀" + ascii, true},
        {"sequence across a word boundary", std::string(7, 'a') + "名" + std::string(9, 'b'), true},
        {"bad byte after whole words", ascii + "\xFF" + ascii, false},
        {"bad byte last", ascii + "\xC3", false},
        {"lead byte then ASCII", ascii + "\xE5\x90" + ascii, false},
        {"lone continuation", "\x80" + ascii, false},
        {"overlong", ascii + "\xC0\xAF", false},
        {"encoded surrogate", ascii + "\xED\xA0\x80", false},
        {"beyond U+10FFFF", ascii + "\xF4\x90\x80\x80", false},
    };
    for (const auto& c : cases) EXPECT_EQ(validates(ExtractionOutputFormat::txt, bytesOf(c.text)), c.valid) << c.name;
}

TEST(PayloadValidation, RefusesWhatIsNotADocumentOfItsFormat) {
    struct Case {
        const char* name;
        ExtractionOutputFormat format;
        DocumentBytes bytes;
    };
    const auto docx = wordDocument();
    const auto xlsx = spreadsheet();
    DocumentBytes cut = docx.bytes;
    // One missing byte at the end is enough, because a ZIP reader finds the contents through the
    // record stored there.
    cut.resize(cut.size() - 1);
    DocumentBytes flipped = xlsx.bytes;
    // Flips a single bit and leaves the length as it was, unlike the cut archive above.
    flipped[60] ^= 0x20;
    // Opens the root element and leaves it open, so each case adds its own body and end tag.
    const std::string body = kOOXMLReopenValidationDeclaration + "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
    // Most cases break one rule and keep the others. The wrong-case marker is well-formed XML,
    // while the commented markers are present in a part that is not. The byte E9 is legal in its
    // declared ISO-8859-1, so that refusal rests on parts having to be UTF-8. The document type
    // case has a proper body, so the declaration alone is the reason; the entity cases show that
    // declared entities are refused as well, whether internal or external.
    const std::vector<Case> cases{
        {"txt not UTF-8", ExtractionOutputFormat::txt, DocumentBytes{'a', 0xFF}},
        {"archive cut short", ExtractionOutputFormat::docx, cut},
        {"archive byte flipped", ExtractionOutputFormat::xlsx, flipped},
        {"not an archive", ExtractionOutputFormat::xlsx, bytesOf("PK but not really")},
        {"docx read as xlsx", ExtractionOutputFormat::xlsx, docx.bytes},
        {"document without body", ExtractionOutputFormat::docx, withPart(docx, "word/document.xml", body + "</w:document>")},
        {"marker in the wrong case", ExtractionOutputFormat::docx, withPart(docx, "word/document.xml", body + "<W:BODY></W:BODY></w:document>")},
        {"part missing", ExtractionOutputFormat::xlsx,
         StoredZIPArchiveV1::encode({OOXMLPackagePartV1::text("[Content_Types].xml", "<a/>")})},
        {"part empty", ExtractionOutputFormat::docx, withPart(docx, "_rels/.rels", "")},
        {"not well-formed", ExtractionOutputFormat::docx, withPart(docx, "word/document.xml", body + "<w:body></w:document>")},
        {"markers in a comment of a broken part", ExtractionOutputFormat::xlsx,
         withPart(xlsx, "xl/workbook.xml", "<!-- spreadsheetml/2006/main <sheets> --><a>")},
        {"part not UTF-8", ExtractionOutputFormat::docx,
         withPart(docx, "word/document.xml",
                  "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<w:document "
                  "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>\xE9</w:body></w:document>")},
        {"document type declaration", ExtractionOutputFormat::docx,
         withPart(docx, "word/document.xml",
                  "<?xml version=\"1.0\"?>\n<!DOCTYPE w:document>" + body.substr(kOOXMLReopenValidationDeclaration.size()) +
                      "<w:body/><w:body></w:body></w:document>")},
        {"internal entity declaration", ExtractionOutputFormat::docx,
         withPart(docx, "word/document.xml",
                  "<?xml version=\"1.0\"?>\n<!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>" +
                      body.substr(kOOXMLReopenValidationDeclaration.size()) + "<w:body>&b;</w:body></w:document>")},
        {"external entity", ExtractionOutputFormat::docx,
         withPart(docx, "word/document.xml",
                  "<?xml version=\"1.0\"?>\n<!DOCTYPE d [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" +
                      body.substr(kOOXMLReopenValidationDeclaration.size()) + "<w:body>&x;</w:body></w:document>")},
    };
    for (const auto& c : cases) EXPECT_FALSE(validates(c.format, c.bytes)) << c.name;
}

TEST(PayloadValidation, LargePartsAnswerAsOneParseWould) {
    // Parts of several MiB are checked in pieces; whatever the pieces find, the answer must be
    // that of one parse of the whole part.
    std::vector<std::vector<std::string>> many;
    for (int i = 0; i < 30'000; ++i) many.push_back({"名字-" + std::to_string(i) + ".txt", "/x/" + std::to_string(i)});
    const EncodedDocumentV1 xlsx = OOXMLSpreadsheetDocumentEncoderV1().encode(extractionRequest(ExtractionOutputFormat::xlsx, {"name", "path"}, many));
    const EncodedDocumentV1 docx = OOXMLWordDocumentEncoderV1().encode(extractionRequest(ExtractionOutputFormat::docx, {"name", "path"}, many));
    const std::string sheet = text(StoredZIPArchiveV1::decode(xlsx.bytes).at("xl/worksheets/sheet1.xml"));
    const std::string body = text(StoredZIPArchiveV1::decode(docx.bytes).at("word/document.xml"));
    // Guards the test itself: with a smaller sheet the cases below could pass without the checking
    // in pieces being exercised.
    ASSERT_GT(sheet.size(), std::size_t{4} << 20) << "large enough to be checked in four pieces";

    // Inserts `what` before the row element found after `fraction` of the text.
    const auto insertAt = [](std::string xml, double fraction, const std::string& cut, const std::string& what) {
        // The fraction gives a starting offset and the search moves on to the next element start,
        // so the insertion lands between elements. If none follows, find gives npos and insert
        // throws, which fails the test instead of leaving the text unchanged. The text is taken by
        // value, so the original stays usable for the next case.
        const std::size_t at = xml.find(cut, static_cast<std::size_t>(fraction * static_cast<double>(xml.size())));
        return xml.insert(at, what);
    };
    struct Case {
        const char* name;
        std::string sheet;
        bool valid;
    };
    // The cases target what one piece cannot know alone. A comment opened at 0.2 and closed at 0.6
    // hides the rows between, though a piece starting there sees ordinary rows. Closing and
    // reopening sheetData is accepted because well-formedness is checked, not the schema, while
    // closing the root gives a second root and is refused. In the double-hyphen case the comment
    // opened at 0.3 runs into the <!-- b at 0.7, and XML forbids two hyphens inside a comment.
    const std::vector<Case> cases{
        {"as written", sheet, true},
        {"cut marks inside a comment and CDATA",
         insertAt(insertAt(sheet, 0.5, "<row ", "<!-- <row r=\"0\"> <row  --><row r=\"0\"><c><is><t><![CDATA[<row ]]></t></is></c></row>"),
                  0.25, "<row ", "<!-- <row -->"),
         true},
        {"comment across many rows", insertAt(insertAt(sheet, 0.6, "<row ", "-->"), 0.2, "<row ", "<!--"), true},
        {"stray end tag mid-part", insertAt(sheet, 0.6, "<row ", "</row>"), false},
        {"unclosed row mid-part", insertAt(sheet, 0.4, "<row ", "<row>"), false},
        {"sheetData closed and reopened", insertAt(sheet, 0.5, "<row ", "</sheetData><sheetData>"), true},
        {"root closed mid-part", insertAt(sheet, 0.5, "<row ", "</sheetData></worksheet><worksheet><sheetData>"), false},
        {"comment holding a double hyphen across cuts",
         insertAt(insertAt(sheet, 0.7, "<row ", "<!-- b --> -->"), 0.3, "<row ", "<!-- a "), false},
        {"declaration mid-part", insertAt(sheet, 0.5, "<row ", "<?xml version=\"1.0\"?>"), false},
        {"document type mid-part", insertAt(sheet, 0.5, "<row ", "<!DOCTYPE x>"), false},
        {"text after the root", sheet + "junk", false},
    };
    const auto xlsxParts = StoredZIPArchiveV1::decode(xlsx.bytes);
    // Does the work of withPart for the sheet, but from parts decoded once outside the loop, so
    // the large archive is not decoded again for each case.
    const auto withSheet = [&](const std::string& worksheet) {
        std::vector<OOXMLPackagePartV1> parts;
        for (const auto& name : entryOrder(xlsx.bytes)) {
            parts.push_back(name == "xl/worksheets/sheet1.xml" ? OOXMLPackagePartV1::text(name, worksheet)
                                                               : OOXMLPackagePartV1(name, xlsxParts.at(name)));
        }
        return StoredZIPArchiveV1::encode(parts);
    };
    for (const auto& c : cases) EXPECT_EQ(validates(ExtractionOutputFormat::xlsx, withSheet(c.sheet)), c.valid) << c.name;
    // The same checks for the word format, where the pieces meet at paragraphs: unchanged, with a
    // paragraph tag inside a comment, and with a stray end tag.
    EXPECT_TRUE(validates(ExtractionOutputFormat::docx, docx.bytes));
    EXPECT_TRUE(validates(ExtractionOutputFormat::docx,
                          withPart(docx, "word/document.xml", insertAt(body, 0.5, "<w:p>", "<!-- <w:p> --><w:p></w:p>"))));
    EXPECT_FALSE(validates(ExtractionOutputFormat::docx, withPart(docx, "word/document.xml", insertAt(body, 0.5, "<w:p>", "</w:p>"))));
}

TEST(DocumentReopener, ReadsBackComparesDigestsAndValidates) {
    const EncodedDocumentV1 document = spreadsheet();
    auto reader = std::make_shared<ScriptedReader>();
    // The reopener shares the reader with the test, so replacing answer changes what the next call
    // reads.
    EffectBoundDocumentReopenerV1 reopener(reader);

    reader->answer = [&](const std::string&) {
        return PersistedDocumentPayloadV1{ExtractionOutputFormat::xlsx, document.bytes, document.contentDigest};
    };
    EXPECT_EQ(reopener.reopenAndValidate(resultFor(document)), DocumentOpenability::reopenValidated);
    EXPECT_EQ(reader->asked, std::vector<std::string>{"output-1"});

    // Reduces an outcome to a string: the error's text, or "validated" when nothing was thrown.
    // Expected faults can then be compared by name in one line.
    const auto failure = [&](const DocumentResult& result) -> std::string {
        try {
            reopener.reopenAndValidate(result);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "validated";
    };

    DocumentResult notOwned = resultFor(document);
    notOwned.isJournalOwned = false;
    // The first call above already left an identity in the list; without clearing it the emptiness
    // check below would fail.
    reader->asked.clear();
    EXPECT_EQ(failure(notOwned), "outputNotJournalOwned");
    EXPECT_TRUE(reader->asked.empty()) << "nothing is read for a result the journal does not own";

    // The file changed on disk since it was written: the recomputed digest differs.
    const EncodedDocumentV1 other = wordDocument();
    // The recorded digest still matches the result's, so the fault shows up only when the digest
    // is computed again from the bytes.
    reader->answer = [&](const std::string&) {
        return PersistedDocumentPayloadV1{ExtractionOutputFormat::xlsx, other.bytes, document.contentDigest};
    };
    EXPECT_EQ(failure(resultFor(document)), "digestMismatch");

    // The digest recorded at persist time differs from the result's.
    reader->answer = [&](const std::string&) {
        // The opposite case: the bytes are intact and hash to the expected value, but the recorded
        // digest is another document's.
        return PersistedDocumentPayloadV1{ExtractionOutputFormat::xlsx, document.bytes, other.contentDigest};
    };
    EXPECT_EQ(failure(resultFor(document)), "digestMismatch");

    // Digests agree but the payload is not a document of its format.
    reader->answer = [&](const std::string&) {
        // Both digests agree, so the check goes on to the content, where a workbook package lacks
        // the parts a docx must have.
        return PersistedDocumentPayloadV1{ExtractionOutputFormat::docx, document.bytes, document.contentDigest};
    };
    EXPECT_EQ(failure(resultFor(document)), "reopenFailed");

    // A large payload (digested while it is validated) answers the same, digest faults first.
    std::vector<std::vector<std::string>> many;
    for (int i = 0; i < 40'000; ++i) many.push_back({"名字-" + std::to_string(i) + ".txt"});
    const EncodedDocumentV1 large =
        OOXMLSpreadsheetDocumentEncoderV1().encode(extractionRequest(ExtractionOutputFormat::xlsx, {"name"}, many));
    // Keeps the payload at 1 MiB or more, so that the cases below really concern a large one.
    ASSERT_GE(large.bytes.size(), std::size_t{1} << 20);
    reader->answer = [&](const std::string&) {
        return PersistedDocumentPayloadV1{ExtractionOutputFormat::xlsx, large.bytes, large.contentDigest};
    };
    EXPECT_EQ(failure(resultFor(large)), "validated");
    reader->answer = [&](const std::string&) {
        // Intact bytes under the wrong format: the digest agrees, so the content fault is the one
        // reported.
        return PersistedDocumentPayloadV1{ExtractionOutputFormat::docx, large.bytes, large.contentDigest};
    };
    EXPECT_EQ(failure(resultFor(large)), "reopenFailed");
    DocumentBytes damaged = large.bytes;
    // Losing 100 bytes also destroys the end of the archive, so digest and content are both wrong.
    // The expected answer shows that the digest fault wins, even when validation runs at the same
    // time.
    damaged.resize(damaged.size() - 100);
    reader->answer = [&](const std::string&) {
        return PersistedDocumentPayloadV1{ExtractionOutputFormat::xlsx, damaged, large.contentDigest};
    };
    EXPECT_EQ(failure(resultFor(large)), "digestMismatch") << "a changed file is a digest fault, not an invalid one";

    // The reader's own errors pass through unchanged.
    reader->answer = [](const std::string&) -> PersistedDocumentPayloadV1 {
        throw std::system_error(ENOENT, std::system_category());
    };
    // Caught by its own type instead of through failure, so that the error code can be checked and
    // not just the text.
    try {
        reopener.reopenAndValidate(resultFor(document));
        FAIL();
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
}
