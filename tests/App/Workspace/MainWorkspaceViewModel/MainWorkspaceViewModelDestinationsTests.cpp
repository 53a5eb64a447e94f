/*
 * Exercises how a MainWorkspaceViewModel settles where its output goes: the destination for moving
 * or copying, the folder of an extraction, and the switches that make extraction or creation
 * produce an output folder. The folder tests choose real directories under the harness's scratch
 * path, pass them through the view model's actions, which yield a grant identifier or nothing, and
 * then read back path, grant and status message. Replacing those actions with updateActions
 * between two choices is how a refusal is staged. The switch tests put a settings record into the
 * harness's defaults before building the view model, then compare what it reports, and what a
 * setter writes back, with that record.
 */
#include "MainWorkspaceViewModelHarness.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace LQBatchRename::Testing {
namespace {

using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
using MainWorkspaceViewModelDestinationsMode = FileProcessingModeV1;

// A record that cannot be decoded is expected under this same key with ".undecodable" appended, so
// the two have to change together.
constexpr std::string_view kSettingsKey = "lqbatchrename.settings.v1";
constexpr const char* kSettingsSaveFailed = "设置保存失败，请稍后重试";

// The tests compare paths as plain text, so the folder is returned with symbolic links and dots
// resolved. It has to be created first, because canonical throws for a path that does not exist.
std::string makeFolder(MainWorkspaceViewModelHarness& harness, const std::string& name) {
    const auto path = harness.scratch.path() + "/" + name;
    std::filesystem::create_directories(path);
    return std::filesystem::canonical(path).string();
}

// Matches the text exactly, so the folder must be in the canonical form that makeFolder returns.
// The keys are copied into a local first, so that both iterators come from one container.
bool isRetained(MainWorkspaceViewModel& viewModel, const std::string& folder) {
    const auto keys = viewModel.importedAccess().snapshot().retainedKeys;
    return std::find(keys.begin(), keys.end(), folder) != keys.end();
}

// A router with no handler set grants nothing. Each call returns a new one, so a test can fill in
// a single handler without affecting another.
WorkspaceActionRouter refusingGrants() { return WorkspaceActionRouter{}; }

// MARK: - Processing mode and destination

TEST(MainWorkspaceViewModelDestinations, MoveAndCopyShareTheFolderAndInPlaceForgetsIt) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    const auto folder = makeFolder(harness, "out");

    viewModel->setProcessingMode(MainWorkspaceViewModelDestinationsMode::moveToFolder);
    viewModel->applyProcessingDestinationDirectory(folder);
    ASSERT_EQ(viewModel->processingDestinationPath(), folder);

    // Going from one folder mode to the other keeps both the path and its grant.
    viewModel->setProcessingMode(MainWorkspaceViewModelDestinationsMode::copyToFolder);
    EXPECT_EQ(viewModel->processingDestinationPath(), folder);
    EXPECT_EQ(viewModel->processingDestinationGrantID(), "destination:" + folder);

    viewModel->setProcessingMode(MainWorkspaceViewModelDestinationsMode::inPlace);
    EXPECT_EQ(viewModel->processingDestinationPath(), "");
    EXPECT_EQ(viewModel->processingDestinationGrantID(), "");

    // Returning to a folder mode shows that inPlace erased the choice and did not merely hide it:
    // the path stays empty until a folder is chosen again.
    viewModel->setProcessingMode(MainWorkspaceViewModelDestinationsMode::moveToFolder);
    EXPECT_EQ(viewModel->processingDestinationPath(), "");
    EXPECT_EQ(viewModel->processingMode(), MainWorkspaceViewModelDestinationsMode::moveToFolder);
}

