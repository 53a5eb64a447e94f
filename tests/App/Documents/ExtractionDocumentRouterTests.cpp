/*
 * Follows an extraction plan on its way to a document, at three depths. The bridge test looks at
 * the write request built from a plan. The router tests run over in-memory ports and check the
 * result or error together with the log lines and diagnostic events. The store fixture joins
 * planner, router and real output store on a temporary folder, then reads the files back, partly
 * through Python libraries. Its grant comes from registering the output folder, which has to
 * happen before a plan is made.
 */
#include "App/Documents/ExtractionDocumentRouterV1.h"

#include "App/Documents/DocumentOutputAdapterV1.h"
#include "App/Documents/OOXMLDocumentReopenerV1.h"
#include "App/Documents/ProductDocumentOutputStoreV1.h"
#include "DocumentPipelineFakes.h"
#include "Features/Extraction/ExtractionOperationLog.h"
#include "Features/Extraction/ExtractionPlannerV1.h"
#include "Features/Extraction/ExtractionViewModelV1.h"
#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"
#include "OOXMLTestSupport.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/RealFileSystemFixtures.h"
#include "support/RecordingLogSink.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

using namespace LQBatchRename;
using namespace LQBatchRename::Testing;
using Infrastructure::DocumentAdapterErrorV1;
using Infrastructure::DocumentOpenability;
using Infrastructure::ExtractionOutputFormat;
using F = ExtractionFieldV1;

