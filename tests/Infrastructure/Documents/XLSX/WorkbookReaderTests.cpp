#include "Infrastructure/Documents/XLSX/SafeXLSXZIPArchive.h"
#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookParts.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookReading.h"

#include "Infrastructure/Documents/XLSX/DecodedWorkbookDescription.h"
#include "Infrastructure/Documents/XLSX/ZIPTestBuilder.h"
#include "support/RequiredEnvironment.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <variant>

namespace {

using namespace LQBatchRename::Infrastructure;
using Failure = XLSXReaderFailure::Case;
using ZIPTest::Archive;
using ZIPTest::Entry;
namespace fs = std::filesystem;

// A workbook as "Sheet:rows | Sheet:rows", or the failure.
using WorkbookReaderOutcome = std::variant<std::string, Failure>;

std::string workbookReaderDescribe(const XLSXDecodedWorkbook& workbook) {
    std::string out;
    for (const auto& sheet : workbook.sheets) {
        if (!out.empty()) out += " | ";
        out += sheet.name + ":" + DecodedDescription::rows(sheet.rows);
    }
    return out;
}

template <class Read>
WorkbookReaderOutcome outcomeOf(Read read) {
    try {
        return workbookReaderDescribe(read());
    } catch (const XLSXReaderFailure& failure) {
        return failure.kind;
    }
}

WorkbookReaderOutcome decode(std::string bytes) {
    return outcomeOf([&] { return FoundationXLSXWorkbookReader::decode(std::move(bytes)); });
}

std::string show(const WorkbookReaderOutcome& outcome) {
    if (const auto* text = std::get_if<std::string>(&outcome)) return "\"" + text->substr(0, 300) + "\"";
    return XLSXReaderFailure(std::get<Failure>(outcome)).what();
}

Entry* find(Archive& archive, const std::string& name) {
    for (auto& e : archive.entries) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

const std::string kRow = R"(<row r="1"><c r="A1"><v>1</v></c></row>)";
const std::string kSharedRow = R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)";
const std::string kSharedStrings = R"(<sst><si><t>shared</t></si></sst>)";

// A workbook with two sheets whose relationships are given.
Archive workbookReaderTwoSheets(const std::string& sheets, const std::string& relationships) {
    Archive archive;
    archive.entries.emplace_back("xl/workbook.xml", ZIPTest::workbookXML(sheets));
    archive.entries.emplace_back("xl/_rels/workbook.xml.rels", ZIPTest::relationshipsXML(relationships));
    archive.entries.emplace_back("xl/worksheets/sheet1.xml", ZIPTest::worksheetXML(kRow));
    archive.entries.emplace_back("xl/worksheets/sheet2.xml", ZIPTest::worksheetXML(R"(<row r="2"><c r="B2"><v>2</v></c></row>)"));
    return archive;
}

template <class Change>
std::string workbookReaderChanged(Archive archive, Change change) {
    change(archive);
    return archive.build();
}

std::string billionLaughs() {
    std::string doc = R"(<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY l0 "lollollollollollollollollollol">)";
    for (int i = 1; i <= 10; ++i) {
        doc += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) doc += "&l" + std::to_string(i - 1) + ";";
        doc += "\">";
    }
    return doc + R"(]><worksheet><sheetData><row r="1"><c t="str"><v>&l10;</v></c></row></sheetData></worksheet>)";
}

std::string deeplyNested(int depth) {
    std::string doc = "<worksheet><sheetData>";
    for (int i = 0; i < depth; ++i) doc += "<a>";
    for (int i = 0; i < depth; ++i) doc += "</a>";
    return doc + "</sheetData></worksheet>";
}

struct WorkbookReaderCase {
    const char* name;
    std::function<std::string()> bytes;
    WorkbookReaderOutcome expected;
};

class WorkbookDecoding : public ::testing::TestWithParam<WorkbookReaderCase> {};

