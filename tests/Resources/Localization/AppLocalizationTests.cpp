/*
 * Checks the keys of the text table, the lookup with its fallbacks, and the program's own sources
 * against the table. Lookup tests use small bundles built here, except where the compiled-in table
 * is the subject. Two coverage tests read the source tree under LQ_SOURCE_DIR at run time: one
 * collects the keys that lookups ask for and demands a text for each, the other searches Chinese
 * literals for words of another platform. They therefore need the sources present where the tests
 * run, and a change to a source file can fail them.
 */
#include "Resources/Localization/AppLocalization.h"
#include "Resources/Localization/LocalizableTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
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
    // An assertion, because the loop indexes both arrays with the same i.
    ASSERT_EQ(cases.size(), kExpectedKeys.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(rawValue(cases[i]), kExpectedKeys[i]) << "case " << i;
        EXPECT_EQ(fromRawValue<AppLocalizationKey>(kExpectedKeys[i]), cases[i]) << kExpectedKeys[i];
    }
    // The loop ties positions to texts; these two lines tie the first and last position to named
    // enumerators.
    EXPECT_EQ(cases.front(), AppLocalizationKey::settingsTitle);
    EXPECT_EQ(cases.back(), AppLocalizationKey::settingsSaveFailed);
}

TEST(AppLocalizationKeys, OnlyTheExactRawValueGivesAKey) {
    EXPECT_EQ(fromRawValue<AppLocalizationKey>("settings.saved"), AppLocalizationKey::settingsSaved);
    // Near misses in case, outer spaces and length. A key must match as a whole.
    for (const char* near : {"Settings.saved", "settings.Saved", "SETTINGS.SAVED", "settings.saved ", " settings.saved",
                             "settings", ""}) {
        EXPECT_FALSE(fromRawValue<AppLocalizationKey>(near).has_value()) << '"' << near << '"';
    }
}

// One entry under an enumerated key, one whose key is itself a Chinese text, and one with two
// placeholders. The array has static storage, so it outlives the bundles that are given it.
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
    // This table does hold "settings.saved", but under another table name. The lookup must not
    // find it there and gives back the key.
    otherTable.addTable("InfoPlist", kTestEntries);
    EXPECT_EQ(AppLocalization::text(AppLocalizationKey::settingsSaved, otherTable), "settings.saved");

    AppLocalizationBundle bundle;
    bundle.addTable("Localizable", kTestEntries);
    EXPECT_EQ(AppLocalization::text(AppLocalizationKey::settingsSaved, bundle), "saved!");
    // The table exists but has no such entry, which falls back just as a missing table does.
    EXPECT_EQ(AppLocalization::text(AppLocalizationKey::settingsSaveFailed, bundle), "settings.save-failed");
    EXPECT_EQ(AppLocalization::text("已开启", bundle), "on");
    EXPECT_EQ(AppLocalization::text("已关闭", bundle), "已关闭");
}

TEST(AppLocalizationLookup, FormatFillsTheFirstPlaceholderAndLeavesAFallbackKeyAlone) {
    AppLocalizationBundle bundle;
    bundle.addTable("Localizable", kTestEntries);
    // Only the first %@ is replaced; the second stays as text.
    EXPECT_EQ(AppLocalization::format(AppLocalizationKey::settingsFinderExtensionGuideMessage, "批量重命名", bundle),
              "Install 批量重命名 now, %@ stays");
    // With no table the text is the key itself, which has no placeholder, so the argument "X"
    // appears nowhere.
    EXPECT_EQ(AppLocalization::format(AppLocalizationKey::settingsFinderExtensionGuideMessage, "X", AppLocalizationBundle()),
              "settings.finder-extension-guide.message");
}

