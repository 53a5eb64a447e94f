/*
 * Covers the path of remembered workbench settings: sessions are captured into a record, saved as
 * JSON under one key, loaded again and applied to new or existing sessions. One test uses a real
 * defaults file to pin the stored shape; the others use an in-memory store or parse JSON text
 * directly. Loading is lenient, so a damaged member or entry is dropped while its neighbours
 * survive, and a failed save keeps the previous record. Rows, imported names and output folders
 * are not remembered, and a destination is kept only if the receiving session already has one.
 */
#include "App/Workspace/WorkspaceRememberedParameters.h"

#include "Infrastructure/FileAccess/FileAccessFakes.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/RealFileSystemFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace LQBatchRename {
namespace {

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
using BatchRenameCore::RuleDateSource;
using BatchRenameCore::WindowsDateFormat;
using Infrastructure::Testing::InMemoryKeyValueStore;
using Infrastructure::Testing::TemporaryFolder;
using Sessions = std::map<WorkspaceFeature, WorkspaceFeatureSession>;
using Time = std::chrono::system_clock::time_point;

// A fixed time stands in for the clock, so that sessions built separately compare equal.
const Time kNow{std::chrono::seconds(1'700'000'000)};
constexpr std::string_view kKey = "lqbatchrename.workbench-parameters.v1";

// A session whose every remembered field differs from the defaults.
WorkspaceFeatureSession editedSession() {
    // A newly remembered field needs a value here too: left at its default, it would pass the
    // round trip even if it were never stored.
    WorkspaceFeatureSession s(kNow);
    WorkspaceRuleDraft& r = s.ruleDraft;
    r.selectedTab = WorkspaceRuleTab::delete_;
    r.customName = " 名 ";
    r.insertText = "前";
    r.insertPosition = WorkspaceRulePosition::custom;
    r.insertPositionOffset = -3;
    r.replaceSource = "a";
    r.replaceReplacement = "b";
    r.deleteText = "c";
    r.deleteStyle = WorkspaceDeleteStyle::specified;
    r.deleteMode = WorkspaceDeleteMode::position;
    r.deletePosition = WorkspaceDeletePosition::end;
    r.deleteOffset = 2;
    r.deleteLength = 9;
    r.swapSeparator = "-";
    r.sequenceEnabled = false;
    r.sequenceOnly = true;
    r.sequenceMode = WorkspaceSequenceMode::date;
    r.sequencePosition = WorkspaceSequencePosition::end;
    r.sequenceOffset = 4;
    r.sequenceStart = 7;
    r.sequenceWidth = 3;
    r.sequenceStep = 2;
    r.sequenceDateSource = RuleDateSource::modification;
    r.sequenceDateFormat = WindowsDateFormat::compactDateTime;
    r.sequenceRandomRule = WorkspaceRandomRule::digitsAndLetters;
    r.sequenceRandomLength = 6;
    r.simplifiedTraditionalMode = WorkspaceSimplifiedTraditionalMode::traditional;
    r.pinyinMode = WorkspacePinyinMode::pinyin;
    r.chineseMode = WorkspaceChineseMode::simplified;
    r.wordCase = WorkspaceWordCase::uppercaseWordInitials;
    r.appliesToExtension = true;
    r.extensionEditMode = WorkspaceExtensionEditMode::replace;
    r.extensionCustomName = "md";
    r.extensionFind = "txt";
    r.extensionReplacement = "text";
    s.attributeDraft.changeCreationTime = true;
    // The fraction of 0.125 s is exact in binary, so it survives being stored as a double of
    // seconds. The next time lies one day before 1970 and covers negative values.
    s.attributeDraft.creationTime = Time(std::chrono::milliseconds(1'234'567'890'125));
    s.attributeDraft.modificationTime = Time(std::chrono::seconds(-86'400));
    s.extractionDraft.includesExtension = false;
    s.extractionDraft.includesPath = true;
    s.extractionDraft.includesModificationTime = true;
    s.extractionDraft.outputName = "名单.docx";
    s.extractionDraft.outputFormat = ExtractionOutputFormat::docx;
    s.processingMode = FileProcessingModeV1::moveToFolder;
    s.processingDestinationPath = "/dest";
    s.processingDestinationGrantID = "grant";
    s.creationCount = 250;
    s.creationPattern = "报告{序号}";
    s.creationSequenceWidth = 4;
    s.creationSequenceStart = 0;
    s.creationSequenceIncrement = 5;
    s.creationSequenceMode = WorkspaceSequenceMode::random;
    s.creationSequenceRandomRule = WorkspaceRandomRule::letters;
    s.creationSequenceRandomLength = 8;
    s.creationSequenceDateSource = RuleDateSource::creation;
    s.creationSequenceDateFormat = WindowsDateFormat::chineseDate;
    s.creationSequencePosition = WorkspaceSequencePosition::custom;
    s.creationSequencePositionOffset = 2;
    s.creationTab = WorkspaceCreationTab::custom;
    s.creationKind = CreationOutputKindV1::excelWorkbook;
    return s;
}

std::optional<WorkspaceRememberedParameters> decode(std::string_view text) {
    // Goes through the same parser and reader as stored data, and is empty if the record as a
    // whole has the wrong shape.
    return WorkspaceRememberedParameters::fromJSON(BatchRenameCore::parseJSON(text));
}

// The rule object of a stored record, as JSON text with one member replaced or removed.
std::string ruleObject(std::string_view drop = {}, std::string_view replaceName = {}, std::string_view replaceValue = {}) {
    // Starts from a record the code itself produces, so the rule has all its required members; a
    // case then damages or changes just one of them. Features are keyed by their Chinese raw
    // value.
    JSONObject rule = WorkspaceRememberedParameters::capturing({{WorkspaceFeature::fileRename, WorkspaceFeatureSession(kNow)}})
                          .toJSON()
                          .asObject()
                          .at("features")
                          .asObject()
                          .at("文件重命名")
                          .asObject()
                          .at("rule")
                          .asObject();
    // The result of find goes straight to erase, so the name to drop has to be a member that the
    // rule really has.
    if (!drop.empty()) rule.erase(rule.find(drop));
    // The replacement is parsed as JSON, so a string value must bring its own quotes.
    if (!replaceName.empty()) rule.insert_or_assign(std::string(replaceName), BatchRenameCore::parseJSON(replaceValue));
    return BatchRenameCore::encodeCanonicalJSON(JSONValue(rule));
}

TEST(WorkspaceRememberedParameters, RoundTripThroughTheDefaultsFileKeepsEveryFieldAndTheStoredShape) {
    TemporaryFolder dir;
    auto defaults = std::make_shared<Infrastructure::UserDefaultsFileStore>(dir.path() + "/defaults.json", Infrastructure::LinuxFileSystemCalls::shared());
    WorkspaceRememberedParametersStore store(defaults);
    // One session is fully edited and one has plain defaults, which shows that both kinds come
    // back.
    const Sessions sessions{{WorkspaceFeature::fileRename, editedSession()},
                            {WorkspaceFeature::createFiles, WorkspaceFeatureSession(kNow)}};
    const WorkspaceRememberedParameters captured = WorkspaceRememberedParameters::capturing(sessions);
    store.save(captured);

    // A second store over the same file (a relaunch) reads back the same record.
    WorkspaceRememberedParametersStore reopened(std::make_shared<Infrastructure::UserDefaultsFileStore>(defaults->filePath(), Infrastructure::LinuxFileSystemCalls::shared()));
    // A fatal check, because the loaded record is dereferenced further down.
    ASSERT_EQ(reopened.load(), captured);

    // The stored value keeps the record's shape: raw-value keys, every member present.
    const JSONValue stored = *defaults->value(kKey);
    const JSONObject& features = stored.asObject().at("features").asObject();
    ASSERT_EQ(features.size(), 2u);
    const JSONObject& fileRename = features.at("文件重命名").asObject();
    // The 18 members are the rule, attribute and extraction objects, the processing mode and 14
    // creation fields; the processing destination is not among them. Together with the 35 rule
    // members this makes a field that is added or lost show up as a change of the stored format.
    EXPECT_EQ(fileRename.size(), 18u);
    EXPECT_EQ(fileRename.at("rule").asObject().size(), 35u);
    EXPECT_EQ(fileRename.at("rule").asObject().at("deleteStyle"), JSONValue("删除指定字符"));
    // Date formats are stored as numbers, unlike most other choices, which are stored as text.
    // Reordering the enumeration could therefore change the meaning of saved records.
    EXPECT_EQ(fileRename.at("rule").asObject().at("sequenceDateFormat"), JSONValue(std::int64_t{6}));
    EXPECT_EQ(fileRename.at("attribute").asObject().at("creationTime"), JSONValue(1'234'567'890.125));
    EXPECT_EQ(fileRename.at("extraction").asObject().size(), 6u);
    EXPECT_EQ(fileRename.at("processingMode"), JSONValue("move-to-folder"));
    EXPECT_EQ(fileRename.at("creationKind"), JSONValue("xlsx"));
    EXPECT_EQ(fileRename.at("creationSequenceDateFormat"), JSONValue(std::int64_t{1}));
    EXPECT_TRUE(features.contains("批量创建文件"));

    // Restored onto fresh sessions, every remembered field comes back.
    Sessions restored;
    // Restoring an hour later separates the remembered times from those a fresh session would get.
    reopened.load()->restore(restored, kNow + std::chrono::hours(1));
    ASSERT_EQ(restored.size(), 2u);
    WorkspaceFeatureSession expected = editedSession();
    expected.processingDestinationPath.clear(); // a fresh session has no destination to keep
    expected.processingDestinationGrantID.clear();
    EXPECT_EQ(restored.at(WorkspaceFeature::fileRename), expected);
    WorkspaceFeatureSession createFiles(kNow + std::chrono::hours(1));
    // Everything else in this session is a default of the later time, but the attribute times were
    // captured at kNow and have to come back as such.
    createFiles.attributeDraft = WorkspaceAttributeDraft(kNow);
    EXPECT_EQ(restored.at(WorkspaceFeature::createFiles), createFiles);
}

TEST(WorkspaceRememberedParameters, CaptureThenApplyLeavesTheSessionExceptImportsAndInPlaceDestination) {
    WorkspaceFeatureSession s = editedSession();
    // Rows, output path, imported creation names and the sort column are set here because applying
    // the record has to leave them alone.
    s.rows.push_back(WorkspaceFileRow::planned("A", "1", "/tmp", false));
    s.creationOutputPath = "/out";
    s.creationImportedNames = {"x"};
    s.listSortColumn = WorkspaceListColumn::newName;
    s.ruleDraft.importedFileName = "名单.xlsx";
    s.ruleDraft.importedNames = {{2, "甲", std::nullopt}};
    s.ruleDraft.importExceededRowLimit = true;

    WorkspaceFeatureSession expected = s;
    // Applying a record always clears the imported rule names, even on the session it was captured
    // from, since the list itself is not stored.
    expected.ruleDraft.importedFileName.clear();
    expected.ruleDraft.importedNames.clear();
    expected.ruleDraft.importExceededRowLimit = false;
    EXPECT_EQ(WorkspaceRememberedFeatureParameters(s).applying(s), expected);

    // Files changed in place have no destination, so applying this mode has to empty both the path
    // and the grant.
    s.processingMode = FileProcessingModeV1::inPlace;
    expected.processingMode = FileProcessingModeV1::inPlace;
    expected.processingDestinationPath.clear();
    expected.processingDestinationGrantID.clear();
    EXPECT_EQ(WorkspaceRememberedFeatureParameters(s).applying(s), expected);
}

TEST(WorkspaceRememberedParameters, LoadGivesNothingForAbsentOrIllShapedValues) {
    auto defaults = std::make_shared<InMemoryKeyValueStore>();
    WorkspaceRememberedParametersStore store(defaults);
    EXPECT_EQ(store.load(), std::nullopt);
    // In turn: text that is not JSON, a number, an object without features, features as an array,
    // and JSON text with a misspelt key. Each has to load as nothing rather than as an empty
    // record.
    for (const JSONValue& value : {JSONValue("not json"), JSONValue(std::int64_t{3}), JSONValue(JSONObject{}),
                                   BatchRenameCore::parseJSON(R"({"features":[]})"), JSONValue(R"({"feature":{}})")}) {
        defaults->setValue(kKey, value);
        EXPECT_EQ(store.load(), std::nullopt) << BatchRenameCore::encodeCanonicalJSON(value);
        EXPECT_EQ(defaults->value(kKey), value); // an unreadable value is left where it is
    }
    // The record given as JSON text (a data object written by another writer) reads the same.
    defaults->setValue(kKey, JSONValue(R"({"features":{"文件重命名":{"creationCount":3}}})"));
    ASSERT_TRUE(store.load().has_value());
    EXPECT_EQ(store.load()->features.at("文件重命名").creationCount, 3);
}

TEST(WorkspaceRememberedParameters, AnUnreadableEntryIsSkippedAndTheRestRestored) {
    const std::string rule = ruleObject();
    // Each entry is damaged in its own way: a rule without one member, a time given as text, a
    // null next to an unknown member, a string in place of an object, and a feature key nobody
    // knows.
    const std::string text = R"({"features":{
        "文件重命名":{"rule":)" + ruleObject("swapSeparator") + R"(,"creationCount":"many","creationPattern":"甲{序号}"},
        "文件夹重命名":{"rule":)" + rule + R"(,"attribute":{"changeCreationTime":true,"changeModificationTime":false,
                          "creationTime":"yesterday","modificationTime":0}},
        "提取文件名称":{"creationTab":"自定义创建","creationKind":null,"unknownMember":1},
        "批量新建文件夹":"not an object",
        "未来的功能":{"creationCount":9}}})";
    const std::optional<WorkspaceRememberedParameters> parameters = decode(text);
    ASSERT_TRUE(parameters.has_value());

    const WorkspaceRememberedFeatureParameters& fileRename = parameters->features.at("文件重命名");
    EXPECT_FALSE(fileRename.rule.has_value());          // lacks a required member: that object alone goes
    EXPECT_FALSE(fileRename.creationCount.has_value()); // wrong type: that member alone goes
    EXPECT_EQ(fileRename.creationPattern, "甲{序号}");
    // The rule of this feature is complete and stays, although the attribute object beside it is
    // dropped as a whole because of its one bad time.
    EXPECT_TRUE(parameters->features.at("文件夹重命名").rule.has_value());
    EXPECT_FALSE(parameters->features.at("文件夹重命名").attribute.has_value());
    // A null counts as no value, and the unknown member beside it does no harm to the entry.
    EXPECT_FALSE(parameters->features.at("提取文件名称").creationKind.has_value());
    EXPECT_FALSE(parameters->features.contains("批量新建文件夹"));

    Sessions sessions;
    parameters->restore(sessions, kNow);
    ASSERT_EQ(sessions.size(), 3u); // the unknown feature key is skipped
    EXPECT_EQ(sessions.at(WorkspaceFeature::fileRename).creationPattern, "甲{序号}");
    // The unreadable count was dropped, so the new session keeps its default of 1; the creation
    // kind below likewise stays at directory.
    EXPECT_EQ(sessions.at(WorkspaceFeature::fileRename).creationCount, 1);
    EXPECT_EQ(sessions.at(WorkspaceFeature::folderRename).attributeDraft, WorkspaceAttributeDraft(kNow));
    EXPECT_EQ(sessions.at(WorkspaceFeature::fileExtraction).creationTab, WorkspaceCreationTab::custom);
    EXPECT_EQ(sessions.at(WorkspaceFeature::fileExtraction).creationKind, CreationOutputKindV1::directory);
}

TEST(WorkspaceRememberedParameters, RestoreAppliesOntoExistingSessionsAndLeavesOthers) {
    Sessions sessions;
    WorkspaceFeatureSession existing(kNow);
    // A row and a changed count make it visible that restore works on this session instead of
    // replacing it with a fresh one.
    existing.rows.push_back(WorkspaceFileRow::planned("A", "1", "/tmp", false));
    existing.creationCount = 2;
    sessions.emplace(WorkspaceFeature::createFolders, existing);
    sessions.emplace(WorkspaceFeature::fileAttributes, WorkspaceFeatureSession(kNow));
    decode(R"({"features":{"批量新建文件夹":{"creationCount":-5,"creationSequenceWidth":1000000}}})")->restore(sessions, kNow);
    EXPECT_EQ(sessions.at(WorkspaceFeature::createFolders).creationCount, -5); // stored unchanged, no clamping
    EXPECT_EQ(sessions.at(WorkspaceFeature::createFolders).creationSequenceWidth, 1'000'000);
    EXPECT_EQ(sessions.at(WorkspaceFeature::createFolders).rows, existing.rows);
    // A feature missing from the record is not touched.
    EXPECT_EQ(sessions.at(WorkspaceFeature::fileAttributes), WorkspaceFeatureSession(kNow));
}

// One table row: the stored member to change, its new value as JSON text, and the effect this
// should have on the draft.
struct RuleCase {
    const char* name;
    std::string member;
    std::string value;
    std::function<void(WorkspaceRuleDraft&)> expect; // applied to the starting draft
};

class RememberedRuleApply : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RememberedRuleApply, WritesTheMatchingCaseOrKeepsTheDraft) {
    WorkspaceRuleDraft start;
    // These three values differ from the defaults, so a case that keeps the draft can be told
    // apart from one that falls back to a default.
    start.deleteStyle = WorkspaceDeleteStyle::chineseCharacters;
    start.sequenceDateSource = RuleDateSource::modification;
    start.sequenceDateFormat = WindowsDateFormat::quotedTime;
    start.importedSheetName = "Sheet1";
    start.importIssues = {{3, "", std::string("空白")}};
    // The feature key x belongs to no feature, which does not matter here: only restore looks keys
    // up, and the rule is taken from the record directly.
    const std::string text = R"({"features":{"x":{"rule":)" + ruleObject({}, GetParam().member, GetParam().value) + "}}}";
    const WorkspaceRememberedRuleParameters rule = *decode(text)->features.at("x").rule;

    // A record of defaults is applied first, because the stored rule holds every member and
    // overwrites the draft. The case then sets its one field on top; in a "keeps" case it puts the
    // starting value back, which the default record had replaced.
    WorkspaceRuleDraft expected = WorkspaceRememberedRuleParameters(WorkspaceRuleDraft()).applying(start);
    GetParam().expect(expected);
    WorkspaceRuleDraft applied = rule.applying(start);
    EXPECT_EQ(applied, expected);
    // Import data in the draft is cleared by applying a rule, whichever member the case changed.
    EXPECT_TRUE(applied.importedSheetName.empty() && applied.importIssues.empty());
}

// Unknown or differently spelt texts keep the draft's value, with one exception: a date source
// other than creation or modification becomes current, even when it is empty. Date formats outside
// the known numbers, such as 7 or -1, also keep the draft. Free text and integers are taken over
// without trimming or limits. The last argument names each test after its case, so names must be
// unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, RememberedRuleApply,
    ::testing::Values(
        RuleCase{"DeleteStyleDigits", "deleteStyle", R"("所有数字")",
                 [](auto& d) { d.deleteStyle = WorkspaceDeleteStyle::digits; }},
        RuleCase{"DeleteStyleUnknownKeeps", "deleteStyle", R"("digits")",
                 [](auto& d) { d.deleteStyle = WorkspaceDeleteStyle::chineseCharacters; }},
        RuleCase{"TabImport", "selectedTab", R"("导入")", [](auto& d) { d.selectedTab = WorkspaceRuleTab::importRule; }},
        RuleCase{"TabPaddedKeeps", "selectedTab", R"(" 导入")", [](auto& d) { d.selectedTab = WorkspaceRuleTab::custom; }},
        RuleCase{"DateSourceCreation", "sequenceDateSource", R"("creation")",
                 [](auto& d) { d.sequenceDateSource = RuleDateSource::creation; }},
        RuleCase{"DateSourceModification", "sequenceDateSource", R"("modification")",
                 [](auto& d) { d.sequenceDateSource = RuleDateSource::modification; }},
        RuleCase{"DateSourceEmptyIsCurrent", "sequenceDateSource", R"("")",
                 [](auto& d) { d.sequenceDateSource = RuleDateSource::current; }},
        RuleCase{"DateSourceOtherIsCurrent", "sequenceDateSource", R"("Creation")",
                 [](auto& d) { d.sequenceDateSource = RuleDateSource::current; }},
        RuleCase{"DateFormatSix", "sequenceDateFormat", "6",
                 [](auto& d) { d.sequenceDateFormat = WindowsDateFormat::compactDateTime; }},
        RuleCase{"DateFormatSevenKeeps", "sequenceDateFormat", "7",
                 [](auto& d) { d.sequenceDateFormat = WindowsDateFormat::quotedTime; }},
        RuleCase{"DateFormatNegativeKeeps", "sequenceDateFormat", "-1",
                 [](auto& d) { d.sequenceDateFormat = WindowsDateFormat::quotedTime; }},
        RuleCase{"TextsUnchecked", "customName", R"(" a/b ")", [](auto& d) { d.customName = " a/b "; }},
        RuleCase{"IntegersUnclamped", "sequenceWidth", "-40", [](auto& d) { d.sequenceWidth = -40; }},
        RuleCase{"WordCase", "wordCase", R"("全部小写")", [](auto& d) { d.wordCase = WorkspaceWordCase::lowercase; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorkspaceRememberedParameters, SessionApplyFollowsEachFieldRule) {
    WorkspaceFeatureSession start(kNow);
    start.processingMode = FileProcessingModeV1::moveToFolder;
    start.processingDestinationPath = "/dest";
    start.processingDestinationGrantID = "grant";
    start.creationKind = CreationOutputKindV1::textFile;
    start.creationSequenceDateSource = RuleDateSource::creation;
    start.extractionDraft.outputFormat = ExtractionOutputFormat::txt;
    start.extractionDraft.targetDirectoryPath = "/out";

    // Wraps one feature object in a full record and applies it to the same starting session, so no
    // call builds on the result of another.
    auto apply = [&](std::string_view featureObject) {
        return decode(R"({"features":{"x":)" + std::string(featureObject) + "}}")->features.at("x").applying(start);
    };
    // With no members present nothing is written, so the session comes back equal.
    EXPECT_EQ(apply(R"({})"), start);

    WorkspaceFeatureSession inPlace = apply(R"({"processingMode":"in-place"})");
    EXPECT_EQ(inPlace.processingMode, FileProcessingModeV1::inPlace);
    EXPECT_TRUE(inPlace.processingDestinationPath.empty() && inPlace.processingDestinationGrantID.empty());
    // Copying needs a destination, so the one already in the session stays. The record itself does
    // not bring one.
    WorkspaceFeatureSession copy = apply(R"({"processingMode":"copy-to-folder"})");
    EXPECT_EQ(copy.processingMode, FileProcessingModeV1::copyToFolder);
    EXPECT_EQ(copy.processingDestinationPath, "/dest");
    EXPECT_EQ(copy.processingDestinationGrantID, "grant");
    // The stored text is in-place, so the enumerator's spelling is unknown and leaves both mode
    // and destination as they were.
    EXPECT_EQ(apply(R"({"processingMode":"inPlace"})"), start);

    WorkspaceFeatureSession times = apply(
        R"({"attribute":{"changeCreationTime":false,"changeModificationTime":true,"creationTime":0.5,"modificationTime":-1}})");
    // Times are seconds since 1970: 0.5 becomes 500 ms, and -1 is one second before that date.
    EXPECT_EQ(times.attributeDraft.creationTime, Time(std::chrono::milliseconds(500)));
    EXPECT_EQ(times.attributeDraft.modificationTime, Time(std::chrono::seconds(-1)));
    EXPECT_TRUE(times.attributeDraft.changeModificationTime);
    // A time no date can hold is not applied (the draft keeps its times and flags).
    EXPECT_EQ(apply(R"({"attribute":{"changeCreationTime":true,"changeModificationTime":true,"creationTime":1e300,"modificationTime":0}})")
                  .attributeDraft,
              start.attributeDraft);

    WorkspaceFeatureSession extraction = apply(
        R"({"extraction":{"includesExtension":false,"includesPath":true,"includesCreationTime":true,
            "includesModificationTime":false,"outputName":" 名 ","outputFormat":"pdf"}})");
    EXPECT_EQ(extraction.extractionDraft.outputName, " 名 ");
    // An unknown format costs only itself: the draft keeps txt while the other members of the
    // object are applied. The target folder is not part of the record and stays.
    EXPECT_EQ(extraction.extractionDraft.outputFormat, ExtractionOutputFormat::txt);
    EXPECT_EQ(extraction.extractionDraft.targetDirectoryPath, "/out");
    EXPECT_TRUE(extraction.extractionDraft.includesCreationTime);

    WorkspaceFeatureSession creation = apply(
        R"({"creationKind":"DOCX","creationTab":"自定义创建","creationSequenceDateSource":"today",
            "creationSequenceDateFormat":7,"creationSequenceMode":"字母","creationSequencePosition":"末尾"})");
    // Raw values are case-sensitive, so DOCX is not recognised and the text file kind remains.
    EXPECT_EQ(creation.creationKind, CreationOutputKindV1::textFile);
    EXPECT_EQ(creation.creationTab, WorkspaceCreationTab::custom);
    // As with rules, an unknown date source becomes current instead of keeping the session's
    // creation, while the unknown format 7 leaves the format as it was.
    EXPECT_EQ(creation.creationSequenceDateSource, RuleDateSource::current);
    EXPECT_EQ(creation.creationSequenceDateFormat, WindowsDateFormat::dashedDate);
    EXPECT_EQ(creation.creationSequenceMode, WorkspaceSequenceMode::letter);
    EXPECT_EQ(creation.creationSequencePosition, WorkspaceSequencePosition::end);
    EXPECT_EQ(apply(R"({"creationKind":"pptx"})").creationKind, CreationOutputKindV1::powerPointPresentation);
}

TEST(WorkspaceRememberedParametersStore, AValueThatCannotBeEncodedOrWrittenLeavesTheEarlierOne) {
    auto defaults = std::make_shared<InMemoryKeyValueStore>();
    WorkspaceRememberedParametersStore store(defaults);
    const WorkspaceRememberedParameters good =
        WorkspaceRememberedParameters::capturing({{WorkspaceFeature::fileRename, editedSession()}});
    // Saved first, so each failed attempt below has an earlier record that it could damage.
    store.save(good);

    WorkspaceRememberedParameters badText = good;
    // These bytes are not valid UTF-8, so the text cannot be encoded as JSON and the save has to
    // stop before anything is written.
    badText.features.at("文件重命名").creationPattern = std::string("\xff\xfe");
    store.save(badText);
    EXPECT_EQ(store.load(), good);

    WorkspaceRememberedParameters badTime = good;
    // JSON has no way to write NaN, so this record fails to encode as well.
    badTime.features.at("文件重命名").attribute->creationTime = std::numeric_limits<double>::quiet_NaN();
    store.save(badTime);
    EXPECT_EQ(store.load(), good);

    defaults->failWrites(true);
    // An empty record can be encoded, so here only the store's refusal keeps the earlier one. Had
    // it been written, the next load could not return the good record.
    store.save(WorkspaceRememberedParameters{});
    EXPECT_EQ(store.load(), good);
}

TEST(WorkspaceRememberedParametersStore, ConstantsAreTheStoredTexts) {
    // The key is spelt out because a changed key would no longer find the settings that users have
    // already saved.
    EXPECT_EQ(WorkspaceRememberedParametersStore::key, "lqbatchrename.workbench-parameters.v1");
    EXPECT_EQ(WorkspaceRememberedParametersStore::didChangeNotification, "lqbatchrename.remember-parameters.did-change");
}

} // namespace
} // namespace LQBatchRename
