// Stand-ins for the localisation lookup until it is merged: the same lookup over a bundle that
// holds no compiled-in table, so every text shows its key.
#include "Resources/Localization/AppLocalization.h"

namespace LQBatchRename {

void AppLocalizationBundle::addTable(std::string_view tableName, std::span<const AppLocalizationEntry> entries) {
    auto& table = m_tables[std::string(tableName)];
    table.clear();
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
    static const AppLocalizationBundle bundle;
    return bundle;
}

namespace AppLocalization {

std::string text(AppLocalizationKey key, const AppLocalizationBundle& bundle) {
    return text(BatchRenameCore::rawValue(key), bundle);
}

std::string text(std::string_view keyText, const AppLocalizationBundle& bundle) {
    return std::string(bundle.find(kTableName, keyText).value_or(keyText));
}

} // namespace AppLocalization

} // namespace LQBatchRename
