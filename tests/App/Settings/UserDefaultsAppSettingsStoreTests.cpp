/*
 * Checks how the app's settings travel between a snapshot and the JSON record kept in a key-value
 * store. The tests put raw values under the settings key of an in-memory store, load them, and
 * compare both the snapshot and what the store holds afterwards, since loading a broken record
 * also writes. The saving tests go the other way and compare the record written. The last group
 * leaves the store out and checks the rules of the snapshot itself: how a module's own output
 * folder choice overrides the common switch, which language the initializer accepts, and the raw
 * values of theme and motion.
 */
#include "App/Settings/UserDefaultsAppSettingsStore.h"

#include "Infrastructure/FileAccess/FileAccessFakes.h"
#include "Resources/Localization/AppLocalization.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename {
namespace {

using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
using Infrastructure::Testing::InMemoryKeyValueStore;

// Spelled out here, while the set-aside key is taken from the class: a store that moved to another
// key would no longer find existing records, and these tests would fail.
constexpr std::string_view kKey = "lqbatchrename.settings.v1";

// A complete record as the settings panel saves it, remembering on.
JSONObject storedRecord(const std::function<void(JSONObject&)>& edit = {}) {
    // Only rememberSettingParameters departs from the built-in record. The two output folder
    // overrides are absent, which means that neither module has made a choice.
    JSONObject record{{"pressEnterToRename", false},
                      {"rememberSettingParameters", true},
                      {"createOutputFolder", false},
                      {"automaticallyResolveNameConflicts", false},
                      {"theme", "system"},
                      {"motion", "system"},
                      {"localeIdentifier", "zh-Hans"}};
    // The edit works on a complete record, so a case can break exactly one member. An empty
    // function is skipped because calling it would throw.
    if (edit) edit(record);
    return record;
}

// Starts from a default-constructed snapshot, so an expectation names only the fields that differ
// from it.
AppSettingsSnapshot settings(const std::function<void(AppSettingsSnapshot&)>& edit) {
    AppSettingsSnapshot snapshot;
    edit(snapshot);
    return snapshot;
}

// MARK: - Loading

struct LoadCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and free of
    // spaces and punctuation.
    const char* name;
    // Without a value the key is never written, which is the state of a first start.
    std::optional<JSONValue> stored;
    std::optional<AppSettingsSnapshot> expected; // nothing: the record does not load and is set aside
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LoadCase. Failures then show the case's name instead of a dump of its bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

// The built-in settings as save() writes them.
JSONValue builtInRecord() {
    // The overrides are left out, not written as false or null: a member that is present with
    // false would be a module's own choice of off.
    return JSONValue(JSONObject{{"pressEnterToRename", false},
                                {"rememberSettingParameters", false},
                                {"createOutputFolder", false},
                                {"automaticallyResolveNameConflicts", false},
                                {"theme", "system"},
                                {"motion", "system"},
                                {"localeIdentifier", "zh-Hans"}});
}

// Holds no state; each case makes its own store in the test body, so nothing set aside by one case
// is seen by another.
class StoredSettingsRecord : public ::testing::TestWithParam<LoadCase> {};

// A record loads as a whole or not at all. One that does not is set aside under its own key and
// the built-in settings take its place; a value that is no record at all counts as nothing stored.
TEST_P(StoredSettingsRecord, LoadsAsAWholeOrIsSetAsideWhole) {
    const auto& c = GetParam();
    auto defaults = std::make_shared<InMemoryKeyValueStore>();
    if (c.stored) defaults->setValue(kKey, *c.stored);
    const UserDefaultsAppSettingsStore store(defaults);

    if (c.expected) {
        EXPECT_EQ(store.load(), *c.expected);
        // This covers values that are no record as well: a stored number 1 yields the built-in
        // settings, and the 1 stays under the key untouched.
        EXPECT_EQ(defaults->value(kKey), c.stored) << "loading a record never writes";
        EXPECT_EQ(defaults->value(UserDefaultsAppSettingsStore::setAsideKey), std::nullopt);
        return;
    }
    EXPECT_EQ(store.load(), AppSettingsSnapshot::defaults());
    // The set-aside copy is compared with the value as it was stored, broken member included, so
    // nothing of it is lost or repaired on the way.
    EXPECT_EQ(defaults->value(UserDefaultsAppSettingsStore::setAsideKey), c.stored) << "kept as it was";
    // Loading itself writes the replacement, so the next load finds a readable record and sets
    // nothing aside again.
    EXPECT_EQ(defaults->value(kKey), builtInRecord());
}

// The cases fall into three groups: records that load, values that are no JSON object, and objects
// with one bad member. The second group expects the built-in settings with nothing set aside, the
// third expects nothing. The JSON text case names the dark theme and yet expects the built-in
// settings, which shows that text is not parsed as a record.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredSettingsRecord,
    ::testing::Values(
        LoadCase{"NothingStoredIsTheBuiltInSettings", std::nullopt, AppSettingsSnapshot::defaults()},
        LoadCase{"RememberingOn", JSONValue(storedRecord()),
                 settings([](AppSettingsSnapshot& s) { s.rememberSettingParameters = true; })},
        LoadCase{"RememberingOff",
                 JSONValue(storedRecord([](JSONObject& r) { r["rememberSettingParameters"] = false; })),
                 AppSettingsSnapshot::defaults()},
        LoadCase{"EveryFieldOffItsDefault",
                 JSONValue(JSONObject{{"pressEnterToRename", true},
                                      {"rememberSettingParameters", true},
                                      {"createOutputFolder", true},
                                      {"extractionOutputFolderOverride", false},
                                      {"creationOutputFolderOverride", true},
                                      {"automaticallyResolveNameConflicts", true},
                                      {"theme", "high-contrast"},
                                      {"motion", "full"},
                                      {"localeIdentifier", "zh-Hant"}}),
                 settings([](AppSettingsSnapshot& s) {
                     s.pressEnterToRename = true;
                     s.rememberSettingParameters = true;
                     s.createOutputFolder = true;
                     // The two overrides point in opposite directions while the common switch is
                     // on, so mixing them up, or falling back to the switch, would change the
                     // result.
                     s.setExtractionCreatesOutputFolder(false);
                     s.setCreationCreatesOutputFolder(true);
                     s.automaticallyResolveNameConflicts = true;
                     s.theme = DesignThemePreference::highContrast;
                     s.motion = DesignMotionPreference::full;
                     s.localeIdentifier = "zh-Hant";
                 })},
        LoadCase{"RecordAsJSONTextIsNoRecord",
                 JSONValue(std::string(R"({"pressEnterToRename":false,"rememberSettingParameters":true,)"
                                       R"("createOutputFolder":false,"automaticallyResolveNameConflicts":false,)"
                                       R"("theme":"dark","motion":"reduced","localeIdentifier":"en"})")),
                 AppSettingsSnapshot::defaults()},
        LoadCase{"LocaleKeptAsStored", JSONValue(storedRecord([](JSONObject& r) { r["localeIdentifier"] = "en"; })),
                 settings([](AppSettingsSnapshot& s) {
                     s.rememberSettingParameters = true;
                     // Assigned as a field because the initializer would turn "en" into "zh-Hans".
                     // Loading keeps the stored identifier instead.
                     s.localeIdentifier = "en";
                 })},
        LoadCase{"OverridePresentOrNullAndUnknownMembersIgnored", JSONValue(storedRecord([](JSONObject& r) {
                     r["extractionOutputFolderOverride"] = true;
                     // A null override counts as absent, so the expected snapshot has no choice
                     // for creation. A value of another type, such as the number 1 in a later
                     // case, makes the whole record fail.
                     r["creationOutputFolderOverride"] = JSONValue::null();
                     r["unknownKey"] = 3;
                 })),
                 settings([](AppSettingsSnapshot& s) {
                     s.rememberSettingParameters = true;
                     s.setExtractionCreatesOutputFolder(true);
                 })},
        LoadCase{"ANumberIsNoRecord", JSONValue(std::int64_t{1}), AppSettingsSnapshot::defaults()},
        LoadCase{"AnArrayIsNoRecord", JSONValue(JSONArray{JSONValue(1)}), AppSettingsSnapshot::defaults()},
        LoadCase{"TextThatIsNotJSONIsNoRecord", JSONValue(std::string("{oops")), AppSettingsSnapshot::defaults()},
        LoadCase{"MissingMotionDoesNotLoad", JSONValue(storedRecord([](JSONObject& r) { r.erase("motion"); })),
                 std::nullopt},
        LoadCase{"ThemeCaseMattersAndDoesNotLoad", JSONValue(storedRecord([](JSONObject& r) { r["theme"] = "Dark"; })),
                 std::nullopt},
        LoadCase{"UnknownMotionDoesNotLoad", JSONValue(storedRecord([](JSONObject& r) { r["motion"] = "slow"; })),
                 std::nullopt},
        LoadCase{"SwitchOfTheWrongTypeDoesNotLoad",
                 JSONValue(storedRecord([](JSONObject& r) { r["rememberSettingParameters"] = "true"; })), std::nullopt},
        LoadCase{"MissingSwitchDoesNotLoad",
                 JSONValue(storedRecord([](JSONObject& r) { r.erase("automaticallyResolveNameConflicts"); })),
                 std::nullopt},
        LoadCase{"OverrideOfTheWrongTypeDoesNotLoad",
                 JSONValue(storedRecord([](JSONObject& r) { r["creationOutputFolderOverride"] = 1; })), std::nullopt},
        LoadCase{"LocaleOfTheWrongTypeDoesNotLoad",
                 JSONValue(storedRecord([](JSONObject& r) { r["localeIdentifier"] = JSONValue::null(); })),
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UserDefaultsAppSettingsStore, EachUndecodableRecordIsSetAsideUnderAFreeKey) {
    auto defaults = std::make_shared<InMemoryKeyValueStore>();
    const UserDefaultsAppSettingsStore store(defaults);
    const std::string base(UserDefaultsAppSettingsStore::setAsideKey);
    // A number where text belongs makes the record undecodable, and a different number each time
    // lets the checks below tell which record ended up under which key.
    auto broken = [](int n) { return JSONValue(storedRecord([n](JSONObject& r) { r["motion"] = n; })); };

    // One round more than there are set-aside keys, so the last round meets a full set.
    for (int n = 1; n <= UserDefaultsAppSettingsStore::maximumSetAsideRecords + 1; ++n) {
        // Replaces the built-in record that the previous round's load left under the settings key.
        defaults->setValue(kKey, broken(n));
        EXPECT_EQ(store.loadIfReadable(), AppSettingsSnapshot::defaults());
    }
    // The plain key is the first place and numbering starts at "-2", so the key ending in the
    // maximum is the last place.
    EXPECT_EQ(defaults->value(base), broken(1));
    EXPECT_EQ(defaults->value(base + "-2"), broken(2));
    // Beyond the last free key the last one is reused, so the store stays bounded.
    const auto last = base + "-" + std::to_string(UserDefaultsAppSettingsStore::maximumSetAsideRecords);
    // The extra record has overwritten the one put there a round earlier; the earlier places keep
    // theirs.
    EXPECT_EQ(defaults->value(last), broken(UserDefaultsAppSettingsStore::maximumSetAsideRecords + 1));
    EXPECT_EQ(defaults->value(base + "-" + std::to_string(UserDefaultsAppSettingsStore::maximumSetAsideRecords + 1)),
              std::nullopt);
}

TEST(UserDefaultsAppSettingsStore, AnUndecodableRecordThatCannotBeSetAsideStaysInPlace) {
    auto defaults = std::make_shared<InMemoryKeyValueStore>();
    const JSONValue broken(storedRecord([](JSONObject& r) { r.erase("motion"); }));
    defaults->setValue(kKey, broken);
    // Switched on only after the broken record is in place, since storing that record is a write
    // as well.
    defaults->failWrites(true);

    // A try block instead of EXPECT_THROW, because the error's case, text and description are all
    // examined.
    try {
        (void)UserDefaultsAppSettingsStore(defaults).load();
        ADD_FAILURE() << "loaded";
    } catch (const AppSettingsPersistenceError& error) {
        EXPECT_EQ(error, AppSettingsPersistenceError(AppSettingsPersistenceError::Case::decodingFailed));
        EXPECT_STREQ(error.what(), "decodingFailed");
        // The message shown is the one for settings that could not be saved, although the error
        // came from loading.
        EXPECT_EQ(error.errorDescription(), AppLocalization::text(AppLocalizationKey::settingsSaveFailed));
    }
    // Load throws instead of answering with the built-in settings, and the only copy of the record
    // stays where it was.
    EXPECT_EQ(defaults->value(kKey), broken);
    EXPECT_EQ(defaults->value(UserDefaultsAppSettingsStore::setAsideKey), std::nullopt);
}

// MARK: - Saving

TEST(UserDefaultsAppSettingsStore, TheBuiltInSettingsAreSavedAsTheirFullRecord) {
    auto defaults = std::make_shared<InMemoryKeyValueStore>();
    UserDefaultsAppSettingsStore(defaults).save(AppSettingsSnapshot::defaults());

    // Built-in values are written out in full instead of being left out as defaults. The record is
    // spelled out here, so the check does not lean on the helper used by the loading tests.
    EXPECT_EQ(defaults->value(kKey), JSONValue(JSONObject{{"pressEnterToRename", false},
                                                          {"rememberSettingParameters", false},
                                                          {"createOutputFolder", false},
                                                          {"automaticallyResolveNameConflicts", false},
                                                          {"theme", "system"},
                                                          {"motion", "system"},
                                                          {"localeIdentifier", "zh-Hans"}}));
}

TEST(UserDefaultsAppSettingsStore, ASavedRecordLoadsEqualAndDropsWhatItDoesNotKnow) {
    auto defaults = std::make_shared<InMemoryKeyValueStore>();
    defaults->setValue(kKey, JSONValue(storedRecord([](JSONObject& r) {
                           r["theme"] = "light";
                           r["creationOutputFolderOverride"] = JSONValue::null();
                           r["unknownKey"] = "x";
                       })));
    const UserDefaultsAppSettingsStore store(defaults);

    auto loaded = store.load();
    // Gives extraction a choice of its own, so the record written next must gain a member that the
    // stored one lacked.
    loaded.setExtractionCreatesOutputFolder(true);
    store.save(loaded);

    // Saving writes the record anew from the snapshot and does not merge it into the stored one:
    // the null override and the unknown key are gone, the light theme is kept, and the extraction
    // override is added.
    EXPECT_EQ(defaults->value(kKey), JSONValue(storedRecord([](JSONObject& r) {
                  r["theme"] = "light";
                  r["extractionOutputFolderOverride"] = true;
              })));
    EXPECT_EQ(store.load(), loaded);
}

TEST(UserDefaultsAppSettingsStore, ALocaleThatIsNotTextWritesNothing) {
    auto defaults = std::make_shared<InMemoryKeyValueStore>();
    defaults->setValue(kKey, JSONValue(storedRecord()));
    const UserDefaultsAppSettingsStore store(defaults);

    auto changed = store.load();
    // A valid change beside the invalid one: if save wrote anything before failing, the comparison
    // at the end would show it.
    changed.pressEnterToRename = true;
    // The byte 0xFF never occurs in UTF-8, so this identifier cannot be encoded as JSON text.
    changed.localeIdentifier = "zh\xff";
    EXPECT_THROW(
        {
            try {
                store.save(changed);
            } catch (const AppSettingsPersistenceError& error) {
                EXPECT_EQ(error.kind, AppSettingsPersistenceError::Case::encodingFailed);
                EXPECT_STREQ(error.what(), "encodingFailed");
                // Passed on so that the surrounding EXPECT_THROW sees the exception; swallowing it
                // here would fail the test.
                throw;
            }
        },
        AppSettingsPersistenceError);
    EXPECT_EQ(defaults->value(kKey), JSONValue(storedRecord()));
}

// MARK: - The record

TEST(AppSettingsSnapshot, AModuleFollowsTheCommonSwitchUntilItMakesItsOwnChoice) {
    auto snapshot = AppSettingsSnapshot::defaults();
    snapshot.createOutputFolder = true;
    EXPECT_TRUE(snapshot.extractionCreatesOutputFolder());
    EXPECT_TRUE(snapshot.creationCreatesOutputFolder());

    // A choice equal to the common switch is still the module's own.
    snapshot.setExtractionCreatesOutputFolder(true);
    // Both snapshots give the same answers at this point, but equality also compares whether a
    // choice was made.
    EXPECT_NE(snapshot, settings([](AppSettingsSnapshot& s) { s.createOutputFolder = true; }));
    // Turning the common switch off separates the modules: extraction stays on by its own choice,
    // creation follows to off.
    snapshot.createOutputFolder = false;
    EXPECT_TRUE(snapshot.extractionCreatesOutputFolder());
    EXPECT_FALSE(snapshot.creationCreatesOutputFolder());

    // No choice differs from a choice of off.
    auto offByChoice = AppSettingsSnapshot::defaults();
    offByChoice.setCreationCreatesOutputFolder(false);
    EXPECT_FALSE(offByChoice.creationCreatesOutputFolder());
    // Both create no folder, yet they must stay unequal: only the one with a choice would stay off
    // once the common switch is turned on.
    EXPECT_NE(offByChoice, AppSettingsSnapshot::defaults());
}

TEST(AppSettingsSnapshot, TheInitializerOffersOnlyTheSupportedLanguage) {
    // Whatever is given, the supported identifier comes out, also when the input differs only in
    // letter case.
    const std::vector<std::pair<std::string_view, std::string_view>> cases{
        {"zh-Hans", "zh-Hans"}, {"en", "zh-Hans"}, {"zh-hans", "zh-Hans"}, {"", "zh-Hans"}};
    for (const auto& [given, expected] : cases) {
        // The four switches are passed by position: Enter to rename, remembering, the common
        // output folder and conflict resolution. Swapping two of them would still compile, so the
        // alternating values help to expose it.
        const AppSettingsSnapshot snapshot(true, false, true, false, DesignThemePreference::dark,
                                           DesignMotionPreference::reduced, given);
        EXPECT_EQ(snapshot.localeIdentifier, expected) << given;
        EXPECT_TRUE(snapshot.pressEnterToRename);
        EXPECT_TRUE(snapshot.extractionCreatesOutputFolder()) << "no choice of its own: follows the common switch";
    }
    EXPECT_EQ(AppSettingsSnapshot::defaults(), AppSettingsSnapshot(false, false, false, false, DesignThemePreference::system,
                                                                   DesignMotionPreference::system, "zh-Hans"));
}

TEST(AppSettingsSnapshot, ThemeAndMotionKeepTheirStoredRawValues) {
    using BatchRenameCore::allCases;
    using BatchRenameCore::fromRawValue;
    using BatchRenameCore::rawValue;
    // The strings are those found in stored records, so changing one would make existing records
    // with that value undecodable. The hyphen in "high-contrast" shows that a raw value need not
    // match the enumerator's name.
    const std::vector<std::pair<DesignThemePreference, std::string_view>> themes{
        {DesignThemePreference::system, "system"},
        {DesignThemePreference::light, "light"},
        {DesignThemePreference::dark, "dark"},
        {DesignThemePreference::highContrast, "high-contrast"}};
    const std::vector<std::pair<DesignMotionPreference, std::string_view>> motions{
        {DesignMotionPreference::system, "system"},
        {DesignMotionPreference::full, "full"},
        {DesignMotionPreference::reduced, "reduced"}};

    std::vector<DesignThemePreference> themeCases;
    for (const auto& [theme, raw] : themes) {
        EXPECT_EQ(rawValue(theme), raw);
        // The reverse lookup is the direction used for a stored string, so both ways have to agree
        // for a value to survive saving and loading.
        EXPECT_EQ(fromRawValue<DesignThemePreference>(raw), theme);
        themeCases.push_back(theme);
    }
    const auto allThemes = allCases<DesignThemePreference>();
    // Compares content and order with the table above, so a theme added to the enumeration fails
    // here until its raw value is listed too.
    EXPECT_EQ(std::vector(allThemes.begin(), allThemes.end()), themeCases);
    std::vector<DesignMotionPreference> motionCases;
    for (const auto& [motion, raw] : motions) {
        EXPECT_EQ(rawValue(motion), raw);
        EXPECT_EQ(fromRawValue<DesignMotionPreference>(raw), motion);
        motionCases.push_back(motion);
    }
    const auto allMotions = allCases<DesignMotionPreference>();
    // The same completeness check for motion: three cases, in the order system, full, reduced.
    EXPECT_EQ(std::vector(allMotions.begin(), allMotions.end()), motionCases);
}

} // namespace
} // namespace LQBatchRename