namespace {

using Strings = std::vector<std::string>;

// The identity is derived from the id, so records with different ids also differ in identity.
ExtractionRecordV1 record(std::string id, std::map<F, std::string> values) {
    return ExtractionRecordV1{id, "identity-" + id, std::move(values)};
}

// Output name, format and grant are fixed here. A test that needs another value changes the
// returned plan or builds its own.
ExtractionPlanV1 plan(ExtractionSourceKindV1 kind, std::vector<F> fields, std::vector<ExtractionRecordV1> records,
                      std::string requestID = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8") {
    return ExtractionPlanV1{std::move(requestID), kind, std::move(fields), "names.txt", ExtractionOutputFormat::txt,
                            "grant",             std::move(records)};
}

// Each row as "row:cell|cell", each cell as "column=field:text".
Strings table(const Infrastructure::DocumentWriteRequest& request) {
    Strings out;
    for (const auto& row : request.asExtraction()->rows) {
        std::string line = row.sheet + "/" + std::to_string(row.sourceRow) + ":";
        for (const auto& cell : row.cells) {
            // These checks do not stop the helper: a wrong cell marks the calling test as failed,
            // and the line is still built for comparison.
            EXPECT_EQ(cell.coordinate.row, row.sourceRow);
            EXPECT_EQ(cell.value.kind(), Infrastructure::WorkbookCellValue::Case::text);
            // The bar ends each cell instead of separating cells, so an empty text stays visible,
            // as in "1=modification-time:|".
            line += std::to_string(cell.coordinate.column) + "=" + cell.field + ":" + cell.value.stringValue() + "|";
        }
        out.push_back(line);
    }
    return out;
}

// The extension never becomes a column: "report" and "xlsx" are joined to "report.xlsx", and an
// empty extension adds no dot, leaving "README". When the plan does not ask for the extension, the
// bare name is used. A folder name such as "photos.2024" stays whole. A value missing from the
// record still gets its cell, with empty text. Rows start at 2, which leaves row 1 for the heading
// seen in the workbook test further down.
TEST(ExtractionDocumentBridge, BuildsColumnsRowsAndCells) {
    struct Case {
        const char* name;
        ExtractionPlanV1 plan;
        Strings fields;
        Strings rows;
    };
    const Case cases[] = {
        {"FileFullNames",
         plan(ExtractionSourceKindV1::file, {F::name, F::extensionName, F::path},
              {record("a", {{F::name, "report"}, {F::extensionName, "xlsx"}, {F::path, "/p/report.xlsx"}}),
               record("b", {{F::name, "README"}, {F::extensionName, ""}, {F::path, "/p/README"}})}),
         {"name", "path"},
         {"Sheet1/2:1=name:report.xlsx|2=path:/p/report.xlsx|", "Sheet1/3:1=name:README|2=path:/p/README|"}},
        {"FileBaseNames", plan(ExtractionSourceKindV1::file, {F::name, F::path}, {record("a", {{F::name, "report"}, {F::path, "/r"}})}),
         {"name", "path"},
         {"Sheet1/2:1=name:report|2=path:/r|"}},
        {"FolderAndMissingTime",
         plan(ExtractionSourceKindV1::folder, {F::modificationTime, F::name}, {record("d", {{F::name, "photos.2024"}})}),
         {"modification-time", "name"},
         {"Sheet1/2:1=modification-time:|2=name:photos.2024|"}},
    };
    for (const Case& c : cases) {
        const auto request = ExtractionDocumentBridgeV1().makeWriteRequest(c.plan);
        const auto& spec = request.asExtraction()->spec;
        EXPECT_EQ(spec.fields, c.fields) << c.name;
        EXPECT_EQ(table(request), c.rows) << c.name;
        EXPECT_EQ(spec.schemaVersion, 1);
        EXPECT_EQ(spec.outputName, "names.txt");
        EXPECT_EQ(spec.targetGrantID, "grant");
    }
    // The ids run against the alphabet, so sorting anywhere in the bridge would show: both the
    // ordering list and the rows must keep the order of the plan.
    const auto three = ExtractionDocumentBridgeV1().makeWriteRequest(plan(
        ExtractionSourceKindV1::file, {F::name},
        {record("z", {{F::name, "1"}}), record("y", {{F::name, "2"}}), record("x", {{F::name, "3"}})}));
    EXPECT_EQ(three.asExtraction()->spec.ordering, (Strings{"z", "y", "x"}));
    EXPECT_EQ(table(three), (Strings{"Sheet1/2:1=name:1|", "Sheet1/3:1=name:2|", "Sheet1/4:1=name:3|"}));
}

// A router over the fake ports; its log lines go to a recording sink.
struct RouterFixture {
    // Declaration order matters in this struct: installedLog is initialized from log, and router
    // from ports, reopener and the diagnostics receiver, so they have to stay above their users.
    std::shared_ptr<FakeOutputPorts> ports = std::make_shared<FakeOutputPorts>();
    std::shared_ptr<FakeReopener> reopener = std::make_shared<FakeReopener>();
    RecordedDiagnostics diagnostics;
    std::shared_ptr<Fakes::RecordingLogSink> log = std::make_shared<Fakes::RecordingLogSink>();
    Fakes::ScopedLogSink installedLog{log};
    // The encoder list holds txt alone, so plans sent through this router have to ask for that
    // format. The router gets the receiver, not the ready-made context, and therefore supplies
    // operation, counts and request ID itself.
    ExtractionDocumentRouterV1 router{
        ExtractionDocumentBridgeV1{},
        DocumentWriteAndReopenPipelineV1(
            std::make_shared<DocumentOutputAdapterV1>(
                std::vector<std::shared_ptr<const DocumentPayloadEncodingV1>>{std::make_shared<FakeEncoder>(ExtractionOutputFormat::txt)},
                ports, ports),
            reopener),
        BatchRenameCore::RenameDiagnosticsV1(diagnostics.receiver)};
    // The id contains "secret" as a marker that the log test searches for.
    ExtractionPlanV1 onePlan = plan(ExtractionSourceKindV1::folder, {F::name}, {record("secret-folder", {{F::name, "秘密"}})});
};

TEST(ExtractionDocumentRouter, LogsLabelsReportsBridgeStagesAndReturnsUnverifiedResults) {
    RouterFixture f;
    // A document that cannot be reopened is still returned by exportPlan, with its openability
    // telling the caller, and is not turned into an exception.
    f.reopener->answer = DocumentOpenability::reopenFailed;
    const auto result = f.router.exportPlan(f.onePlan);
    EXPECT_EQ(result.openability, DocumentOpenability::reopenFailed);

    const Strings events = f.diagnostics.summary();
    // An assertion, not an expectation, because the indexing below needs two elements. The events
    // between the bridge and the reopen are deliberately not compared here.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "extraction-bridge-started");
    EXPECT_EQ(events[1], "extraction-bridge-completed");
    EXPECT_EQ(events.back(), "extraction-reopen-failed:reopen-failed");
    const auto first = f.diagnostics.receiver->snapshot().front();
    // The operation follows the source kind of the plan, here a folder, and both non-zero counts
    // come from its single record.
    EXPECT_EQ(first.operation(), BatchRenameCore::RenameDiagnosticOperationV1::extractFolderNames);
    EXPECT_EQ(*first.counts(), BatchRenameCore::RenameDiagnosticCountsV1(1, 0, 0, 0, 0, 0, 1));

    const auto lines = f.log->lines();
    ASSERT_EQ(lines.size(), 2u);
    // A valid request ID is printed in lower case although the plan holds it in upper case, and
    // the target grant appears only as an opaque label.
    EXPECT_EQ(lines[0].message, "extraction bridge begin request=6ba7b810-9dad-11d1-80b4-00c04fd430c8 source=folder "
                                "format=txt fields=name items=1 target=" +
                                    ExtractionOperationLog::opaqueLabel("grant"));
    EXPECT_EQ(lines[1].message, "extraction bridge result request=6ba7b810-9dad-11d1-80b4-00c04fd430c8 source=folder "
                                "format=txt items=1 openability=reopenFailed");
    for (const auto& line : lines) EXPECT_EQ(line.message.find("secret"), std::string::npos);
}

TEST(ExtractionDocumentRouter, RethrowsThePipelineErrorAfterTheFailureLine) {
    RouterFixture f;
    // An unparsable ID must not stop the export. It costs the events their request ID, and the log
    // shows an opaque label in place of the raw text.
    f.onePlan.requestID = "not a uuid";
    // ENOSPC is the errno for a full device, which the failure line below has to name as
    // disk-full.
    f.ports->persistFailure = std::make_exception_ptr(std::system_error(ENOSPC, std::system_category(), "write"));
    std::optional<ExtractionExportOutcomeV1> outcome;
    // This overload hands the error over in the outcome and does not throw. The outcome is checked
    // right after the call, so the callback must have run by the time exportPlan returns.
    f.router.exportPlan(f.onePlan, [&](ExtractionExportOutcomeV1 o) { outcome = std::move(o); });
    ASSERT_TRUE(outcome);
    // Required before the rethrow, since std::rethrow_exception must not be given a null pointer.
    ASSERT_TRUE(outcome->error);
    EXPECT_THROW(std::rethrow_exception(outcome->error), std::system_error);

    const auto lines = f.log->lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].level, Fakes::LogLevel::error);
    EXPECT_EQ(lines[1].message, "extraction bridge failed request=" + ExtractionOperationLog::opaqueLabel("not a uuid") +
                                    " source=folder format=txt items=1 error=disk-full");
    for (const auto& event : f.diagnostics.receiver->snapshot()) EXPECT_FALSE(event.requestID());
}

