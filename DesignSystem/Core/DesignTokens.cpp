/*
 * Holds the colour palettes, the provenance table and the font families, and writes the token
 * types as JSON, reading provenance and palettes back. One table of key and member pointer pairs
 * drives both directions of the palette conversion, so writing and reading use the same keys.
 * Color::palette() builds its result afresh on each call, while the provenance table and the
 * family list are function-local statics handed out by reference. The hash at the end covers the
 * same three fields that equality compares.
 */
#include "DesignSystem/Core/DesignTokens.h"

#include "Packages/Support/JSONObjectReader.h"


namespace LQBatchRename {

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONObjectReader;
using BatchRenameCore::JSONValue;

namespace {

// The palette's fields with their keys, in declaration order.
constexpr std::array kPaletteFields{
    std::pair{"accent", &DesignPalette::accent},
    std::pair{"accentInk", &DesignPalette::accentInk},
    std::pair{"canvas", &DesignPalette::canvas},
    std::pair{"canvasDeep", &DesignPalette::canvasDeep},
    std::pair{"danger", &DesignPalette::danger},
    std::pair{"ink", &DesignPalette::ink},
    std::pair{"inkMuted", &DesignPalette::inkMuted},
    std::pair{"line", &DesignPalette::line},
    std::pair{"support", &DesignPalette::support},
    std::pair{"surface", &DesignPalette::surface},
    std::pair{"surfaceRaised", &DesignPalette::surfaceRaised},
    std::pair{"warning", &DesignPalette::warning},
};

} // namespace

JSONValue DesignTokenProvenance::toJSON() const {
    return JSONObject{{"level", std::string(BatchRenameCore::rawValue(level))}, {"source", source}, {"note", note}};
}

DesignTokenProvenance DesignTokenProvenance::fromJSON(const JSONValue& json) {
    JSONObjectReader reader(json);
    DesignTokenProvenance result;
    // Turns the raw text written by toJSON() back into the enumerator, so renaming a raw value
    // would make JSON written earlier fail here.
    result.level = reader.requiredEnum<DesignEvidenceLevel>("level");
    result.source = reader.requiredString("source");
    result.note = reader.requiredString("note");
    return result;
}


JSONValue DesignPalette::toJSON() const {
    JSONObject object;
    for (const auto& [key, field] : kPaletteFields) object.emplace(key, this->*field);
    return object;
}

DesignPalette DesignPalette::fromJSON(const JSONValue& json) {
    JSONObjectReader reader(json);
    DesignPalette result;
    for (const auto& [key, field] : kPaletteFields) result.*field = reader.requiredString(key);
    return result;
}

namespace DesignTokens {

const std::map<std::string, DesignTokenProvenance>& provenance() {
    // Built on the first call and never changed, so callers may keep the returned reference while
    // the program runs; the language makes this initialisation thread-safe.
    static const std::map<std::string, DesignTokenProvenance> table{
        {"color",
         {DesignEvidenceLevel::measured, "UD-0001/DS-COLOR-001 and frozen Direction A color modes",
          "Exact approved hex values; runtime contrast and Delta-E evidence remain a review obligation."}},
        {"spacing-layout-radius-shadow-motion",
         {DesignEvidenceLevel::measured, "UD-0001/DS-SPACE-001, DS-MOTION-001 and 42-shot measurements",
          "Exact approved values at the 1229×768 reference canvas."}},
        {"typography",
         {DesignEvidenceLevel::evidenceBackedInference, "UD-0001/DS-TYPE-001",
          "SF Pro Text/PingFang SC and sizes are platform inference; resolved weight, line height and bbox "
          "require real-entrypoint calibration."}},
    };
    return table;
}

JSONValue Shadow::toJSON() const {
    return JSONObject{{"x", x}, {"y", y}, {"blur", blur}, {"colorRGBA", std::string(colorRGBA)}};
}

// Each return lists twelve texts by position in the field order of DesignPalette: accent,
// accentInk, canvas and so on. All are strings, so a misplaced entry compiles without complaint.
DesignPalette Color::palette(ColorMode mode) {
    switch (mode) {
    case ColorMode::dark:
        return {"#8297FF", "#0B1028", "#1C1D21", "#141519", "#FF8B8B", "#F4F5F7",
                "#A7A8AE", "#3B3D43", "#62D99D", "#26272C", "#303137", "#F4B45E"};
    case ColorMode::highContrast:
        return {"#8EA3FF", "#000000", "#000000", "#000000", "#FF9A9A", "#FFFFFF",
                "#F2F2F2", "#FFFFFF", "#7DFFB9", "#000000", "#111111", "#FFD27A"};
    case ColorMode::lightHighContrast:
        return {"#2A46D9", "#FFFFFF", "#FFFFFF", "#EDEDEF", "#B3261E", "#000000",
                "#3D3D42", "#4A4A50", "#0F6B3A", "#FFFFFF", "#FFFFFF", "#8A4A00"};
    case ColorMode::light:
        // Leaves the switch for the return below, which also serves a value outside the
        // enumerators, so the light palette is the fallback.
        break;
    }
    // The flat tokens are string views and need an explicit conversion to std::string; the
    // literals fill the roles that have no flat token of their own: accentInk, canvasDeep and
    // surfaceRaised.
    return {std::string(accentPrimary), "#FFFFFF", std::string(surfaceCanvas), "#E3E3E5",
            std::string(statusDanger), std::string(textPrimary), std::string(textMuted), std::string(borderSubtle),
            std::string(statusSuccess), std::string(surfacePanel), "#FFFFFF", std::string(statusWarning)};
}

const std::vector<std::string>& Typography::bodyFamily() {
    static const std::vector<std::string> families{"SF Pro Text", "PingFang SC", "system sans-serif"};
    return families;
}

} // namespace DesignTokens
} // namespace LQBatchRename

std::size_t std::hash<LQBatchRename::DesignTokenProvenance>::operator()(
    const LQBatchRename::DesignTokenProvenance& value) const noexcept {
    std::size_t seed = 0;
    // Mixes one part into the running seed. The shifts feed the earlier state back in, so the
    // result depends on order, and swapping source and note normally gives another hash.
    const auto combine = [&seed](std::string_view part) {
        seed ^= std::hash<std::string_view>{}(part) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    };
    combine(BatchRenameCore::rawValue(value.level));
    combine(value.source);
    combine(value.note);
    return seed;
}
