/*
 * Checks an extraction request and builds a plan with one record per source, throwing at the first
 * broken rule. makePlan tests the request-wide rules first (identifiers, sources, output name,
 * fields), then walks the sources once, checking each one and filling its values. Names that are
 * not UTF-8 are only counted in that walk and refused after it, so another broken rule in a later
 * source is reported instead. The time formatter exists only when a time field is chosen, and the
 * code filling the values relies on that.
 */
#include "Features/Extraction/ExtractionPlannerV1.h"

#include "Packages/BatchRenameCore/OperationContracts/FileNameRule.h"
#include "Packages/Support/UnicodeText.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <set>

namespace LQBatchRename {

namespace {

using Case = ExtractionPlanErrorV1::Case;
using Infrastructure::ExtractionOutputFormat;

// Covers U+0000 to U+001F and U+007F; the controls from U+0080 to U+009F are not matched.
bool isControlScalar(UChar32 c) { return c < 0x20 || c == 0x7F; }

// Scalars of valid UTF-8 text; false for invalid text.
template <class F>
bool forEachScalar(std::string_view text, F&& visit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT moves i past the sequence it read and sets c negative when that sequence is
        // ill-formed.
        if (c < 0) return false;
        if (!visit(c)) return true;
    }
    return true;
}

// Formats times "yyyy/MM/dd HH:mm:ss" in one zone; built once per plan.
class TimeFormatter {
public:
    // Any ICU failure here leaves m_format null, and format() then yields empty text instead of
    // throwing.
    explicit TimeFormatter(const std::optional<std::string>& zoneID) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale posix("en_US_POSIX");
        m_format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"yyyy/MM/dd HH:mm:ss"), posix, status);
        if (U_FAILURE(status)) {
            m_format.reset();
            return;
        }
        // createTimeZone does not return null for an unknown ID: it gives a zone that behaves as
        // GMT, so a misspelt ID formats in GMT.
        icu::TimeZone* zone = zoneID ? icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*zoneID))
                                     : icu::TimeZone::detectHostTimeZone();
        // The calendar takes ownership of the zone, so the zone is not deleted here.
        auto* calendar = new icu::GregorianCalendar(zone, posix, status);
        if (U_FAILURE(status)) {
            delete calendar;
            m_format.reset();
            return;
        }
        // The format owns the calendar from here on; this is what puts the chosen zone into
        // effect.
        m_format->adoptCalendar(calendar);
    }

    std::string format(const std::optional<ExtractionTimestamp>& time) const {
        if (!time || !m_format) return {};
        // UDate counts milliseconds since the epoch, so the time is brought to that unit first;
        // anything finer is cut off.
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time->time_since_epoch()).count();
        icu::UnicodeString text;
        m_format->format(static_cast<UDate>(millis), text);
        std::string out;
        text.toUTF8String(out);
        return out;
    }

private:
    std::unique_ptr<icu::SimpleDateFormat> m_format;
};

bool contains(const std::vector<ExtractionFieldV1>& fields, ExtractionFieldV1 field) {
    return std::find(fields.begin(), fields.end(), field) != fields.end();
}

} // namespace

bool ExtractionPlannerV1::isOpaqueIdentifier(std::string_view text) {
    if (text.empty() || text.size() > 200) return false;
    // Needed beside the return value: for "a\nb" the walk stops at the line feed and still returns
    // true, and only this flag records the refusal.
    bool clean = true;
    const bool valid = forEachScalar(text, [&](UChar32 c) {
        if (isControlScalar(c)) clean = false;
        return clean;
    });
    return valid && clean;
}