// ---------------------------------------------------------------------------------------------
// End to end: planner, bridge, router, the three encoders and the real output store.

class ExportThroughTheStore : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is created before it is registered, and the grant obtained here goes into
        // every plan that planFor() makes.
        m_out = m_tmp / "out";
        Infrastructure::Testing::makeFolder(m_out);
        m_grant = m_store->registerAuthorizedDirectory(m_out);
    }

    ExtractionPlanV1 planFor(ExtractionOutputFormat format, const std::string& outputName) const {
        ExtractionPlanRequestV1 request{"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", ExtractionSourceKindV1::file,
                                        {F::name, F::extensionName, F::path}, outputName, format, m_grant, {}};
        // Picked for their edge cases: multi-byte text with two dots, characters that XML has to
        // escape, and a name without an extension. All three must come out unchanged in each
        // format.
        const std::vector<std::string> names{"报告.final.xlsx", "a<&\">b.txt", "README"};
        for (std::size_t i = 0; i < names.size(); ++i) {
            request.sources.push_back({"item-" + std::to_string(i), "id-" + std::to_string(i), ExtractionSourceKindV1::file,
                                       names[i], "/home/u/" + names[i], std::nullopt, std::nullopt});
        }
        return ExtractionPlannerV1("UTC").makePlan(request);
    }

    // Writes to *error only when the export throws; a success leaves the old value in place. The
    // caller therefore has to pass a pointer that is null beforehand.
    std::vector<ExtractionOperationEventV1> exportWithTrace(const ExtractionPlanV1& plan, std::exception_ptr* error) {
        auto events = std::make_shared<std::vector<ExtractionOperationEventV1>>();
        const ExtractionOperationTraceV1 trace(BatchRenameCore::UUID::random(), ExtractionOperationSourceKindV1::file,
                                               static_cast<std::int64_t>(plan.records.size()), plan.outputFormat,
                                               ExtractionOperationDiagnosticsV1([events](const auto& e) { events->push_back(e); }));
        // Events are collected between start() and one of the two finish() calls. Both endings
        // close the trace, so the last event tells how the export went.
        trace.start();
        try {
            trace.finish(m_router.exportPlan(plan, &trace));
        } catch (const std::exception& e) {
            *error = std::current_exception();
            trace.finish(e);
        }
        return *events;
    }

    Infrastructure::Testing::TemporaryFolder m_tmp;
    std::string m_out;
    // Must be declared before m_router, whose initializer passes this one store for all three
    // ports. Sharing it also means that the grant registered in SetUp is known to the store the
    // router writes through.
    std::shared_ptr<ProductDocumentOutputStoreV1> m_store = std::make_shared<ProductDocumentOutputStoreV1>(Infrastructure::LinuxFileSystemCalls::shared());
    std::string m_grant;
    ExtractionDocumentRouterV1 m_router{ExtractionDocumentBridgeV1{},
                                        SupportedDocumentOutputPipelineFactoryV1::make(m_store, m_store, m_store),
                                        BatchRenameCore::RenameDiagnosticsV1::disabled()};
};

