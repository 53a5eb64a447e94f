#pragma once

#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"

#include <QColor>

#include <optional>
#include <string_view>

namespace Utility {

// The shell's colour asset table: one JSON object in the shell views' resources
// (":/utility/colors/colors.json") mapping a colour's name to its hexadecimal text (8 digits are
// RRGGBBAA). Read once; a name is looked up verbatim. Absent for a name the table does not hold.
std::optional<QColor> utilityNamedColor(std::string_view name);

// A configured colour: a hex text through the shell's parser, a named colour from the asset table.
// A name the table does not hold draws nothing (transparent) and is not reported.
QColor utilityColor(const ColorSource& source);

} // namespace Utility
