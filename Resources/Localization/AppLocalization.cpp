/*
 * Turns a text key into the string shown, falling back to the key itself so that a missing table
 * or entry still shows something. Enum keys are first mapped to their raw value and then take the
 * same path as literal keys, through find on the given bundle. Tables are filled by addTable
 * before lookups; the main bundle does this once, on first use.
 */
#include "Resources/Localization/AppLocalization.h"

#include "Resources/Localization/LocalizableTable.h"

namespace LQBatchRename {

void AppLocalizationBundle::addTable(std::string_view tableName, std::span<const AppLocalizationEntry> entries) {
    auto& table = m_tables[std::string(tableName)];
    table.clear();
    // The key is copied but the text stays a view into the caller's storage; for a repeated key
    // the last entry wins.
    for (const AppLocalizationEntry& entry : entries) table.insert_or_assign(std::string(entry.key), entry.text);
}

std::optional<std::string_view> AppLocalizationBundle::find(std::string_view tableName, std::string_view key) const {
    const auto table = m_tables.find(tableName);
    if (table == m_tables.end()) return std::nullopt;
    const auto entry = table->second.find(key);
    if (entry == table->second.end()) return std::nullopt;
    return entry->second;
}

const AppLocalizationBundle& AppLocalizationBundle::main() {
    static const AppLocalizationBundle bundle = [] {
        AppLocalizationBundle built;
        built.addTable(AppLocalization::kTableName, localizableZhHansEntries());
        return built;
    }();
    return bundle;
}

namespace AppLocalization {

const std::vector<std::string>& supportedLocaleIdentifiers() {
    static const std::vector<std::string> identifiers{"zh-Hans"};
    return identifiers;
}

std::string text(AppLocalizationKey key, const AppLocalizationBundle& bundle) {
    return text(BatchRenameCore::rawValue(key), bundle);
}

std::string text(std::string_view keyText, const AppLocalizationBundle& bundle) {
    return std::string(bundle.find(kTableName, keyText).value_or(keyText));
}

std::string format(AppLocalizationKey key, std::string_view argument, const AppLocalizationBundle& bundle) {
    std::string result = text(key, bundle);
    const std::size_t at = result.find(kFormatPlaceholder);
    // Just the first placeholder is replaced, and a "%@" inside the argument stays as it is, since
    // the result is not searched again.
    if (at != std::string::npos) result.replace(at, kFormatPlaceholder.size(), argument);
    return result;
}

std::string displayName(std::string_view localeIdentifier) {
    if (localeIdentifier == "zh-Hans") return text(AppLocalizationKey::settingsChinese);
    return std::string(localeIdentifier);
}

} // namespace AppLocalization

} // namespace LQBatchRename