// A real change to inPlace empties the destination. Here the mode is inPlace already, so that step
// must not run, or a folder chosen ahead of the mode would be lost.
TEST(MainWorkspaceViewModelDestinations, WritingTheModeItAlreadyHasChangesNothing) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    const auto folder = makeFolder(harness, "out");
    viewModel->applyProcessingDestinationDirectory(folder); // chosen while still in place

    // Created after the folder is chosen, so the changes from that choice do not enter the list
    // compared below.
    PublishedChangeRecorder recorder(*viewModel);
    viewModel->setProcessingMode(MainWorkspaceViewModelDestinationsMode::inPlace);

    EXPECT_EQ(viewModel->processingDestinationPath(), folder);
    // The setter still announces processingMode once, even for an equal value, but reports no
    // change to the destination.
    EXPECT_EQ(recorder.changedProperties(), std::vector{WorkspacePublishedProperty::processingMode});
}

TEST(MainWorkspaceViewModelDestinations, AChosenFolderIsStandardisedGrantedAndRetained) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    const auto folder = makeFolder(harness, "out");
    // The detour used below passes through this folder, so it has to exist for the path to resolve
    // on disk as well as in text.
    makeFolder(harness, "other");

    viewModel->applyProcessingDestinationDirectory(harness.scratch.path() + "/other/../out/");

    // The grant is asked for once, with the standardised path: "other/../out/" under the scratch
    // folder has already become "out" by then.
    EXPECT_EQ(harness.actions->authorizedProcessingDestinations, std::vector{folder});
    EXPECT_EQ(viewModel->processingDestinationPath(), folder);
    EXPECT_EQ(viewModel->processingDestinationGrantID(), "destination:" + folder);
    EXPECT_EQ(viewModel->operationStatus().message, "已选择目标文件夹");
    EXPECT_EQ(viewModel->processingMode(), MainWorkspaceViewModelDestinationsMode::inPlace); // the mode is the user's own choice
    EXPECT_TRUE(isRetained(*viewModel, folder));
}

// Retaining a folder and granting it have separate outcomes. A refused folder ends up retained,
// while path and grant still belong to the last folder that was granted, so the two never come
// from different folders.
TEST(MainWorkspaceViewModelDestinations, AFolderThatCannotBeGrantedKeepsThePreviousChoiceButStaysRetained) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    const auto first = makeFolder(harness, "first");
    const auto second = makeFolder(harness, "second");
    viewModel->setProcessingMode(MainWorkspaceViewModelDestinationsMode::copyToFolder);
    viewModel->applyProcessingDestinationDirectory(first);

    // Swapped in only after the first folder has its grant; otherwise there would be no earlier
    // choice to keep.
    auto refusing = refusingGrants();
    viewModel->updateActions(refusing);
    viewModel->applyProcessingDestinationDirectory(second);
    EXPECT_EQ(viewModel->processingDestinationPath(), first);
    EXPECT_EQ(viewModel->processingDestinationGrantID(), "destination:" + first);
    EXPECT_EQ(viewModel->operationStatus().message, "无法授权目标文件夹");
    EXPECT_TRUE(isRetained(*viewModel, second));

    // An empty grant identifier is no grant either.
    refusing.authorizeProcessingDestination = [](const std::string&) -> std::optional<std::string> { return ""; };
    // Handed over again after the handler is set, so the test does not depend on whether the view
    // model copied the router.
    viewModel->updateActions(refusing);
    viewModel->applyProcessingDestinationDirectory(second);
    EXPECT_EQ(viewModel->processingDestinationPath(), first);
    EXPECT_EQ(viewModel->operationStatus().message, "无法授权目标文件夹");
}

TEST(MainWorkspaceViewModelDestinations, ClearingTheDestinationEmptiesPathAndGrant) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    viewModel->setProcessingMode(MainWorkspaceViewModelDestinationsMode::moveToFolder);
    viewModel->applyProcessingDestinationDirectory(makeFolder(harness, "out"));

    viewModel->clearProcessingDestination();

    EXPECT_EQ(viewModel->processingDestinationPath(), "");
    EXPECT_EQ(viewModel->processingDestinationGrantID(), "");
    // Clearing leaves the mode alone, so a folder mode with an empty destination is a state the
    // rest of the code has to expect.
    EXPECT_EQ(viewModel->processingMode(), MainWorkspaceViewModelDestinationsMode::moveToFolder);
}

