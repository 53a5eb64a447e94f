/*
 * Runs the legacy XLS import against a fake decoder, so the tests need no real workbook file. The
 * fake is moved into XLSWorkbookAdapter, and importWorkbook has to accept both the requested
 * format and the decoder's descriptor before any decoded row can come out. Two parameterised
 * tables cover the descriptor rules and the mapping of decoder exceptions, while the single tests
 * follow one import from request to result. Where a whole XLSImportResult is compared, a stray
 * issue, row or blocking reason fails the test as well.
 */
#include "Infrastructure/Documents/XLSX/LegacyXLSImport.h"
#include "Infrastructure/Documents/XLSX/LegacyXLSWorkbookAdapter.h"

#include "XLSXWorkbookAdapterTestSupport.h"

#include "Packages/Support/CanonicalJSON.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace LQBatchRename::Infrastructure;
using namespace LQBatchRename::Infrastructure::Testing;
using Reason = XLSImportBlockReason;

namespace {

const std::string kRunning = XLSDecoderDescriptor::runningArchitecture();
// Reads kRunning and so must stay below it: constants in one source file are initialised in the
// order they are written. On x86_64 this becomes arm64; any other running value gives x86_64.
const std::string kOther = kRunning == "x86_64" ? "arm64" : "x86_64";

// The baseline that passes the eligibility rules on whatever machine runs the tests, because it
// lists that machine's own architecture. The failing cases are copies of it with fields broken
// through with(), so a new rule has to be satisfied here first.
XLSDecoderDescriptor usable() {
    return XLSDecoderDescriptor{"decoder", "1.0", std::string("licence text"), {kRunning}, XLSDecoderReadiness::ready};
}

// A decoder that describes itself as told and then answers a workbook or throws.
class FakeDecoder final : public XLSWorkbookReaderOpening {
public:
    FakeDecoder(XLSDecoderDescriptor descriptor, XLSDecodedWorkbook workbook, std::function<void()> thrower = {})
        : m_descriptor(std::move(descriptor)), m_workbook(std::move(workbook)), m_thrower(std::move(thrower)) {}

    XLSDecoderDescriptor decoderDescriptor() const override { return m_descriptor; }
    // The reader refers back to this decoder for its count, thrower and workbook, so the decoder
    // has to outlive each reader it opens.
    std::unique_ptr<XLSWorkbookReading> openReader() override { return std::make_unique<Reader>(*this); }

    // Counts calls of readWorkbook, not of openReader: a reader that is opened but not used leaves
    // this at 0.
    int reads = 0;

private:
    struct Reader final : XLSWorkbookReading {
        explicit Reader(FakeDecoder& owner) : owner(owner) {}
        XLSDecodedWorkbook readWorkbook() override {
            // Counted before the thrower runs, so a read that fails is counted too.
            ++owner.reads;
            // An empty std::function tests false, so a decoder built without a thrower goes on to
            // answer its workbook.
            if (owner.m_thrower) owner.m_thrower();
            return owner.m_workbook;
        }
        FakeDecoder& owner;
    };

    XLSDecoderDescriptor m_descriptor;
    XLSDecodedWorkbook m_workbook;
    std::function<void()> m_thrower;
};

// The default limit of 100 is far above the two rows of twoSheets(), so the limit matters only to
// a test that passes its own.
WorkbookImportSpec xlsSpec(std::int64_t rowLimit = 100) {
    return WorkbookImportSpec{1, WorkbookFormat::xls, WorkbookSheetSelection::all(), {}, rowLimit, {true, true}};
}

// One sheet without rows and one with a heading row and a data row. Only column 1 has a heading;
// the second cell of row 2 is invalid, which lets one workbook produce a delivered row and issues
// together.
XLSDecodedWorkbook twoSheets() {
    return XLSDecodedWorkbook{{XLSDecodedSheet{"Empty", {}},
                               XLSDecodedSheet{"Data",
                                               {XLSDecodedRow{1, {XLSDecodedCell{1, text("Name")}}, false},
                                                XLSDecodedRow{2, {XLSDecodedCell{1, number("7")}, XLSDecodedCell{2, invalid()}}, true}}}}};
}

} // namespace

struct EligibilityCase {
    const char* name;
    XLSDecoderDescriptor descriptor;
    // No value means the descriptor is eligible.
    std::optional<Reason> expected;
};

class LegacyXLSEligibility : public ::testing::TestWithParam<EligibilityCase> {};

TEST_P(LegacyXLSEligibility, FirstFailingRuleDecides) {
    EXPECT_EQ(GetParam().descriptor.releaseEligibilityFailure(), GetParam().expected);
}

namespace {
// Each call changes a fresh copy of usable(), so one case cannot leak its change into another.
XLSDecoderDescriptor with(std::function<void(XLSDecoderDescriptor&)> change) {
    XLSDecoderDescriptor d = usable();
    change(d);
    return d;
}
} // namespace