TEST_F(ExportThroughTheStore, TxtIsWrittenVerifiedAndNeverOverwritten) {
    std::exception_ptr error;
    const auto events = exportWithTrace(planFor(ExtractionOutputFormat::txt, "names.txt"), &error);
    ASSERT_FALSE(error);
    const std::string expected = "报告.final.xlsx  /home/u/报告.final.xlsx\r\na<&\">b.txt  /home/u/a<&\">b.txt\r\n"
                                 "README  /home/u/README\r\n";
    EXPECT_EQ(Infrastructure::Testing::readFile(m_out + "/names.txt"), expected);
    EXPECT_EQ(events.back().stage, ExtractionOperationStageV1::terminal);
    EXPECT_EQ(events.back().outcome, ExtractionOperationOutcomeV1::succeeded);
    EXPECT_TRUE(events.back().persisted);

    // The same name again: refused, the first document untouched, the failure classified.
    const auto second = exportWithTrace(planFor(ExtractionOutputFormat::txt, "names.txt"), &error);
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        // The same failure is checked in three forms: the errno EEXIST, the stable log code
        // output-conflict and the trace code writeConflict. An exception of another type would
        // escape this try and fail the test.
        EXPECT_EQ(e.code().value(), EEXIST);
        EXPECT_EQ(ExtractionOperationLog::stableErrorCode(e), "output-conflict");
    }
    EXPECT_EQ(Infrastructure::Testing::readFile(m_out + "/names.txt"), expected);
    EXPECT_EQ(second.back().outcome, ExtractionOperationOutcomeV1::failed);
    EXPECT_EQ(second.back().failureCode, ExtractionOperationFailureCodeV1::writeConflict);
    EXPECT_FALSE(second.back().persisted);
    // A count of one shows that the refused export left nothing beside names.txt, such as a
    // partial or temporary file.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_out)) ++entries;
    EXPECT_EQ(entries, 1u);
}

// The router's own validation comes first, then independent libraries read the same files, so a
// mistake shared by the encoder and the reopener would still show up.
TEST_F(ExportThroughTheStore, OfficeDocumentsOpenInOutsideReaders) {
    LQ_REQUIRE_SYSTEM_PYTHON("openpyxl");
    LQ_REQUIRE_SYSTEM_PYTHON("docx");
    for (const auto format : {ExtractionOutputFormat::xlsx, ExtractionOutputFormat::docx}) {
        const std::string name = "names." + std::string(BatchRenameCore::rawValue(format));
        const auto result = m_router.exportPlan(planFor(format, name));
        EXPECT_EQ(result.openability, DocumentOpenability::reopenValidated) << name;
    }
    // Prints each row with bars between the cells and an empty string for a cell without a value.
    // The first line expected is the heading row, which the workbook has and the text document
    // below does not.
    const auto xlsx = runPython(
        "import openpyxl, sys\n"
        "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
        "for row in ws.iter_rows(values_only=True): print('|'.join('' if v is None else v for v in row))\n",
        {m_out + "/names.xlsx"});
    EXPECT_EQ(xlsx.exitCode, 0) << xlsx.output;
    EXPECT_EQ(xlsx.output, "文件名称|文件路径\n报告.final.xlsx|/home/u/报告.final.xlsx\na<&\">b.txt|/home/u/a<&\">b.txt\n"
                           "README|/home/u/README\n");
    // One paragraph per record, its values joined by two spaces as in the txt format. The XML
    // characters in "a<&\">b.txt" must read back as plain text.
    const auto docx = runPython("import docx, sys\nfor p in docx.Document(sys.argv[1]).paragraphs: print(p.text)\n",
                                {m_out + "/names.docx"});
    EXPECT_EQ(docx.exitCode, 0) << docx.output;
    EXPECT_EQ(docx.output, "报告.final.xlsx  /home/u/报告.final.xlsx\na<&\">b.txt  /home/u/a<&\">b.txt\nREADME  /home/u/README\n");
}