// MARK: - Extraction output folder

TEST(MainWorkspaceViewModelDestinations, AnExtractionFolderGoesIntoTheDraftAndClosesTheResultBanners) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    const auto folder = makeFolder(harness, "docs");
    // Numbering the grants makes two grants for one folder differ, "grant-1:" and then "grant-2:"
    // before the same path. With a grant built from the path alone, the second choice would leave
    // an equal draft and its change could not be seen.
    int issued = 0;
    auto actions = harness.recordingActions();
    actions.authorizeDirectory = [&issued](const std::string& path) -> std::optional<std::string> {
        return "grant-" + std::to_string(++issued) + ":" + path;
    };
    viewModel->updateActions(actions);
    // Both banners are opened beforehand, because choosing an extraction folder has to close the
    // creation banner as well as its own.
    viewModel->extraction().setExtractionResultPresentation(
        WorkspaceExtractionResultPresentation(WorkspaceExtractionResultKind::success, "/d", 3, 0, 0, std::nullopt));
    viewModel->creation().setCreationResultPresentation(
        WorkspaceCreationResultPresentation(WorkspaceCreationResultKind::success, "/d", 3, 0, 0, std::nullopt));

    // The trailing "/./" must be gone from the path stored in the draft and from the path given to
    // the grant handler.
    viewModel->extraction().applyAuthorizedOutputDirectory(folder + "/./");

    EXPECT_FALSE(viewModel->extraction().extractionResultPresentation().has_value());
    EXPECT_FALSE(viewModel->creation().creationResultPresentation().has_value());
    EXPECT_EQ(viewModel->extractionDraft().targetDirectoryPath, folder);
    EXPECT_EQ(viewModel->extractionDraft().targetGrantID, "grant-1:" + folder);
    EXPECT_EQ(viewModel->extractionDraft().outputName, "文件名提取");
    EXPECT_EQ(viewModel->operationStatus().message, "已选择输出目录");
    EXPECT_TRUE(isRetained(*viewModel, folder));

    // The same folder again gets a new grant, so the draft changes again.
    PublishedChangeRecorder recorder(*viewModel);
    viewModel->extraction().applyAuthorizedOutputDirectory(folder);
    EXPECT_EQ(viewModel->extractionDraft().targetGrantID, "grant-2:" + folder);
    EXPECT_TRUE(recorder.changed(WorkspacePublishedProperty::extractionDraft));
}

TEST(MainWorkspaceViewModelDestinations, AnExtractionFolderThatCannotBeGrantedLeavesTheDraftAlone) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    const auto first = makeFolder(harness, "first");
    viewModel->extraction().applyAuthorizedOutputDirectory(first);
    // A copy, not a reference, so the comparison below sees the draft as it was before the
    // refusal.
    const auto draft = viewModel->extractionDraft();

    viewModel->updateActions(refusingGrants());
    const auto second = makeFolder(harness, "second");
    viewModel->extraction().applyAuthorizedOutputDirectory(second);

    EXPECT_EQ(viewModel->extractionDraft(), draft);
    EXPECT_EQ(viewModel->operationStatus().message, "无法授权输出目录");
    EXPECT_TRUE(isRetained(*viewModel, second));
}

// MARK: - Output-folder switches