// BlockedBeforeAnythingElse breaks two things, readiness and version, and expects
// decoderUnavailable: readiness is judged before the version. Text made only of white space counts
// as missing, for the identifier and version as for the licence evidence.
INSTANTIATE_TEST_SUITE_P(
    Table, LegacyXLSEligibility,
    ::testing::Values(
        EligibilityCase{"Usable", usable(), std::nullopt},
        EligibilityCase{"Unavailable", XLSDecoderDescriptor::unavailable(), Reason::decoderUnavailable},
        EligibilityCase{"BlockedBeforeAnythingElse", with([](auto& d) { d.readiness = XLSDecoderReadiness::blocked; d.version = ""; }),
                        Reason::decoderUnavailable},
        // The decoder must run on this machine's architecture; another one alone does not do.
        EligibilityCase{"OtherArchitectureOnly", with([](auto& d) { d.supportedArchitectures = {kOther}; }), Reason::decoderNotUniversal},
        EligibilityCase{"BothArchitectures", with([](auto& d) { d.supportedArchitectures = {"arm64", "x86_64"}; }), std::nullopt},
        EligibilityCase{"BlankIdentifier", with([](auto& d) { d.identifier = " \n"; }), Reason::invalidDecoderDescriptor},
        EligibilityCase{"BlankVersion", with([](auto& d) { d.version = "\t"; }), Reason::invalidDecoderDescriptor},
        EligibilityCase{"EvidenceOfSpaces", with([](auto& d) { d.licenseEvidence = "   "; }), Reason::licenseEvidenceMissing},
        EligibilityCase{"NoEvidence", with([](auto& d) { d.licenseEvidence.reset(); }), Reason::licenseEvidenceMissing}),
    [](const auto& info) { return std::string(info.param.name); });

// Absent evidence leaves out its key instead of writing null, and the keys come out in
// alphabetical order. Reading back is checked for a descriptor without evidence and for one with
// it.
TEST(LegacyXLSImport, DescriptorJSONLeavesOutAbsentEvidenceAndReadsBack) {
    const BatchRenameCore::JSONValue json = XLSDecoderDescriptor::unavailable().toJSON();
    EXPECT_EQ(BatchRenameCore::encodeCanonicalJSON(json),
              R"({"identifier":"","readiness":"unavailable","supportedArchitectures":[],"version":""})");
    EXPECT_EQ(XLSDecoderDescriptor::fromJSON(json), XLSDecoderDescriptor::unavailable());
    EXPECT_EQ(XLSDecoderDescriptor::fromJSON(usable().toJSON()), usable());
    EXPECT_EQ(BatchRenameCore::rawValue(Reason::licenseEvidenceMissing), "license-evidence-missing");
    // The enum type is taken from the case itself through decltype, so one lambda serves all three
    // enums, and a case added to allCases is covered without a change here.
    const auto roundTrips = [](auto cases) {
        for (auto c : cases) EXPECT_EQ(BatchRenameCore::fromRawValue<decltype(c)>(BatchRenameCore::rawValue(c)), c);
    };
    roundTrips(BatchRenameCore::allCases<Reason>());
    roundTrips(BatchRenameCore::allCases<XLSDecoderReadiness>());
    roundTrips(BatchRenameCore::allCases<XLSImportStatus>());
}

// A default-constructed adapter behaves like one whose decoder is unavailable: the status is
// blocked, the reason stands in the last field, and no issue is listed.
TEST(LegacyXLSImport, WithoutDecoderTheImportIsBlocked) {
    const XLSImportResult result = XLSWorkbookAdapter().importWorkbook(xlsSpec());
    EXPECT_EQ(result, (XLSImportResult{XLSImportStatus::blocked, {}, {}, {}, Reason::decoderUnavailable}));
}

// A wrong format is a failure with an issue, not a block, so the blocking reason stays empty even
// though the message speaks of the decoder.
TEST(LegacyXLSImport, AnXLSXRequestIsRefusedWhateverTheDecoder) {
    const XLSImportResult result = XLSWorkbookAdapter(std::make_unique<FakeDecoder>(usable(), twoSheets()))
                                       .importWorkbook(WorkbookImportSpec{1, WorkbookFormat::xlsx, WorkbookSheetSelection::all(), {}, 10, {true, true}});
    EXPECT_EQ(result, (XLSImportResult{XLSImportStatus::failure, {}, {},
                                       {WorkbookIssue{WorkbookIssueCode::unsupportedFormat, WorkbookIssueSeverity::error, std::nullopt,
                                                      false, "The legacy XLS decoder is not available for this build."}},
                                       std::nullopt}));
}

TEST(LegacyXLSImport, AnIneligibleDecoderIsNeverRead) {
    auto decoder = std::make_unique<FakeDecoder>(with([](auto& d) { d.licenseEvidence.reset(); }), twoSheets());
    // Taken before the move: moving the unique_ptr hands over ownership but leaves the object
    // where it is. The adapter is a named variable so that the decoder is still alive when reads
    // is checked below.
    FakeDecoder& observed = *decoder;
    const XLSWorkbookAdapter adapter(std::move(decoder));
    const XLSImportResult result = adapter.importWorkbook(xlsSpec());
    EXPECT_EQ(result, (XLSImportResult{XLSImportStatus::blocked, {}, {}, {}, Reason::licenseEvidenceMissing}));
    EXPECT_EQ(observed.reads, 0);
}

