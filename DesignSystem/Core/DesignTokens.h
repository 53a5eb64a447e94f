#pragma once

#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename {

// How firm a design value is.
enum class DesignEvidenceLevel { measured, evidenceBackedInference, assumption };

inline constexpr std::array kDesignEvidenceLevelRaw{
    std::pair{DesignEvidenceLevel::measured, std::string_view{"measured"}},
    std::pair{DesignEvidenceLevel::evidenceBackedInference, std::string_view{"evidence-backed-inference"}},
    std::pair{DesignEvidenceLevel::assumption, std::string_view{"assumption"}},
};

// Where a family of design values comes from and how firm it is.
struct DesignTokenProvenance {
    DesignEvidenceLevel level = DesignEvidenceLevel::assumption;
    std::string source;
    std::string note;

    // {"level": raw value, "source": …, "note": …}.
    BatchRenameCore::JSONValue toJSON() const;
    // All three keys required; a level that is none of the raw values fails (DecodingError).
    static DesignTokenProvenance fromJSON(const BatchRenameCore::JSONValue& json);

    friend bool operator==(const DesignTokenProvenance&, const DesignTokenProvenance&) = default;
};

// The twelve colours of one colour mode, each written "#RRGGBB".
struct DesignPalette {
    std::string accent;
    std::string accentInk;
    std::string canvas;
    std::string canvasDeep;
    std::string danger;
    std::string ink;
    std::string inkMuted;
    std::string line;
    std::string support;
    std::string surface;
    std::string surfaceRaised;
    std::string warning;

    // An object keyed by the field names.
    BatchRenameCore::JSONValue toJSON() const;
    // All twelve keys required (DecodingError otherwise); other members are ignored.
    static DesignPalette fromJSON(const BatchRenameCore::JSONValue& json);

    friend bool operator==(const DesignPalette&, const DesignPalette&) = default;
};

// The application's visual constants. Sizes and distances are in points (device-independent
// pixels), durations in seconds.
namespace DesignTokens {

inline constexpr int schemaVersion = 1;
inline constexpr std::string_view designChangeID = "UD-0001";
inline constexpr std::string_view direction = "direction-a";
inline constexpr std::string_view approvalSHA256 = "4f6d2b8a0c1e3957a2d4c6e8f0b1a3c5d7e9f1a2b4c6d8e0f2a4b6c8d0e2f4a6";

// Keys "color", "spacing-layout-radius-shadow-motion", "typography"; built once on first use.
const std::map<std::string, DesignTokenProvenance>& provenance();

// The four appearances: light and dark, each also with increased contrast (highContrast is the
// dark one, lightHighContrast the light one).
enum class ColorMode { light, dark, highContrast, lightHighContrast };

inline constexpr std::array kColorModeRaw{
    std::pair{ColorMode::light, std::string_view{"light"}},
    std::pair{ColorMode::dark, std::string_view{"dark"}},
    std::pair{ColorMode::highContrast, std::string_view{"high-contrast"}},
    std::pair{ColorMode::lightHighContrast, std::string_view{"light-high-contrast"}},
};

// Whether the mode draws light ink on dark surfaces.
constexpr bool isDark(ColorMode mode) { return mode == ColorMode::dark || mode == ColorMode::highContrast; }

// An elevation shadow; the colour is "#RRGGBBAA".
struct Shadow {
    double x = 0;
    double y = 0;
    double blur = 0;
    std::string_view colorRGBA;

    // {"x", "y", "blur", "colorRGBA"}.
    BatchRenameCore::JSONValue toJSON() const;

