/*
 * Pins down which export requests the planner accepts, what a plan contains, and how errors become
 * stable codes and user messages. Each table row starts from one valid request, changes it, and
 * names the error expected, if there is one. Rows that break two rules at once fix the order in
 * which the rules are checked. Further tests split names into base and extension, format times in
 * a given zone, and compare the codes and Chinese messages made from errors.
 */
#include "Features/Extraction/ExtractionOperationLog.h"
#include "Features/Extraction/ExtractionPlannerV1.h"

#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"

#include <gtest/gtest.h>

#include <functional>
#include <system_error>

using namespace LQBatchRename;
using Infrastructure::ExtractionOutputFormat;
using Case = ExtractionPlanErrorV1::Case;
using F = ExtractionFieldV1;

namespace {

// Builds a source without timestamps. Without an explicit identity it derives one from the id, so
// different ids give different identities and a repeated id repeats the identity too.
ExtractionSourceSnapshotV1 file(std::string id, std::string name, std::string identity = {}) {
    // The id is used three times in this list, so it is copied; only name, used once, is moved.
    return ExtractionSourceSnapshotV1{id, identity.empty() ? "identity-" + id : identity, ExtractionSourceKindV1::file,
                                      std::move(name), "/home/u/" + id, std::nullopt, std::nullopt};
}

// The planner accepts this request as it stands, which the Valid row confirms. A row's error
// therefore comes from its own change.
ExtractionPlanRequestV1 baseRequest() {
    return ExtractionPlanRequestV1{"request-1", ExtractionSourceKindV1::file, {F::name}, "names.txt",
                                   ExtractionOutputFormat::txt, "grant-1", {file("a", "report.final.xlsx")}};
}

// The change edits a fresh copy of the base request, so rows do not affect each other. The name
// becomes part of the test name and must be unique and alphanumeric.
struct Row {
    const char* name;
    std::function<void(ExtractionPlanRequestV1&)> change;
    std::optional<ExtractionPlanErrorV1> expected; // absent: planning succeeds
};

ExtractionPlanErrorV1 err(Case kind, std::string payload = {}) { return ExtractionPlanErrorV1(kind, std::move(payload)); }

class PlannerRules : public ::testing::TestWithParam<Row> {};

TEST_P(PlannerRules, RefusesTheFirstBrokenRule) {
    ExtractionPlanRequestV1 request = baseRequest();
    GetParam().change(request);
    const ExtractionPlannerV1 planner("UTC");
    if (!GetParam().expected) {
        // Without an expected error the row passes if planning does not throw; the contents of the
        // plan are checked in a separate test.
        EXPECT_NO_THROW(planner.makePlan(request));
        return;
    }
    try {
        planner.makePlan(request);
        ADD_FAILURE() << "planned";
    } catch (const ExtractionPlanErrorV1& error) {
        EXPECT_EQ(error, *GetParam().expected) << error.description();
    }
}

// Repeats a whole string, which std::string(count, char) cannot do for a character of several
// bytes, such as 名 with its three bytes in UTF-8.
std::string repeated(std::string_view unit, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += unit;
    return out;
}

// Lengths are limits in bytes, not characters. A request ID may have 200 bytes, so 67 characters
// of three bytes, 201 in all, are refused. An output name may have 255: 251 + 4 passes, while 84 ×
// 3 + 4 = 256 does not. The grant is checked before the sources, and the sources before the output
// name. The extension is compared without regard to case, and a name that is just txt passes as
// well.
INSTANTIATE_TEST_SUITE_P(
    Table, PlannerRules,
    ::testing::Values(
        Row{"Valid", [](auto&) {}, std::nullopt},
        Row{"RequestID200Bytes", [](auto& r) { r.requestID = std::string(200, 'r'); }, std::nullopt},
        Row{"RequestIDWithSpaces", [](auto& r) { r.requestID = "a b"; }, std::nullopt},
        Row{"RequestID201Bytes", [](auto& r) { r.requestID = std::string(201, 'r'); }, err(Case::invalidRequestID)},
        Row{"RequestID67ThreeByteCharacters", [](auto& r) { r.requestID = repeated("名", 67); }, err(Case::invalidRequestID)},
        Row{"RequestIDWithTab", [](auto& r) { r.requestID = "a\tb"; }, err(Case::invalidRequestID)},
        Row{"RequestIDWithDelete", [](auto& r) { r.requestID = "a\x7F"; }, err(Case::invalidRequestID)},
        Row{"EmptyGrantBeforeEmptySources", [](auto& r) { r.targetGrantID.clear(); r.sources.clear(); },
            err(Case::invalidTargetGrantID)},
        Row{"EmptySourcesBeforeName", [](auto& r) { r.sources.clear(); r.outputName.clear(); }, err(Case::emptySources)},
        Row{"UpperCaseExtension", [](auto& r) { r.outputName = "names.TXT"; }, std::nullopt},
        Row{"BareExtensionName", [](auto& r) { r.outputName = "txt"; }, std::nullopt},
        Row{"WrongExtension", [](auto& r) { r.outputName = "names.xlsx"; }, err(Case::outputExtensionMismatch, "txt")},
        Row{"TrailingDot", [](auto& r) { r.outputName = "names.txt."; }, err(Case::invalidOutputName)},
        Row{"EmptyName", [](auto& r) { r.outputName.clear(); }, err(Case::invalidOutputName)},
        Row{"LeadingSpace", [](auto& r) { r.outputName = " names.txt"; }, err(Case::invalidOutputName)},
        Row{"TrailingIdeographicSpace", [](auto& r) { r.outputName = "names.txt\u3000"; }, err(Case::invalidOutputName)},
        Row{"Slash", [](auto& r) { r.outputName = "a/names.txt"; }, err(Case::invalidOutputName)},
        Row{"Backslash", [](auto& r) { r.outputName = "a\\names.txt"; }, err(Case::invalidOutputName)},
        Row{"InnerLineBreak", [](auto& r) { r.outputName = "a\nb.txt"; }, err(Case::invalidOutputName)},
        Row{"InnerCarriageReturn", [](auto& r) { r.outputName = "a\rb.txt"; }, err(Case::invalidOutputName)},
        Row{"LeadingDot", [](auto& r) { r.outputName = ".names.txt"; }, err(Case::invalidOutputName)},
        Row{"DotDot", [](auto& r) { r.outputName = ".."; }, err(Case::invalidOutputName)},
        Row{"NameOf255Bytes", [](auto& r) { r.outputName = std::string(251, 'n') + ".txt"; }, std::nullopt},
        Row{"NameOver255Bytes", [](auto& r) { r.outputName = repeated("名", 84) + ".txt"; }, err(Case::invalidOutputName)},
        Row{"InvalidUTF8", [](auto& r) { r.outputName = "\xFF.txt"; }, err(Case::invalidOutputName)},
        Row{"DuplicateField", [](auto& r) { r.selectedFields = {F::name, F::path, F::name}; },
            ExtractionPlanErrorV1::duplicate(F::name)},
        Row{"NameFieldRequired", [](auto& r) { r.selectedFields = {F::path}; }, err(Case::nameFieldRequired)},
        Row{"ExtensionForFolders",
            [](auto& r) {
                // The source itself stays a file, so its kind does not match either. The expected
                // error shows that the field rule is checked before the sources.
                r.sourceKind = ExtractionSourceKindV1::folder;
                r.selectedFields = {F::name, F::extensionName};
            },
            err(Case::extensionUnavailableForFolders)},
        Row{"ExtensionForFiles", [](auto& r) { r.selectedFields = {F::name, F::extensionName}; }, std::nullopt},
        Row{"EmptyDisplayName", [](auto& r) { r.sources[0].displayName.clear(); }, err(Case::invalidSource, "a")},
        Row{"EmptyIdentity", [](auto& r) { r.sources[0].stableIdentity.clear(); }, err(Case::invalidSource, "a")},
        Row{"DuplicateItemIDWinsOverKind",
            [](auto& r) {
                // Same id, hence also the same derived identity, and the wrong kind on the next
                // line. Three rules are broken and the repeated item ID is the one reported.
                auto second = file("a", "other");
                second.kind = ExtractionSourceKindV1::folder;
                r.sources.push_back(second);
            },
            err(Case::duplicateItemID, "a")},
        Row{"DuplicateIdentityCarriesIdentity", [](auto& r) { r.sources.push_back(file("b", "x", "identity-a")); },
            err(Case::duplicateStableIdentity, "identity-a")},
        Row{"NameNotUTF8", [](auto& r) { r.sources[0].displayName = "bad\xFF.txt"; }, ExtractionPlanErrorV1::namesNotUTF8(1)},
        Row{"NamesNotUTF8AreCountedOverTheList",
            [](auto& r) {
                // One good name among three bad ones, so the expected count is 3 out of four
                // sources. The planner has to go through the whole list instead of stopping at the
                // first bad name.
                r.sources.push_back(file("b", "fine.txt"));
                // The byte E9 opens a three-byte sequence in UTF-8, but a dot follows instead of a
                // continuation byte. The C3 in the next name is cut short in the same way.
                r.sources.push_back(file("c", "caf\xE9.txt"));
                r.sources.push_back(file("d", "\xC3.txt"));
                r.sources[0].displayName = "bad\xFF.txt";
            },
            ExtractionPlanErrorV1::namesNotUTF8(3)},
        Row{"ExtensionNotUTF8", [](auto& r) { r.sources[0].displayName = "a.\xFE"; }, ExtractionPlanErrorV1::namesNotUTF8(1)},
        Row{"FolderNameNotUTF8",
            [](auto& r) {
                r.sourceKind = ExtractionSourceKindV1::folder;
                // Changed together with the request's kind; otherwise the row would run into a
                // kind mismatch as well.
                r.sources[0].kind = ExtractionSourceKindV1::folder;
                r.sources[0].displayName = "dir\xFF";
            },
            ExtractionPlanErrorV1::namesNotUTF8(1)},
        Row{"ChosenPathNotUTF8",
            [](auto& r) {
                // The path is checked because it is selected. The PathNotChosenIsNotWritten row
                // has the same bad path without this selection and plans successfully.
                r.selectedFields = {F::name, F::path};
                r.sources[0].displayPath = "/home/u\xFF/report.final.xlsx";
            },
            ExtractionPlanErrorV1::namesNotUTF8(1)},
        Row{"PathNotChosenIsNotWritten", [](auto& r) { r.sources[0].displayPath = "/home/u\xFF/report.final.xlsx"; },
            std::nullopt},
        Row{"DuplicateBeforeNamesNotUTF8",
            [](auto& r) {
                r.sources[0].displayName = "bad\xFF.txt";
                // Repeats the id of the first source, whose name was just made invalid. Duplicates
                // are reported ahead of bad text.
                r.sources.push_back(file("a", "other"));
            },
            err(Case::duplicateItemID, "a")},
        Row{"KindMismatchAfterDuplicates",
            [](auto& r) {
                // The new id brings a new identity, so nothing is duplicated and the kind is the
                // only rule broken.
                auto folder = file("b", "dir");
                folder.kind = ExtractionSourceKindV1::folder;
                r.sources.push_back(folder);
            },
            err(Case::sourceKindMismatch, "b")}),
    [](const auto& info) { return std::string(info.param.name); });

// A file name is split at its last dot, and only when there is text on both sides of it. A leading
// dot as in .profile or a trailing one as in notes. leaves the whole name as the base. Folder
// names are not split, so photos.2024 stays in one piece.
TEST(ExtractionPlanner, NamePartsOfFilesAndFolders) {
    struct PartsCase {
        const char* name;
        ExtractionSourceKindV1 kind;
        const char* base;
        const char* extension;
    };
    const PartsCase cases[] = {
        {"report.final.xlsx", ExtractionSourceKindV1::file, "report.final", "xlsx"},
        {".profile", ExtractionSourceKindV1::file, ".profile", ""},
        {"notes.", ExtractionSourceKindV1::file, "notes.", ""},
        {"README", ExtractionSourceKindV1::file, "README", ""},
        {"photos.2024", ExtractionSourceKindV1::folder, "photos.2024", ""},
    };
    for (const PartsCase& c : cases) {
        EXPECT_EQ(ExtractionPlannerV1::nameParts(c.name, c.kind), std::make_pair(std::string(c.base), std::string(c.extension)))
            << c.name;
    }
}

TEST(ExtractionPlanner, ComputesRecordValuesInSourceOrder) {
    ExtractionPlanRequestV1 request = baseRequest();
    request.selectedFields = {F::name, F::extensionName, F::path, F::creationTime, F::modificationTime};
    // 2024-03-05 14:07:09 in Shanghai (UTC+8) is 06:07:09 UTC.
    request.sources[0].creationTime = std::chrono::system_clock::from_time_t(1709618829) + std::chrono::milliseconds(999);
    request.sources.push_back(file("b", "README"));
    const ExtractionPlanV1 plan = ExtractionPlannerV1("Asia/Shanghai").makePlan(request);

    // The plan keeps the fields in the order they were selected, and the records below follow the
    // order of the sources.
    EXPECT_EQ(plan.fields, request.selectedFields);
    ASSERT_EQ(plan.records.size(), 2u);
    EXPECT_EQ(plan.records[0].id, "a");
    EXPECT_EQ(plan.records[0].values,
              (std::map<F, std::string>{{F::name, "report.final"},
                                        {F::extensionName, "xlsx"},
                                        {F::path, "/home/u/a"},
                                        {F::creationTime, "2024/03/05 14:07:09"},
                                        {F::modificationTime, ""}}));
    EXPECT_EQ(plan.records[1].id, "b");
    EXPECT_EQ(plan.records[1].values.at(F::name), "README");
    EXPECT_EQ(plan.records[1].values.at(F::extensionName), "");
}

TEST(ExtractionOperationLog, LabelsAndStableCodes) {
    // The hexadecimal part is the first 16 digits of the SHA-256 of abc, followed by the input's
    // length. The text itself does not appear in the label.
    EXPECT_EQ(ExtractionOperationLog::opaqueLabel("abc"), "hash:ba7816bf8f01cfea:len:3");
    EXPECT_EQ(ExtractionOperationLog::fieldsLabel({F::name, F::path, F::creationTime}), "name,path,creation-time");

    struct CodeCase {
        std::function<void()> raise;
        const char* code;
    };
    // Stands for an exception type the log code does not know. The lower-cased type name shows up
    // in the fallback code unclassified-foreign, so renaming this struct changes an expected
    // result. It stores only a pointer, which is fine for the string literals used here.
    struct Foreign : std::exception {
        explicit Foreign(const char* t) : text(t) {}
        const char* what() const noexcept override { return text; }
        const char* text;
    };
    // For unknown exceptions the code comes from words in the message, and when several match, a
    // fixed priority decides, not their position. "no space, permission denied" gives
    // permission-denied although the space comes first, and "File exists; digest differs" gives
    // output-conflict. A known error without a code of its own, like outputNotJournalOwned, falls
    // back to its type name.
    const CodeCase cases[] = {
        {[] { throw ExtractionPlanErrorV1(Case::emptySources); }, "empty-sources"},
        {[] { throw ExtractionPlanErrorV1::duplicate(F::path); }, "duplicate-field"},
        {[] { throw Foreign("File exists; digest differs"); }, "output-conflict"},
        {[] { throw Foreign("no space, permission denied"); }, "permission-denied"},
        {[] { throw Foreign("open failed for grant"); }, "reopen-failed"},
        {[] { throw std::system_error(ENOSPC, std::generic_category(), "write"); }, "disk-full"},
        {[] { throw Infrastructure::DocumentAdapterErrorV1::digestMismatch(); }, "digest-mismatch"},
        {[] { throw Infrastructure::DocumentAdapterErrorV1::encoderUnavailable(ExtractionOutputFormat::docx); },
         "encoder-failed"},
        {[] { throw Infrastructure::DocumentAdapterErrorV1::outputNotJournalOwned(); },
         "unclassified-documentadaptererrorv1"},
        {[] { throw Foreign("nothing to see"); }, "unclassified-foreign"},
    };
    for (const CodeCase& c : cases) {
        try {
            c.raise();
        } catch (const std::exception& error) {
            EXPECT_EQ(ExtractionOperationLog::stableErrorCode(error), c.code) << error.what();
        }
    }
}

TEST(ExtractionOperationLog, UserMessagesByCode) {
    EXPECT_EQ(ExtractionOperationLog::userMessage("empty-sources"), "请先添加要提取名称的项目");
    EXPECT_EQ(ExtractionOperationLog::userMessage("unauthorized-target"), "没有权限写入导出目录，请重新选择导出位置");
    EXPECT_EQ(ExtractionOperationLog::userMessage("write-disk-full"), "磁盘空间不足，请清理空间后重试");
    EXPECT_EQ(ExtractionOperationLog::userMessage("output-not-validated"), "文件已写入，但重新打开验证失败，请检查导出文件");
    // This code has no wording of its own here and gets the broad advice to check settings,
    // permissions and disk space.
    EXPECT_EQ(ExtractionOperationLog::userMessage("invalid-request-id"), "导出失败，请检查导出设置、文件权限和磁盘空间");
}

TEST(ExtractionOperationLog, NamesNotUTF8SayHowManyItemsThereAre) {
    const auto error = ExtractionPlanErrorV1::namesNotUTF8(4);
    EXPECT_EQ(ExtractionOperationLog::stableErrorCode(error), "source-name-not-utf8");
    EXPECT_EQ(error.description(), "sourceNameNotUTF8(4)");
    // Passing the error keeps its count, so the text says 4. The overload that takes only a code
    // has no number to insert and says 若干, "several", instead.
    EXPECT_EQ(ExtractionOperationLog::userMessage(error),
              "有 4 个项目的名称或所在路径不是有效的 UTF-8 文本，无法处理，请先在文件管理器中修改名称后重试");
    EXPECT_EQ(ExtractionOperationLog::userMessage("source-name-not-utf8"),
              "有 若干 个项目的名称或所在路径不是有效的 UTF-8 文本，无法处理，请先在文件管理器中修改名称后重试");
    // Messages without a count are the messages of their codes.
    EXPECT_EQ(ExtractionOperationLog::userMessage(ExtractionPlanErrorV1(Case::emptySources)), "请先添加要提取名称的项目");
}

} // namespace