struct DecoderFailureCase {
    const char* name;
    // Runs inside readWorkbook, so the error arises after the descriptor has been accepted.
    std::function<void()> thrower;
    XLSImportResult expected;
};

class LegacyXLSDecoderFailure : public ::testing::TestWithParam<DecoderFailureCase> {};

TEST_P(LegacyXLSDecoderFailure, IsMapped) {
    const XLSImportResult result =
        XLSWorkbookAdapter(std::make_unique<FakeDecoder>(usable(), twoSheets(), GetParam().thrower)).importWorkbook(xlsSpec());
    EXPECT_EQ(result, GetParam().expected);
}

namespace {
// The shape shared by the failures: no sheets, no rows, exactly one issue of severity error, and
// no blocking reason.
XLSImportResult failedWith(WorkbookIssueCode code, bool recoverable, const char* message) {
    return XLSImportResult{XLSImportStatus::failure, {}, {},
                           {WorkbookIssue{code, WorkbookIssueSeverity::error, std::nullopt, recoverable, message}}, std::nullopt};
}
// The kind is captured by value because the lambda is called long after this function has
// returned.
auto throwing(XLSReaderFailure::Case kind) {
    return [kind] { throw XLSReaderFailure(kind); };
}
} // namespace

// A decoder that reports itself unavailable only while reading gives the same blocked result as
// having no decoder. Any other kind becomes a failure, and unsupportedFeature is the one that is
// not recoverable. The runtime_error case shows that a foreign exception is caught and reported
// just like readFailed, without its own text.
INSTANTIATE_TEST_SUITE_P(
    Table, LegacyXLSDecoderFailure,
    ::testing::Values(
        DecoderFailureCase{"Encrypted", throwing(XLSReaderFailure::Case::encrypted),
                           failedWith(WorkbookIssueCode::encryptedWorkbook, true, "The legacy XLS workbook is encrypted.")},
        DecoderFailureCase{"Corrupt", throwing(XLSReaderFailure::Case::corrupt),
                           failedWith(WorkbookIssueCode::corruptWorkbook, true, "The legacy XLS workbook is corrupt.")},
        DecoderFailureCase{"Unsupported", throwing(XLSReaderFailure::Case::unsupportedFeature),
                           failedWith(WorkbookIssueCode::unsupportedFormat, false, "The legacy XLS decoder is not available for this build.")},
        DecoderFailureCase{"DecoderUnavailable", throwing(XLSReaderFailure::Case::decoderUnavailable),
                           XLSImportResult{XLSImportStatus::blocked, {}, {}, {}, Reason::decoderUnavailable}},
        DecoderFailureCase{"ReadFailed", throwing(XLSReaderFailure::Case::readFailed),
                           failedWith(WorkbookIssueCode::readFailed, true, "The legacy XLS workbook could not be read.")},
        DecoderFailureCase{"OtherError", [] { throw std::runtime_error("x"); },
                           failedWith(WorkbookIssueCode::readFailed, true, "The legacy XLS workbook could not be read.")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LegacyXLSImport, ADecodedWorkbookRunsThroughTheXLSXRules) {
    const XLSImportResult result = XLSWorkbookAdapter(std::make_unique<FakeDecoder>(usable(), twoSheets())).importWorkbook(xlsSpec());
    // Partial, because a row was delivered although issues were raised. Row 1 supplies the heading
    // "Name", which leaves row 2 as the only data row, carrying just the cell in the headed
    // column.
    EXPECT_EQ(result.status, XLSImportStatus::partial);
    EXPECT_FALSE(result.blockingReason.has_value());
    EXPECT_EQ(result.selectedSheets, (std::vector<std::string>{"Empty", "Data"}));
    EXPECT_EQ(result.rows, (std::vector<WorkbookRow>{WorkbookRow{
                               "Data", 2, {WorkbookCell{{"Data", 2, 1}, "Name", WorkbookCellValue::number("7")}}}}));
    // Only the codes and their order are compared: the empty first sheet is reported before the
    // row issue of the second.
    std::vector<WorkbookIssueCode> codes;
    for (const WorkbookIssue& issue : result.issues) codes.push_back(issue.code);
    EXPECT_EQ(codes, (std::vector<WorkbookIssueCode>{WorkbookIssueCode::emptySheet, WorkbookIssueCode::invalidRow}));
}

TEST(LegacyXLSImport, TheRowLimitIsJudgedAfterTheWorkbookIsRead) {
    auto decoder = std::make_unique<FakeDecoder>(usable(), twoSheets());
    FakeDecoder& observed = *decoder;
    const XLSWorkbookAdapter adapter(std::move(decoder));
    // With a limit of 0 the single data row is already too many. The read count of 1 shows that
    // the decoder ran first, and the result carries no rows at all instead of a shortened list.
    const XLSImportResult result = adapter.importWorkbook(xlsSpec(0));
    EXPECT_EQ(observed.reads, 1);
    EXPECT_EQ(result, failedWith(WorkbookIssueCode::rowLimitExceeded, true, "The workbook exceeds the configured row limit."));
}
