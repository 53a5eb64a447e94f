#include "Resources/Localization/AppLocalization.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {
namespace {

using BatchRenameCore::allCases;
using BatchRenameCore::fromRawValue;
using BatchRenameCore::rawValue;

// The table keys in declaration order, written out here rather than taken from the code.
constexpr std::array<std::string_view, 28> kExpectedKeys{
    "settings.title",
    "settings.section.general",
    "settings.section.appearance",
    "settings.section.accessibility",
    "settings.press-enter",
    "settings.remember-parameters",
    "settings.create-output-folder",
    "settings.enable-finder-menu",
    "settings.finder-extension-guide.title",
    "settings.finder-extension-guide.message",
    "settings.resolve-conflicts",
    "settings.resolve-conflicts.hint",
    "settings.theme",
    "settings.motion",
    "settings.language",
    "settings.language.zh-hans",
    "settings.theme.system",
    "settings.theme.light",
    "settings.theme.dark",
    "settings.theme.high-contrast",
    "settings.motion.system",
    "settings.motion.full",
    "settings.motion.reduced",
    "action.reset",
    "action.cancel",
    "action.confirm",
    "settings.saved",
    "settings.save-failed",
};

TEST(AppLocalizationKeys, AllCasesCarryTheirTableKeysInDeclarationOrderAndRoundTrip) {
    constexpr auto cases = allCases<AppLocalizationKey>();
    ASSERT_EQ(cases.size(), kExpectedKeys.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(rawValue(cases[i]), kExpectedKeys[i]) << "case " << i;
        EXPECT_EQ(fromRawValue<AppLocalizationKey>(kExpectedKeys[i]), cases[i]) << kExpectedKeys[i];
    }
    EXPECT_EQ(cases.front(), AppLocalizationKey::settingsTitle);
    EXPECT_EQ(cases.back(), AppLocalizationKey::settingsSaveFailed);
}

TEST(AppLocalizationKeys, OnlyTheExactRawValueGivesAKey) {
    EXPECT_EQ(fromRawValue<AppLocalizationKey>("settings.saved"), AppLocalizationKey::settingsSaved);
    for (const char* near : {"Settings.saved", "settings.Saved", "SETTINGS.SAVED", "settings.saved ", " settings.saved",
                             "settings", ""}) {
        EXPECT_FALSE(fromRawValue<AppLocalizationKey>(near).has_value()) << '"' << near << '"';
    }
}

constexpr std::array kTestEntries{
    AppLocalizationEntry{"settings.saved", "saved!"},
    AppLocalizationEntry{"已开启", "on"},
    AppLocalizationEntry{"settings.finder-extension-guide.message", "Install %@ now, %@ stays"},
};

TEST(AppLocalizationLookup, FallsBackToTheKeyWhenTheTableOrTheEntryIsMissing) {
    const AppLocalizationBundle noTables;
    EXPECT_EQ(AppLocalization::text(AppLocalizationKey::settingsSaveFailed, noTables), "settings.save-failed");
    EXPECT_EQ(AppLocalization::text("移除", noTables), "移除");

    AppLocalizationBundle otherTable;
    otherTable.addTable("InfoPlist", kTestEntries);
    EXPECT_EQ(AppLocalization::text(AppLocalizationKey::settingsSaved, otherTable), "settings.saved");

    AppLocalizationBundle bundle;
    bundle.addTable("Localizable", kTestEntries);
    EXPECT_EQ(AppLocalization::text(AppLocalizationKey::settingsSaved, bundle), "saved!");
    EXPECT_EQ(AppLocalization::text(AppLocalizationKey::settingsSaveFailed, bundle), "settings.save-failed");
    EXPECT_EQ(AppLocalization::text("已开启", bundle), "on");
    EXPECT_EQ(AppLocalization::text("已关闭", bundle), "已关闭");
}

TEST(AppLocalizationLookup, FormatFillsTheFirstPlaceholderAndLeavesAFallbackKeyAlone) {
    AppLocalizationBundle bundle;
    bundle.addTable("Localizable", kTestEntries);
    EXPECT_EQ(AppLocalization::format(AppLocalizationKey::settingsFinderExtensionGuideMessage, "批量重命名", bundle),
              "Install 批量重命名 now, %@ stays");
    EXPECT_EQ(AppLocalization::format(AppLocalizationKey::settingsFinderExtensionGuideMessage, "X", AppLocalizationBundle()),
              "settings.finder-extension-guide.message");
}

TEST(AppLocalizationLookup, TheCompiledInTableHasATextOfItsOwnForEveryKey) {
    for (AppLocalizationKey key : allCases<AppLocalizationKey>()) {
        const std::string shown = AppLocalization::text(key);
        EXPECT_FALSE(shown.empty()) << rawValue(key);
        EXPECT_NE(shown, rawValue(key)) << "no zh-Hans entry for " << rawValue(key);
    }
    EXPECT_NE(AppLocalization::format(AppLocalizationKey::settingsFinderExtensionGuideMessage, "产品名").find("产品名"),
              std::string::npos);
}

TEST(AppLocalizationLanguages, OnlyZhHansIsSupportedAndNamed) {
    EXPECT_EQ(AppLocalization::supportedLocaleIdentifiers(), std::vector<std::string>{"zh-Hans"});
    EXPECT_EQ(AppLocalization::displayName("zh-Hans"), AppLocalization::text(AppLocalizationKey::settingsChinese));
    EXPECT_EQ(AppLocalization::displayName("zh-Hans"), "简体中文");
    for (const char* other : {"zh-hans", "en", "", "zh-Hant"}) EXPECT_EQ(AppLocalization::displayName(other), other);
}

} // namespace
} // namespace LQBatchRename