// The items of `folder` as the workspace lists them: each name as the file system gives it.
std::vector<ExtractionSourceSnapshotV1> listedFiles(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    EXPECT_NE(dir, nullptr) << folder;
    // EXPECT_NE records the failure but lets the function go on, so this return is what keeps a
    // null pointer away from readdir.
    if (dir == nullptr) return {};
    while (const dirent* entry = ::readdir(dir)) {
        // Copied into a string at once, because the next readdir call may overwrite the entry.
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting ties the "item-N" ids to the names and not to the
    // directory layout.
    std::sort(names.begin(), names.end());
    std::vector<ExtractionSourceSnapshotV1> sources;
    for (const std::string& name : names) {
        struct stat status {};
        // lstat describes the entry itself, so a symbolic link would give its own inode number and
        // not that of its target.
        EXPECT_EQ(::lstat((folder + "/" + name).c_str(), &status), 0) << name;
        sources.push_back({"item-" + std::to_string(sources.size()), "inode-" + std::to_string(status.st_ino),
                           ExtractionSourceKindV1::file, name, folder + "/" + name, std::nullopt, std::nullopt});
    }
    return sources;
}

TEST_F(ExportThroughTheStore, NamesThatAreNotUTF8AreRefusedAtPlanningForEveryFormat) {
    const std::string in = m_tmp / "in";
    Infrastructure::Testing::makeFolder(in);
    // Byte FF never occurs in UTF-8, and E9 opens a three-byte sequence but is followed by a dot.
    // Two of the three names are therefore invalid, with one good name among them.
    for (const char* name : {"bad\xFF.txt", "fine.txt", "caf\xE9.docx"}) Infrastructure::Testing::writeFile(in + "/" + name);
    const std::vector<ExtractionSourceSnapshotV1> sources = listedFiles(in);
    // Confirms that the file system kept all three names; otherwise the count in the message below
    // would mean nothing.
    ASSERT_EQ(sources.size(), 3u);

    for (const auto format : {ExtractionOutputFormat::txt, ExtractionOutputFormat::xlsx, ExtractionOutputFormat::docx}) {
        SCOPED_TRACE(std::string(BatchRenameCore::rawValue(format)));
        // A new view model for each format, so that no message or preview from the previous round
        // can satisfy the checks.
        ExtractionViewModelV1 vm(ExtractionSourceKindV1::file, ExtractionPlannerV1("UTC"),
                                 std::make_shared<ExtractionDocumentRouterV1>(m_router),
                                 BatchRenameCore::RenameDiagnosticsV1::disabled());
        vm.replaceSources(sources);
        vm.setTargetGrantID(m_grant);
        vm.setIncludesExtension(true);
        vm.setIncludesPath(true);
        vm.setOutputFormat(format);
        vm.exportDocument("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
        // The message counts the 2 bad names out of 3 sources. The valid file is not exported by
        // itself: one bad name is enough to refuse the whole export.
        EXPECT_EQ(vm.message(), "有 2 个项目的名称或所在路径不是有效的 UTF-8 文本，无法处理，请先在文件管理器中修改名称后重试");
        // No records either, since the refusal comes while planning, before there is anything to
        // preview or encode.
        EXPECT_TRUE(vm.previewRecords().empty());
        // Nothing was written, under any name.
        EXPECT_TRUE(std::filesystem::is_empty(m_out));
    }
}

} // namespace