    friend bool operator==(const Shadow&, const Shadow&) = default;
};

namespace Color {
// The flat tokens hold the light values. The accent and the muted ink are dark enough to read as
// text on the light surfaces and to carry white text (4.5:1).
inline constexpr std::string_view accentPrimary = "#4A64F0";
inline constexpr std::string_view accentHover = "#7289FE";
inline constexpr std::string_view accentDisabled = "#ACB9FA";
inline constexpr std::string_view accentDisabledSurface = "#D5DBFC";
inline constexpr std::string_view surfaceCanvas = "#F5F5F6";
inline constexpr std::string_view surfacePanel = "#FFFFFF";
inline constexpr std::string_view textPrimary = "#5F5F64";
inline constexpr std::string_view textMuted = "#6E6F71";
inline constexpr std::string_view borderSubtle = "#E7E7E7";
inline constexpr std::string_view statusSuccess = "#35C979";
inline constexpr std::string_view statusWarning = "#D98B32";
inline constexpr std::string_view statusDanger = "#D74747";

// The palette of one colour mode.
DesignPalette palette(ColorMode mode);
} // namespace Color

namespace Typography {
// The design's families in order of preference; built once on first use. The Qt side draws with
// the desktop's families (DesignQt.h), these name what the design was measured with.
const std::vector<std::string>& bodyFamily();
inline constexpr double bodySize = 14;
inline constexpr double controlSize = 14;
inline constexpr double titleSize = 16;
// Letter spacing of headings as a fraction of the font size.
inline constexpr double headingTrackingEm = -0.01;
} // namespace Typography

namespace Spacing {
inline constexpr double scale1 = 4;
inline constexpr double scale2 = 8;
inline constexpr double scale3 = 12;
inline constexpr double scale4 = 16;
inline constexpr double scale5 = 20;
inline constexpr double scale6 = 24;
} // namespace Spacing

namespace Radius {
inline constexpr double control = 4;
inline constexpr double dialog = 9;
inline constexpr double surface = 14;
} // namespace Radius

namespace Elevation {
inline constexpr Shadow control{0, 4, 14, "#161C301A"};
inline constexpr Shadow surface{0, 12, 32, "#161C3024"};
} // namespace Elevation

namespace Motion {
inline constexpr double durationFast = 0.07;
inline constexpr double durationBase = 0.10;
inline constexpr double durationSlow = 0.14;
// The offset from which an entering element moves in.
inline constexpr double distanceEnter = 2;
inline constexpr double stagger = 0;
inline constexpr std::string_view easingStandard = "ease-out";
inline constexpr std::string_view easingEmphasized = "cubic-bezier(.2,.8,.2,1)";
inline constexpr std::string_view reducedBehavior = "instant state replacement with text and icon continuity";

// 0 when motion is reduced, else the duration unchanged.
constexpr double duration(double seconds, bool reduceMotion) { return reduceMotion ? 0 : seconds; }
// 0 when motion is reduced, else distanceEnter.
constexpr double entryDistance(bool reduceMotion) { return reduceMotion ? 0 : distanceEnter; }
} // namespace Motion

namespace Layout {
struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};
inline constexpr double paneNavigation = 180;
inline constexpr double paneCenter = 736;
inline constexpr double paneInspector = 335;
inline constexpr double densityBase = 0.92;
inline constexpr double utilityBarHeight = 35;
inline constexpr Size compactWindow{1024, 768};
inline constexpr Size homeWindow{960, 677};
// The canvas at which spacing and layout values were measured.
inline constexpr Size referenceWindow{1229, 768};
inline constexpr Size workspaceWindow{1280, 768};
inline constexpr Size wideWindow{1440, 900};
} // namespace Layout

} // namespace DesignTokens

} // namespace LQBatchRename

// Hashed over the level's raw value, then source, then note.
template <>
struct std::hash<LQBatchRename::DesignTokenProvenance> {
    std::size_t operator()(const LQBatchRename::DesignTokenProvenance& value) const noexcept;
};

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::DesignEvidenceLevel> {
    static constexpr const auto& entries = LQBatchRename::kDesignEvidenceLevelRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::DesignTokens::ColorMode> {
    static constexpr const auto& entries = LQBatchRename::DesignTokens::kColorModeRaw;
};