TEST(AppLocalizationLookup, TheCompiledInTableHasATextOfItsOwnForEveryKey) {
    for (AppLocalizationKey key : allCases<AppLocalizationKey>()) {
        const std::string shown = AppLocalization::text(key);
        EXPECT_FALSE(shown.empty()) << rawValue(key);
        // A missing entry shows itself as the key, so a text equal to its key counts as missing.
        EXPECT_NE(shown, rawValue(key)) << "no zh-Hans entry for " << rawValue(key);
    }
    EXPECT_NE(AppLocalization::format(AppLocalizationKey::settingsFinderExtensionGuideMessage, "产品名").find("产品名"),
              std::string::npos);
}

TEST(AppLocalizationLanguages, OnlyZhHansIsSupportedAndNamed) {
    EXPECT_EQ(AppLocalization::supportedLocaleIdentifiers(), std::vector<std::string>{"zh-Hans"});
    // The language's display name comes from the table like other texts; the next line pins what
    // it says.
    EXPECT_EQ(AppLocalization::displayName("zh-Hans"), AppLocalization::text(AppLocalizationKey::settingsChinese));
    EXPECT_EQ(AppLocalization::displayName("zh-Hans"), "简体中文");
    // An identifier that is not supported comes back unchanged. "zh-hans" is among them, so the
    // match is case-sensitive.
    for (const char* other : {"zh-hans", "en", "", "zh-Hant"}) EXPECT_EQ(AppLocalization::displayName(other), other);
}

// The keys the program's sources ask for: the string literals handed to a text lookup (the table's
// own functions, or a one-argument wrapper named `localized`) that are keys rather than texts
// written out in Chinese (those are their own keys and fallbacks), with the file that asks.
std::map<std::string, std::string> keysAskedForBySources() {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> keys;
    for (const char* folder : {"App", "DesignSystem", "UtilityPackage", "Resources", "FileManagerIntegration", "Features", "Infrastructure"}) {
        // This form of the iterator throws when a folder does not exist, so a renamed or removed
        // folder fails the test instead of being skipped.
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(LQ_SOURCE_DIR) / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
            std::ifstream file(entry.path());
            // The whole file is read at once because a call and its literal may stand on different
            // lines.
            std::stringstream text;
            text << file.rdbuf();
            const std::string source = text.str();
            for (const std::string_view call : {"AppLocalization::text(", "AppLocalization::format(", "localized("}) {
                for (auto at = source.find(call); at != std::string::npos; at = source.find(call, at + 1)) {
                    // Applies only to the bare "localized(", the one pattern that starts with l. A
                    // letter, digit, underscore or colon before it means a longer or qualified
                    // name, such as unlocalized(, which is not the wrapper. The test for at > 0
                    // keeps at - 1 inside the text.
                    if (call.front() == 'l' && at > 0 && (std::isalnum(static_cast<unsigned char>(source[at - 1])) ||
                                                          source[at - 1] == '_' || source[at - 1] == ':')) {
                        continue;
                    }
                    std::string_view rest = std::string_view(source).substr(at + call.size());
                    // When only blanks are left, find_first_not_of gives npos. Taking the smaller
                    // of that and the size empties the view instead of cutting past its end.
                    rest.remove_prefix(std::min(rest.find_first_not_of(" \t\n"), rest.size()));
                    // 17 is the length of "std::string_view(", so the literal inside the
                    // conversion comes next.
                    if (rest.starts_with("std::string_view(")) rest.remove_prefix(17);
                    // Arguments that are not literals, such as enumerators and variables, are
                    // passed over. The enumerated keys are checked separately in the coverage
                    // test.
                    if (!rest.starts_with('"')) continue;
                    // The closing quote's index less one is the key's length: in "a.b" with its
                    // quotes the closing one is at 4, which gives 3 characters.
                    const std::string key(rest.substr(1, rest.find('"', 1) - 1));
                    // A byte of 0x80 or more means a text written out, not a key. The empty check
                    // is needed because all_of is true for an empty text.
                    const bool isKey = !key.empty() && std::all_of(key.begin(), key.end(),
                                                                   [](unsigned char c) { return c < 0x80; });
                    // emplace keeps the first entry, so a key used in several files is reported
                    // with the file where it was first met.
                    if (isKey) keys.emplace(key, fs::relative(entry.path(), LQ_SOURCE_DIR).string());
                }
            }
        }
    }
    return keys;
}