JSONObject mainWorkspaceViewModelDestinationsSettingsRecord(bool createOutputFolder) {
    // Holds the fields a record needs to be decoded; taking out "motion" or "localeIdentifier"
    // makes it unreadable. Apart from rememberSettingParameters and the switch passed in, the
    // values differ from the built-in ones, such as "dark" against "system", so a write that fell
    // back to the defaults would show.
    return JSONObject{{"pressEnterToRename", JSONValue(true)},
                      {"rememberSettingParameters", JSONValue(false)},
                      {"createOutputFolder", JSONValue(createOutputFolder)},
                      {"automaticallyResolveNameConflicts", JSONValue(true)},
                      {"theme", JSONValue("dark")},
                      {"motion", JSONValue("reduced")},
                      {"localeIdentifier", JSONValue("en")}};
}

// One row of the table: what is stored, and what each module's switch must then read. The name
// becomes part of the test name, so it must be unique and made of letters and digits.
struct SwitchCase {
    const char* name;
    // Without a value the key is not written at all, which is different from storing a JSON null.
    std::optional<JSONValue> stored;
    bool extraction;
    bool creation;
};

class OutputFolderSwitches : public ::testing::TestWithParam<SwitchCase> {};

// A module's own override is used if it has one, otherwise createOutputFolder, and false if the
// record cannot be decoded. With createOutputFolder true, an extraction override of false and a
// creation override of true, the result is false and true.
TEST_P(OutputFolderSwitches, ReadTheModulesChoiceElseTheCommonSwitch) {
    const auto& c = GetParam();
    MainWorkspaceViewModelHarness harness;
    if (c.stored) harness.defaults->setValue(kSettingsKey, *c.stored);
    auto viewModel = harness.make();

    EXPECT_EQ(viewModel->extraction().extractionCreatesOutputFolder(), c.extraction);
    EXPECT_EQ(viewModel->creation().creationCreatesOutputFolder(), c.creation);
}

// Takes the record by value, so calls can be nested without changing the argument. An existing key
// is overwritten: setting "theme" to "Dark" replaces "dark" and does not add a second entry.
JSONObject with(JSONObject record, const std::string& key, JSONValue value) {
    record.insert_or_assign(key, std::move(value));
    return record;
}
JSONObject without(JSONObject record, const std::string& key) {
    record.erase(key);
    return record;
}