std::pair<std::string, std::string> ExtractionPlannerV1::nameParts(std::string_view name, ExtractionSourceKindV1 kind) {
    if (kind == ExtractionSourceKindV1::folder) return {std::string(name), {}};
    const std::size_t dot = name.rfind('.');
    // "archive.tar.gz" has its last dot at 11 and splits into "archive.tar" and "gz"; ".profile"
    // (dot at 0) and "notes." (nothing after the dot) stay whole with an empty extension.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {std::string(name), {}};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

namespace ExtractionOutputNameRules {

bool isOutputName(std::string_view name) { return BatchRenameCore::isTypedName(name); }

bool hasExtension(std::string_view name, std::string_view extension) {
    const std::size_t dot = name.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? name : name.substr(dot + 1);
    std::string lowered;
    // The root locale keeps the result independent of the user's language; Turkish rules would
    // lower "I" to a dotless letter. Only the name is lowered, so `extension` must already be in
    // lower case.
    icu::UnicodeString::fromUTF8(icu::StringPiece(last.data(), static_cast<int32_t>(last.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lowered);
    return lowered == extension;
}

} // namespace ExtractionOutputNameRules

void ExtractionPlannerV1::validateOutputName(std::string_view name, ExtractionOutputFormat format) {
    // Tested before the extension, so a name that breaks both rules is reported as
    // invalidOutputName.
    if (!ExtractionOutputNameRules::isOutputName(name)) throw ExtractionPlanErrorV1(Case::invalidOutputName);
    const std::string_view extension = BatchRenameCore::rawValue(format);
    if (!ExtractionOutputNameRules::hasExtension(name, extension)) {
        throw ExtractionPlanErrorV1(Case::outputExtensionMismatch, std::string(extension));
    }
}

ExtractionPlanV1 ExtractionPlannerV1::makePlan(const ExtractionPlanRequestV1& request) const {
    if (!isOpaqueIdentifier(request.requestID)) throw ExtractionPlanErrorV1(Case::invalidRequestID);
    if (!isOpaqueIdentifier(request.targetGrantID)) throw ExtractionPlanErrorV1(Case::invalidTargetGrantID);
    if (request.sources.empty()) throw ExtractionPlanErrorV1(Case::emptySources);
    validateOutputName(request.outputName, request.outputFormat);

    // Record values are keyed by field, so a repeated field could not hold a second value; it is
    // refused here.
    std::set<ExtractionFieldV1> seenFields;
    for (ExtractionFieldV1 field : request.selectedFields) {
        if (!seenFields.insert(field).second) throw ExtractionPlanErrorV1::duplicate(field);
    }
    if (!contains(request.selectedFields, ExtractionFieldV1::name)) throw ExtractionPlanErrorV1(Case::nameFieldRequired);
    if (request.sourceKind == ExtractionSourceKindV1::folder && contains(request.selectedFields, ExtractionFieldV1::extensionName)) {
        throw ExtractionPlanErrorV1(Case::extensionUnavailableForFolders);
    }

    const bool needsTimes = contains(request.selectedFields, ExtractionFieldV1::creationTime) ||
                            contains(request.selectedFields, ExtractionFieldV1::modificationTime);
    // Stays empty unless a time field is selected. The two time cases in the switch dereference it
    // unchecked, which holds because they are reached only for the fields tested in needsTimes.
    std::optional<TimeFormatter> formatter;
    if (needsTimes) formatter.emplace(m_timeZoneID);

    ExtractionPlanV1 plan{request.requestID, request.sourceKind, request.selectedFields, request.outputName,
                          request.outputFormat, request.targetGrantID, {}};
    plan.records.reserve(request.sources.size());
    std::set<std::string, std::less<>> itemIDs;
    std::set<std::string, std::less<>> identities;
    std::size_t notText = 0;
    const bool writesPath = contains(request.selectedFields, ExtractionFieldV1::path);
    for (const ExtractionSourceSnapshotV1& source : request.sources) {
        // An empty displayPath is accepted here, even when the path field is selected.
        if (!isOpaqueIdentifier(source.itemID) || source.stableIdentity.empty() || source.displayName.empty()) {
            throw ExtractionPlanErrorV1(Case::invalidSource, source.itemID);
        }
        // itemID and stableIdentity must each be unique on their own: two sources with different
        // item IDs but the same identity are still refused.
        if (!itemIDs.insert(source.itemID).second) throw ExtractionPlanErrorV1(Case::duplicateItemID, source.itemID);
        if (!identities.insert(source.stableIdentity).second) {
            throw ExtractionPlanErrorV1(Case::duplicateStableIdentity, source.stableIdentity);
        }
        if (source.kind != request.sourceKind) throw ExtractionPlanErrorV1(Case::sourceKindMismatch, source.itemID);

        auto [base, extension] = nameParts(source.displayName, source.kind);
        ExtractionRecordV1 record{source.itemID, source.stableIdentity, {}};
        // Every selected field gets an entry, even when its value is empty, as for a file without
        // an extension or a source without a time.
        for (ExtractionFieldV1 field : request.selectedFields) {
            switch (field) {
            case ExtractionFieldV1::name: record.values[field] = base; break;
            case ExtractionFieldV1::extensionName: record.values[field] = extension; break;
            case ExtractionFieldV1::path: record.values[field] = source.displayPath; break;
            case ExtractionFieldV1::creationTime: record.values[field] = formatter->format(source.creationTime); break;
            case ExtractionFieldV1::modificationTime:
                record.values[field] = formatter->format(source.modificationTime);
                break;
            }
        }
        // A name (or, when the path is written, a folder above it) in bytes that are not UTF-8
        // cannot be written into any document as it is: refused here for every format, never
        // replaced or passed on.
        if (!BatchRenameCore::UnicodeText::isValidUTF8(source.displayName) ||
            (writesPath && !BatchRenameCore::UnicodeText::isValidUTF8(source.displayPath)))
            ++notText;
        // A source counted in notText is still added; the throw after the loop discards the whole
        // plan.
        plan.records.push_back(std::move(record));
    }
    // A source counts once even if both its name and its path are bad: with 5 sources of which 2
    // are affected, the error carries 2.
    if (notText > 0) throw ExtractionPlanErrorV1::namesNotUTF8(notText);
    return plan;
}

} // namespace LQBatchRename