TEST(AppLocalizationCoverage, EveryKeyTheSourcesAskForHasATextInEveryLanguage) {
    const std::map<std::string, std::string> asked = keysAskedForBySources();
    // The scan sees the program's lookups: the state surface asks for its buttons' keys.
    ASSERT_TRUE(asked.contains("action.retry")) << "the source scan found no lookups under " << LQ_SOURCE_DIR;
    for (const std::string& language : AppLocalization::supportedLocaleIdentifiers()) {
        // std::less<> lets contains take a string_view, such as a raw value, without building a
        // string.
        std::set<std::string, std::less<>> table;
        for (const AppLocalizationEntry& entry : localizableEntries(language)) table.emplace(entry.key);
        EXPECT_FALSE(table.empty()) << "no table for " << language;
        // Sources may ask for keys that are not in the enumeration, such as "action.retry", so the
        // scanned keys and the enumerated ones are checked in turn.
        for (const auto& [key, file] : asked) {
            EXPECT_TRUE(table.contains(key)) << language << " has no text for \"" << key << "\" (asked for in " << file << ")";
        }
        for (AppLocalizationKey key : allCases<AppLocalizationKey>()) {
            EXPECT_TRUE(table.contains(rawValue(key))) << language << " has no text for " << rawValue(key);
        }
    }
}

// The user's texts are written for this desktop: no Chinese text in the program's sources names
// the other platform's file manager, spreadsheet or system, and no literal calls the program a
// port ("for Mac").
TEST(AppLocalizationCoverage, NoUserTextNamesAnotherPlatformsTools) {
    namespace fs = std::filesystem;
    // Plain substrings, matched with case. The space in "Mac " belongs to the word, so "MacBook"
    // does not match it.
    const std::array<std::string_view, 6> foreignWords{"Finder", "访达", "Numbers", "macOS", "Mac ", "系统偏好"};
    for (const char* folder : {"App", "DesignSystem", "UtilityPackage", "Resources", "FileManagerIntegration", "Features", "Infrastructure"}) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(LQ_SOURCE_DIR) / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
            std::ifstream file(entry.path());
            const std::string where = fs::relative(entry.path(), LQ_SOURCE_DIR).string();
            std::string line;
            // Reading line by line gives the number for the message. It also means that a literal
            // is seen only when both its quotes are on one line.
            for (int number = 1; std::getline(file, line); ++number) {
                // This check looks at the whole line and does not ask for Chinese text, unlike the
                // one below.
                if (line.find("for Mac") != std::string::npos && line.find('"') != std::string::npos) {
                    ADD_FAILURE() << where << ':' << number << ": " << line;
                }
                // The string literals of the line that hold Chinese text.
                for (auto open = line.find('"'); open != std::string::npos;) {
                    const auto close = line.find('"', open + 1);
                    // A quote without a partner ends the search in this line.
                    if (close == std::string::npos) break;
                    const std::string_view literal = std::string_view(line).substr(open + 1, close - open - 1);
                    // UTF-8 lead bytes from 0xE4 up cover the common Chinese characters, which
                    // start at U+4E00 (E4 B8 80). Typographic quotes and dashes start with 0xE2
                    // and do not count. The cast is needed because char may be signed, and such
                    // bytes would then compare as negative.
                    const bool chinese = std::any_of(literal.begin(), literal.end(),
                                                     [](char c) { return static_cast<unsigned char>(c) >= 0xE4; });
                    for (std::string_view word : foreignWords) {
                        if (chinese && literal.find(word) != std::string_view::npos) {
                            // The failure does not stop the test, so one run lists all the places
                            // found.
                            ADD_FAILURE() << where << ':' << number << " names \"" << word << "\": " << literal;
                        }
                    }
                    // The search resumes after the closing quote, or that quote would be taken as
                    // the start of the next literal.
                    open = line.find('"', close + 1);
                }
            }
        }
    }
}

} // namespace
} // namespace LQBatchRename
