#pragma once

#include "Features/Extraction/ExtractionDomainV1.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace LQBatchRename {

// Validates an extraction request and computes every record's values. Pure: reads no file and
// no clock; times are formatted "yyyy/MM/dd HH:mm:ss" (Gregorian, en_US_POSIX) in the system's
// time zone at planning time, or in the zone given to the planner.
class ExtractionPlannerV1 {
public:
    ExtractionPlannerV1() = default;
    // A planner that formats times in an IANA zone ("Asia/Shanghai", "UTC").
    explicit ExtractionPlannerV1(std::string timeZoneID) : m_timeZoneID(std::move(timeZoneID)) {}

    // Throws ExtractionPlanErrorV1 naming the first broken rule; returns no partial plan. Sources
    // whose name (or path, when the path is chosen) is not UTF-8 text are counted over the whole
    // list and refused together (sourceNameNotUTF8).
    ExtractionPlanV1 makePlan(const ExtractionPlanRequestV1& request) const;

    // (base, extension): a folder keeps its whole name; a file splits at its last "." unless that
    // dot is the first or the last character.
    static std::pair<std::string, std::string> nameParts(std::string_view name, ExtractionSourceKindV1 kind);
    // Non-empty, at most 200 UTF-8 bytes, valid UTF-8, no scalar below U+0020 nor U+007F.
    static bool isOpaqueIdentifier(std::string_view text);
    // Throws invalidOutputName or outputExtensionMismatch.
    static void validateOutputName(std::string_view name, Infrastructure::ExtractionOutputFormat format);

private:
    std::optional<std::string> m_timeZoneID;
};

// The file-name rules an output name must meet before anything touches the disk, shared by the
// planner and the document output adapter.
namespace ExtractionOutputNameRules {
// Whether `name` may name an output document: a name a person gives (BatchRenameCore::isTypedName:
// trimmed, no forbidden character, no leading "." and no trailing ".", at most 255 bytes).
bool isOutputName(std::string_view name);
// Whether the last "."-separated piece, lower-cased, equals `extension` (a name without a "."
// is compared whole).
bool hasExtension(std::string_view name, std::string_view extension);
} // namespace ExtractionOutputNameRules

} // namespace LQBatchRename