// The rows with a missing field, an unknown theme or a mistyped choice all start from
// createOutputFolder true, so their false shows that one bad field rejects the whole record. A bad
// creation choice therefore turns extraction off too. The record stored as JSON text also says
// true inside, and reading false shows that the text is not parsed.
INSTANTIATE_TEST_SUITE_P(
    Table, OutputFolderSwitches,
    ::testing::Values(
        SwitchCase{"NothingStored", std::nullopt, false, false},
        SwitchCase{"NotARecord", JSONValue(JSONArray{}), false, false},
        SwitchCase{"RecordAsJSONTextIsNoRecord",
                   JSONValue(R"({"pressEnterToRename":false,"rememberSettingParameters":false,"createOutputFolder":true,)"
                             R"("creationOutputFolderOverride":false,"automaticallyResolveNameConflicts":false,)"
                             R"("theme":"system","motion":"full","localeIdentifier":"zh-Hans"})"),
                   false, false},
        SwitchCase{"UnparsableText", JSONValue("{\"createOutputFolder\":tru"), false, false},
        SwitchCase{"CommonSwitchOn", JSONValue(mainWorkspaceViewModelDestinationsSettingsRecord(true)), true, true},
        SwitchCase{"CommonSwitchOff", JSONValue(mainWorkspaceViewModelDestinationsSettingsRecord(false)), false, false},
        SwitchCase{"ModuleChoicesWin",
                   JSONValue(with(with(mainWorkspaceViewModelDestinationsSettingsRecord(true), "extractionOutputFolderOverride", JSONValue(false)),
                                  "creationOutputFolderOverride", JSONValue(true))),
                   false, true},
        SwitchCase{"NullIsNoChoice", JSONValue(with(mainWorkspaceViewModelDestinationsSettingsRecord(true), "extractionOutputFolderOverride", {})), true,
                   true},
        SwitchCase{"MissingFieldReadsFalse", JSONValue(without(mainWorkspaceViewModelDestinationsSettingsRecord(true), "motion")), false, false},
        SwitchCase{"UnknownThemeReadsFalse", JSONValue(with(mainWorkspaceViewModelDestinationsSettingsRecord(true), "theme", JSONValue("Dark"))), false,
                   false},
        SwitchCase{"MistypedChoiceReadsFalse",
                   JSONValue(with(mainWorkspaceViewModelDestinationsSettingsRecord(true), "creationOutputFolderOverride", JSONValue("yes"))), false,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MainWorkspaceViewModelDestinations, WritingASwitchStoresTheModulesOwnChoiceAndKeepsTheOtherSettings) {
    MainWorkspaceViewModelHarness harness;
    // The unknown key is there to be dropped: the record expected after the write lacks it, since
    // the write stores the settings it knows and not the old object with one field patched.
    harness.defaults->setValue(kSettingsKey, JSONValue(with(mainWorkspaceViewModelDestinationsSettingsRecord(true), "unknownKey", JSONValue(1))));
    auto viewModel = harness.make();
    PublishedChangeRecorder recorder(*viewModel);

    viewModel->extraction().setExtractionCreatesOutputFolder(false);

    EXPECT_FALSE(viewModel->extraction().extractionCreatesOutputFolder());
    EXPECT_TRUE(viewModel->creation().creationCreatesOutputFolder());
    EXPECT_EQ(harness.defaults->value(kSettingsKey),
              JSONValue(with(mainWorkspaceViewModelDestinationsSettingsRecord(true), "extractionOutputFolderOverride", JSONValue(false))));
    // The exact list also shows that the creation switch announces nothing when only the
    // extraction choice changes.
    EXPECT_EQ(recorder.changes,
              (std::vector<WorkspacePropertyChange>{
                  {WorkspacePublishedProperty::extractionCreatesOutputFolder, WorkspaceChangePhase::willChange},
                  {WorkspacePublishedProperty::extractionCreatesOutputFolder, WorkspaceChangePhase::didChange}}));

    // A choice equal to the common switch is still the module's own: it no longer follows it.
    viewModel->creation().setCreationCreatesOutputFolder(true);
    // The common switch is now off, so the true that creation reads can only come from its own
    // override.
    auto record = with(with(mainWorkspaceViewModelDestinationsSettingsRecord(false), "extractionOutputFolderOverride", JSONValue(false)),
                       "creationOutputFolderOverride", JSONValue(true));
    harness.defaults->setValue(kSettingsKey, JSONValue(record));
    EXPECT_TRUE(viewModel->creation().creationCreatesOutputFolder());
    EXPECT_FALSE(viewModel->extraction().extractionCreatesOutputFolder());
}

TEST(MainWorkspaceViewModelDestinations, AnUndecodableRecordIsSetAsideAndASwitchIsStoredOverTheDefaults) {
    MainWorkspaceViewModelHarness harness;
    // createOutputFolder is true in this record, so the false read below shows that no part of an
    // undecodable record is used.
    const JSONValue broken(without(mainWorkspaceViewModelDestinationsSettingsRecord(true), "localeIdentifier"));
    harness.defaults->setValue(kSettingsKey, broken);
    auto viewModel = harness.make();
    EXPECT_FALSE(viewModel->creation().creationCreatesOutputFolder());

    viewModel->creation().setCreationCreatesOutputFolder(true);

    EXPECT_NE(viewModel->operationStatus().message, kSettingsSaveFailed);
    // The old value has to be copied to the second key before the new record replaces it, or the
    // user's settings would be gone.
    EXPECT_EQ(harness.defaults->value("lqbatchrename.settings.v1.undecodable"), broken) << "kept, not lost";
    EXPECT_TRUE(viewModel->creation().creationCreatesOutputFolder());
    EXPECT_FALSE(viewModel->extraction().extractionCreatesOutputFolder()) << "the built-in settings replaced the record";

    // A value that is no record at all counts as nothing stored.
    harness.defaults->setValue(kSettingsKey, JSONValue(JSONArray{JSONValue(1)}));
    viewModel->extraction().setExtractionCreatesOutputFolder(true);
    EXPECT_TRUE(viewModel->extraction().extractionCreatesOutputFolder());
    // The creation choice made earlier was in the record that the array overwrote, so it reads
    // false again.
    EXPECT_FALSE(viewModel->creation().creationCreatesOutputFolder());
}

TEST(MainWorkspaceViewModelDestinations, WritingASwitchWithNothingStoredStartsFromTheDefaults) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();

    viewModel->creation().setCreationCreatesOutputFolder(true);

    // The complete default record is written, not just the changed field. The extraction override
    // has no entry at all, because that module has made no choice.
    EXPECT_EQ(harness.defaults->value(kSettingsKey),
              JSONValue(JSONObject{{"pressEnterToRename", JSONValue(false)},
                                   {"rememberSettingParameters", JSONValue(false)},
                                   {"createOutputFolder", JSONValue(false)},
                                   {"creationOutputFolderOverride", JSONValue(true)},
                                   {"automaticallyResolveNameConflicts", JSONValue(false)},
                                   {"theme", JSONValue("system")},
                                   {"motion", JSONValue("system")},
                                   {"localeIdentifier", JSONValue("zh-Hans")}}));
    EXPECT_TRUE(viewModel->creation().creationCreatesOutputFolder());
    EXPECT_FALSE(viewModel->extraction().extractionCreatesOutputFolder());
}

// A defaults store that reads from another and refuses every write.
class ReadOnlyDefaults final : public Infrastructure::KeyValueStoring {
public:
    // Shares ownership of the inner store, so the test can still look at the same data through the
    // harness.
    explicit ReadOnlyDefaults(std::shared_ptr<Infrastructure::KeyValueStoring> inner) : m_inner(std::move(inner)) {}
    std::optional<JSONValue> value(std::string_view key) override { return m_inner->value(key); }
    // Throwing is how this store reports a failed save; the view model has to catch it and turn it
    // into a status message.
    void setValue(std::string_view, const JSONValue&) override { throw std::runtime_error("read-only"); }
    void removeValue(std::string_view) override { throw std::runtime_error("read-only"); }

private:
    std::shared_ptr<Infrastructure::KeyValueStoring> m_inner;
};

TEST(MainWorkspaceViewModelDestinations, ASwitchThatCannotBeSavedShowsTheFailure) {
    MainWorkspaceViewModelHarness harness;
    // Seeded through the writable store, because the wrapper would throw.
    harness.defaults->setValue(kSettingsKey, JSONValue(mainWorkspaceViewModelDestinationsSettingsRecord(true)));
    auto environment = harness.environment();
    // The store is replaced before construction, and the view model is built directly here so that
    // it receives this environment.
    environment.userDefaults = std::make_shared<ReadOnlyDefaults>(harness.defaults);
    MainWorkspaceViewModel viewModel(BatchRenameCore::RulePipelineProcessor(), harness.recordingActions(),
                                     BatchRenameCore::RenameDiagnosticsV1::disabled(), false, nullptr, std::nullopt,
                                     environment);

    viewModel.extraction().setExtractionCreatesOutputFolder(false);

    EXPECT_EQ(viewModel.operationStatus().message, kSettingsSaveFailed);
    // After a failed save the switch still reads the stored value, true through the common switch,
    // and not the false that was asked for.
    EXPECT_TRUE(viewModel.extraction().extractionCreatesOutputFolder());
    EXPECT_EQ(harness.defaults->value(kSettingsKey), JSONValue(mainWorkspaceViewModelDestinationsSettingsRecord(true)));
}

} // namespace
} // namespace LQBatchRename::Testing