TEST_P(WorkbookDecoding, ReadsOrFailsWithTheRightKind) {
    const WorkbookReaderOutcome got = decode(GetParam().bytes());
    EXPECT_EQ(got, GetParam().expected) << "got " << show(got) << ", expected " << show(GetParam().expected);
}

const std::string kSheet1Rel = ZIPTest::relationship("rId1", "worksheet", "worksheets/sheet1.xml");
const std::string kSheet2Rel = ZIPTest::relationship("rId2", "worksheet", "worksheets/sheet2.xml");

INSTANTIATE_TEST_SUITE_P(
    Structure, WorkbookDecoding,
    ::testing::Values(
        WorkbookReaderCase{"MinimalWorkbook", [] { return ZIPTest::minimalWorkbook(kRow).build(); }, std::string("Sheet1:1{1=number:1}")},
        WorkbookReaderCase{"CompoundFileIsEncrypted",
             [] { return std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0') + ZIPTest::minimalWorkbook(kRow).build(); },
             Failure::encrypted},
        WorkbookReaderCase{"EmptyIsUnsupported", [] { return std::string(); }, Failure::unsupportedFeature},
        WorkbookReaderCase{"PlainTextIsCorrupt", [] { return std::string("name\nalpha\nbeta\n"); }, Failure::corrupt},
        WorkbookReaderCase{"WordProcessingPackageIsCorrupt",
             [] {
                 Archive a;
                 a.entries.emplace_back("word/document.xml", "<document/>");
                 a.entries.emplace_back("_rels/.rels", "<Relationships/>");
                 return a.build();
             },
             Failure::corrupt},
        WorkbookReaderCase{"MissingRelationshipsPartIsCorrupt",
             [] { return workbookReaderChanged(ZIPTest::minimalWorkbook(kRow), [](Archive& a) { a.entries.erase(a.entries.begin() + 1); }); },
             Failure::corrupt},
        WorkbookReaderCase{"NoUsableSheetIsCorrupt",
             [] { return workbookReaderTwoSheets(R"(<sheet name="" r:id="rId1"/><sheet name="NoID"/><sheet name="Other" rel:id="rId1"/>)", kSheet1Rel).build(); },
             Failure::corrupt},
        WorkbookReaderCase{"MissingSheetRelationshipFailsWholeWorkbook",
             [] { return workbookReaderTwoSheets(R"(<sheet name="A" r:id="rId1"/><sheet name="B" r:id="rId9"/>)", kSheet1Rel).build(); },
             Failure::corrupt},
        WorkbookReaderCase{"AbsentSheetPartIsCorrupt",
             [] { return workbookReaderTwoSheets(R"(<sheet name="A" r:id="rId1"/>)", ZIPTest::relationship("rId1", "worksheet", "worksheets/none.xml")).build(); },
             Failure::corrupt},
        WorkbookReaderCase{"SheetTargetAboveRootIsCorrupt",
             [] { return workbookReaderTwoSheets(R"(<sheet name="A" r:id="rId1"/>)", ZIPTest::relationship("rId1", "worksheet", "../../sheet1.xml")).build(); },
             Failure::corrupt},
        WorkbookReaderCase{"SheetOrderFollowsWorkbookPart",
             [] { return workbookReaderTwoSheets(R"(<sheet name="Second" r:id="rId2"/><sheet name="First" r:id="rId1"/>)", kSheet1Rel + kSheet2Rel).build(); },
             std::string("Second:2{2=number:2} | First:1{1=number:1}")},
        WorkbookReaderCase{"TargetFormsAndPlainIDAttribute",
             [] {
                 Archive a = workbookReaderTwoSheets(R"(<x:sheet name="Root" r:id="rId1"/><sheet name="Package" id="rId2"/><sheet name="Up" r:id="rId3"/>)",
                                       ZIPTest::relationship("rId1", "worksheet", "/xl/worksheets/sheet1.xml") +
                                           ZIPTest::relationship("rId2", "worksheet", "xl/worksheets/./sheet2.xml") +
                                           ZIPTest::relationship("rId3", "worksheet", "../xl/worksheets/sheet3.xml"));
                 a.entries.emplace_back("xl/worksheets/sheet3.xml", ZIPTest::worksheetXML(R"(<row r="3"><c r="C3"><v>3</v></c></row>)"));
                 return a.build();
             },
             std::string("Root:1{1=number:1} | Package:2{2=number:2} | Up:3{3=number:3}")},
        // Each sheet owns its rows: a part named twice would be decoded and held twice.
        WorkbookReaderCase{"PartNamedByTwoSheetsIsCorrupt",
             [] {
                 return workbookReaderTwoSheets(R"(<sheet name="A" r:id="rId1"/><sheet name="B" r:id="rId2"/>)",
                                  kSheet1Rel + ZIPTest::relationship("rId2", "worksheet", "../xl/worksheets/./sheet1.xml"))
                     .build();
             },
             Failure::corrupt},
        WorkbookReaderCase{"PartNamedTwiceUnderCanonicallyEquivalentNamesIsCorrupt",
             [] {
                 Archive a = workbookReaderTwoSheets(R"(<sheet name="A" r:id="rId1"/><sheet name="B" r:id="rId2"/>)",
                                       ZIPTest::relationship("rId1", "worksheet", "worksheets/caf%C3%A9.xml") +
                                           ZIPTest::relationship("rId2", "worksheet", "worksheets/cafe%CC%81.xml"));
                 find(a, "xl/worksheets/sheet1.xml")->name = "xl/worksheets/caf\xC3\xA9.xml";
                 return a.build();
             },
             Failure::corrupt},
        WorkbookReaderCase{"PercentEscapedTargetIsDecoded",
             [] {
                 Archive a = workbookReaderTwoSheets(R"(<sheet name="Spaced" r:id="rId1"/>)",
                                       ZIPTest::relationship("rId1", "worksheet", "worksheets/sheet%201.xml"));
                 find(a, "xl/worksheets/sheet1.xml")->name = "xl/worksheets/sheet 1.xml";
                 return a.build();
             },
             std::string("Spaced:1{1=number:1}")},
        WorkbookReaderCase{"SheetWithoutRowsLikeAChartSheet",
             [] {
                 Archive a = workbookReaderTwoSheets(R"(<sheet name="Chart" r:id="rId1"/>)", ZIPTest::relationship("rId1", "chartsheet", "chartsheets/sheet1.xml"));
                 a.entries.emplace_back("xl/chartsheets/sheet1.xml", "<chartsheet><drawing r:id=\"rId1\"/></chartsheet>");
                 return a.build();
             },
             std::string("Chart:")},
        WorkbookReaderCase{"SharedStringsResolved", [] { return ZIPTest::minimalWorkbook(kSharedRow, kSharedStrings).build(); },
             std::string("Sheet1:1{1=text:shared}")},
        WorkbookReaderCase{"SharedStringsEscapesDecoded",
             [] {
                 return ZIPTest::minimalWorkbook(kSharedRow, R"(<sst><si><r><t>a_x000D_</t></r><r><t>b_x005F_x0041_</t></r></si></sst>)")
                     .build();
             },
             std::string("Sheet1:1{1=text:a\rb_x0041_}")},
        WorkbookReaderCase{"WithoutSharedStringsIndexesAreInvalid", [] { return ZIPTest::minimalWorkbook(kSharedRow).build(); },
             std::string("Sheet1:1!{1=invalid:shared-string-index}")},
        WorkbookReaderCase{"SharedStringsTargetAboveRootIsIgnored",
             [] {
                 Archive a = ZIPTest::minimalWorkbook(kSharedRow);
                 a.entries.emplace_back("xl/sharedStrings.xml", kSharedStrings);
                 find(a, "xl/_rels/workbook.xml.rels")->data = ZIPTest::relationshipsXML(
                     kSheet1Rel + ZIPTest::relationship("rId2", "sharedStrings", "../../sharedStrings.xml"));
                 return a.build();
             },
             std::string("Sheet1:1!{1=invalid:shared-string-index}")},
        WorkbookReaderCase{"WithoutStylesNoDisplayText", [] { return ZIPTest::minimalWorkbook(R"(<row r="1"><c s="1"><v>45000</v></c></row>)").build(); },
             std::string("Sheet1:1{1=number:45000}")},
        WorkbookReaderCase{"Date1904InCapitals",
             [] {
                 Archive a = ZIPTest::minimalWorkbook(R"(<row r="1"><c s="1"><v>45000.5</v></c></row>)", "",
                                                      R"(<styleSheet><cellXfs><xf/><xf numFmtId="22"/></cellXfs></styleSheet>)");
                 find(a, "xl/workbook.xml")->data = ZIPTest::workbookXML(R"(<sheet name="Mac" r:id="rId1"/>)", R"(<workbookPr date1904="TRUE"/>)");
                 return a.build();
             },
             std::string("Mac:1{1=number:45000.5|2027-03-16T12:00:00}")},

        // Hostile parts.
        WorkbookReaderCase{"MalformedWorkbookPartIsCorrupt",
             [] { return workbookReaderChanged(ZIPTest::minimalWorkbook(kRow), [](Archive& a) { find(a, "xl/workbook.xml")->data = "<workbook><sheets>"; }); },
             Failure::corrupt},
        WorkbookReaderCase{"MalformedRelationshipsPartIsCorrupt",
             [] { return workbookReaderChanged(ZIPTest::minimalWorkbook(kRow), [](Archive& a) { find(a, "xl/_rels/workbook.xml.rels")->data = "<Relationships"; }); },
             Failure::corrupt},
        WorkbookReaderCase{"MalformedStylesPartIsCorrupt", [] { return ZIPTest::minimalWorkbook(kRow, "", "<styleSheet><cellXfs></styleSheet>").build(); },
             Failure::corrupt},
        WorkbookReaderCase{"MalformedWorksheetIsCorrupt", [] { return ZIPTest::minimalWorkbook("<row><c><v>1</c></row>").build(); }, Failure::corrupt},
        WorkbookReaderCase{"BillionLaughsIsCorrupt",
             [] { return workbookReaderChanged(ZIPTest::minimalWorkbook(kRow), [](Archive& a) { find(a, "xl/worksheets/sheet1.xml")->data = billionLaughs(); }); },
             Failure::corrupt},
        WorkbookReaderCase{"DeepNestingIsCorrupt",
             [] { return workbookReaderChanged(ZIPTest::minimalWorkbook(kRow), [](Archive& a) { find(a, "xl/worksheets/sheet1.xml")->data = deeplyNested(100'000); }); },
             Failure::corrupt},
        WorkbookReaderCase{"ExternalEntityIsNeverLoaded",
             [] {
                 Archive a = ZIPTest::minimalWorkbook(kRow);
                 find(a, "xl/worksheets/sheet1.xml")->data =
                     R"(<?xml version="1.0"?><!DOCTYPE w [<!ENTITY x SYSTEM "file:///etc/passwd">]>)"
                     R"(<worksheet><sheetData><row r="1"><c t="str"><v>&x;</v></c></row></sheetData></worksheet>)";
                 return a.build();
             },
             Failure::corrupt}, // refused with its document type, before any entity is read
        WorkbookReaderCase{"EncryptedPartIsEncrypted",
             [] { return workbookReaderChanged(ZIPTest::minimalWorkbook(kRow), [](Archive& a) { find(a, "xl/worksheets/sheet1.xml")->centralFlags = 1; }); },
             Failure::encrypted},
        WorkbookReaderCase{"PartAboveLimitIsUnsupported",
             [] {
                 return workbookReaderChanged(ZIPTest::minimalWorkbook(kRow), [](Archive& a) {
                     find(a, "xl/worksheets/sheet1.xml")->uncompressedSize = SafeXLSXZIPArchive::maximumEntryBytes + 1;
                 });
             },
             Failure::unsupportedFeature},
        WorkbookReaderCase{"UnsupportedMethodIsUnsupported",
             [] { return workbookReaderChanged(ZIPTest::minimalWorkbook(kRow), [](Archive& a) { find(a, "xl/worksheets/sheet1.xml")->method = 14; }); },
             Failure::unsupportedFeature},
        WorkbookReaderCase{"SizesThatLieAreCorrupt",
             [] { return workbookReaderChanged(ZIPTest::minimalWorkbook(kRow), [](Archive& a) { find(a, "xl/worksheets/sheet1.xml")->uncompressedSize = 20; }); },
             Failure::corrupt},
        WorkbookReaderCase{"TruncatedArchiveIsCorrupt",
             [] {
                 const std::string bytes = ZIPTest::minimalWorkbook(kRow).build();
                 return bytes.substr(0, bytes.size() - 10);
             },
             Failure::corrupt},
        WorkbookReaderCase{"TraversalEntryIsCorrupt",
             [] { return workbookReaderChanged(ZIPTest::minimalWorkbook(kRow), [](Archive& a) { a.entries.emplace_back("xl/../../../tmp/evil", "x"); }); },
             Failure::corrupt},
        WorkbookReaderCase{"DuplicateEntryUnderNFCIsCorrupt",
             [] {
                 return workbookReaderChanged(ZIPTest::minimalWorkbook(kRow), [](Archive& a) {
                     a.entries.emplace_back("xl/caf\xC3\xA9.xml", "1");
                     a.entries.emplace_back("xl/cafe\xCC\x81.xml", "2");
                 });
             },
             Failure::corrupt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorkbookRelationshipTargets, ResolveAgainstTheWorkbookFolder) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
        {"/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
        {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
        {"../docProps/app.xml", "docProps/app.xml"},
        {"./worksheets//sheet1.xml", "xl/worksheets/sheet1.xml"},
        {"worksheets/%E5%90%8D.xml", "xl/worksheets/名.xml"},
        {"XL/sheet.xml", "xl/XL/sheet.xml"},
        {"../../sheet.xml", std::nullopt},
        {"..", std::nullopt},
        {"worksheets/%ZZ.xml", std::nullopt},
        {"worksheets/%FF.xml", std::nullopt},
        {"worksheets/%5Csheet.xml", std::nullopt},
        {"worksheets/%00.xml", std::nullopt},
        {"worksheets\\sheet1.xml", std::nullopt},
        {"/", std::nullopt},
    };
    for (const auto& [target, expected] : cases) EXPECT_EQ(normalizedWorkbookTarget(target), expected) << target;
}

// ---- Files --------------------------------------------------------------------------------

using LQBatchRename::TestSupport::TemporaryFolder;

WorkbookReaderOutcome readFile(const FoundationXLSXWorkbookReaderOpening& opening) {
    return outcomeOf([&] { return opening.openReader()->readWorkbook(); });
}

TEST(FoundationXLSXWorkbookReaderOpening, AcceptsTheFourExtensionsInAnyCase) {
    TemporaryFolder folder;
    const std::string bytes = ZIPTest::minimalWorkbook(kRow).build();
    for (const char* name : {"a.xlsx", "b.XLSX", "c.xlsm", "d.XlTm", "e.xltx"}) {
        EXPECT_EQ(readFile(FoundationXLSXWorkbookReaderOpening(folder.write(name, bytes))), WorkbookReaderOutcome(std::string("Sheet1:1{1=number:1}")))
            << name;
    }
    for (const char* name : {"f.xls", "g.csv", "h", "i.xlsx.bak"}) {
        EXPECT_EQ(readFile(FoundationXLSXWorkbookReaderOpening(folder.write(name, bytes))), WorkbookReaderOutcome(Failure::unsupportedFeature)) << name;
    }
}

TEST(FoundationXLSXWorkbookReaderOpening, LocationsThatAreNoReadableFile) {
    TemporaryFolder folder;
    EXPECT_EQ(readFile(FoundationXLSXWorkbookReaderOpening::fromURL("https://example.invalid/book.xlsx")), WorkbookReaderOutcome(Failure::readFailed));
    EXPECT_EQ(readFile(FoundationXLSXWorkbookReaderOpening::fromURL("book.xlsx")), WorkbookReaderOutcome(Failure::readFailed));
    EXPECT_EQ(readFile(FoundationXLSXWorkbookReaderOpening(fs::path(folder.path()) / "missing.xlsx")), WorkbookReaderOutcome(Failure::readFailed));
    fs::create_directory(fs::path(folder.path()) / "folder.xlsx");
    EXPECT_EQ(readFile(FoundationXLSXWorkbookReaderOpening(fs::path(folder.path()) / "folder.xlsx")), WorkbookReaderOutcome(Failure::readFailed));
    ASSERT_EQ(::mkfifo((fs::path(folder.path()) / "pipe.xlsx").c_str(), 0600), 0);
    EXPECT_EQ(readFile(FoundationXLSXWorkbookReaderOpening(fs::path(folder.path()) / "pipe.xlsx")), WorkbookReaderOutcome(Failure::readFailed));
    EXPECT_EQ(readFile(FoundationXLSXWorkbookReaderOpening(folder.write("empty.xlsx", ""))), WorkbookReaderOutcome(Failure::unsupportedFeature));
}

TEST(FoundationXLSXWorkbookReaderOpening, FileURLsAndStandardizedPaths) {
    TemporaryFolder folder;
    folder.write("名 单.xlsx", ZIPTest::minimalWorkbook(kRow).build());
    const auto opening = FoundationXLSXWorkbookReaderOpening::fromURL(
        "file://" + (fs::path(folder.path()) / "sub/..").string() + "/%E5%90%8D%20%E5%8D%95.xlsx");
    ASSERT_TRUE(opening.url());
    EXPECT_EQ(*opening.url(), fs::path(folder.path()) / "名 单.xlsx");
    EXPECT_EQ(readFile(opening), WorkbookReaderOutcome(std::string("Sheet1:1{1=number:1}")));
    EXPECT_EQ(*FoundationXLSXWorkbookReaderOpening("a/./b/../c.xlsx").url(), fs::path("a/c.xlsx"));
}

TEST(FoundationXLSXWorkbookReader, FileAboveOneGiBIsRefusedUnread) {
    TemporaryFolder folder;
    const auto makeSparse = [&](const std::string& name, const std::string& head) {
        const fs::path file = folder.write(name, head);
        fs::resize_file(file, static_cast<std::uintmax_t>(SafeXLSXZIPArchive::maximumArchiveBytes) + 1);
        return file;
    };
    EXPECT_EQ(readFile(FoundationXLSXWorkbookReaderOpening(makeSparse("big.xlsx", "PK"))), WorkbookReaderOutcome(Failure::unsupportedFeature));
    EXPECT_EQ(readFile(FoundationXLSXWorkbookReaderOpening(makeSparse("big-compound.xlsx", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)))),
              WorkbookReaderOutcome(Failure::encrypted));
}

// ---- Workbooks written by openpyxl and committed fixtures -----------------------------------

class OpenpyxlWorkbooks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = new TemporaryFolder();
        const std::string command = std::string(LQ_SYSTEM_PYTHON) + " " + LQ_TEST_FIXTURES "/xlsx/openpyxl_workbooks.py '" +
                                    s_folder->path() + "' 2>&1";
        s_generated = std::string(LQ_SYSTEM_PYTHON).size() > 0 && std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        delete s_folder;
        s_folder = nullptr;
    }
    void SetUp() override {
        LQ_REQUIRE_SYSTEM_PYTHON("openpyxl");
        ASSERT_TRUE(s_generated) << "openpyxl_workbooks.py did not write the workbooks";
    }
    static XLSXDecodedWorkbook read(const std::string& name) {
        return FoundationXLSXWorkbookReaderOpening(fs::path(s_folder->path()) / name).openReader()->readWorkbook();
    }

    static inline TemporaryFolder* s_folder = nullptr;
    static inline bool s_generated = false;
};

TEST_F(OpenpyxlWorkbooks, DecodesEveryKindOfValue) {
    const auto workbook = read("mixed.xlsx");
    ASSERT_EQ(workbook.sheets.size(), 3u);
    EXPECT_EQ(workbook.sheets[0].name, "Values");
    const std::vector<std::string> expected = {
        "1{1=text:alpha 2=text:  spaced   3=text:张三.txt}",
        "2{1=number:42 2=number:3.5 3=number:-0.25 4=number:100000000000000000000}",
        "3!{1=boolean:true 2=boolean:false 3=invalid:cell-error}",
        "4{1=formula:SUM(A2,B2) 2=number:84}",
        "5{1=number:45000.5|2023-03-15T12:00:00 2=number:45413|2024-05-01 3=number:0.4166666666666667|10:00:00 "
        "4=number:45292.41666666666|2024-01-01T10:00:00}",
        "6{1=number:123|00123 2=number:12 3=number:45000|2023-03-15 4=number:7}",
        "8{1=text:after gap 3=text:gap column 28=text:far}",
    };
    ASSERT_EQ(workbook.sheets[0].rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(DecodedDescription::row(workbook.sheets[0].rows[i]), expected[i]);

    EXPECT_EQ(workbookReaderDescribe(XLSXDecodedWorkbook{{workbook.sheets[1]}}), "名单:1{1=text:李四} 2{1=text:王五.docx}");

    const auto& large = workbook.sheets[2];
    ASSERT_EQ(large.rows.size(), 12'000u);
    for (std::size_t i = 0; i < large.rows.size(); i += 997) {
        const std::string n = std::to_string(i + 1);
        EXPECT_EQ(DecodedDescription::row(large.rows[i]),
                  n + "{1=text:file-" + std::string(5 - n.size(), '0') + n + " 2=number:" + n + "}");
    }
    EXPECT_EQ(DecodedDescription::row(large.rows.back()), "12000{1=text:file-12000 2=number:12000}");
}

TEST_F(OpenpyxlWorkbooks, ReadsThe1904DateSystem) {
    EXPECT_EQ(workbookReaderDescribe(read("dates1904.xlsx")), "Mac:1{1=number:43538.5|2023-03-15T12:00:00} 2{1=number:1|1904-01-02}");
}

TEST(CommittedFixtures, ReadAsWritten) {
    const fs::path folder = fs::path(LQ_TEST_FIXTURES) / "xlsx";
    const auto read = [&](const char* name) {
        return outcomeOf([&] { return FoundationXLSXWorkbookReaderOpening(folder / name).openReader()->readWorkbook(); });
    };
    EXPECT_EQ(read("shared-strings-and-rich-text.xlsx"),
              WorkbookReaderOutcome(std::string("Names:1{1=text:alpha 2=text:bold tail 3=text:漢字かんじ} "
                                  "2{1=text:inline rich 2=number:84 3=text:cached text 5=number:42} "
                                  "3!{1=boolean:true 2=invalid:cell-error} "
                                  "4{1=number:45000|2023-03-15 2=number:123|00123 3=number:0.5|12:00:00 "
                                  "4=number:45000.5|2023-03-15T12:00:00} "
                                  "6{3=text:after gap} | 第二:1{1=text:  spaced  }")));
    EXPECT_EQ(read("date1904.xlsx"), WorkbookReaderOutcome(std::string("Epoch:1{1=number:0|1904-01-01T00:00:00} | Gaps:2{2=text:b}")));
}

} // namespace
