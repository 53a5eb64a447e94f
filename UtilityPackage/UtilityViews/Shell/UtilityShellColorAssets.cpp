/*
 * Turns configured colours into QColor values, with a name table read from the shell's resources
 * on the first lookup and kept for the life of the program.
 */
#include "UtilityPackage/UtilityViews/Shell/UtilityShellColorAssets.h"

#include "UtilityPackage/UtilityViews/Shell/UtilityShellBarControls.h"
#include "UtilityPackage/UtilityViews/Windows/UtilityImage.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <string>

namespace Utility {
namespace {

const std::map<std::string, QColor, std::less<>>& colorAssets() {
    static const std::map<std::string, QColor, std::less<>> table = [] {
        // The resources must be registered before the file in them is opened; otherwise the open
        // fails and the empty table would stay, as the static is filled only once.
        registerUtilityShellBarResources();
        std::map<std::string, QColor, std::less<>> colors;
        QFile file(QStringLiteral(":/utility/colors/colors.json"));
        if (!file.open(QIODevice::ReadOnly)) return colors;
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        for (auto entry = object.begin(); entry != object.end(); ++entry) {
            if (!entry.value().isString()) continue;
            colors.emplace(entry.key().toStdString(), utilityColor(entry.value().toString().toStdString()));
        }
        return colors;
    }();
    return table;
}

} // namespace

std::optional<QColor> utilityNamedColor(std::string_view name) {
    const auto& table = colorAssets();
    // std::less<> lets the map compare its keys with a string_view directly, without building a
    // std::string.
    const auto found = table.find(name);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

QColor utilityColor(const ColorSource& source) {
    if (source.kind() == ColorSource::Case::hex) return utilityColor(source.value());
    return utilityNamedColor(source.value()).value_or(QColor(Qt::transparent));
}

} // namespace Utility
