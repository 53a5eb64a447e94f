/*
 * Converts feature sessions to plain remembered records and back, and keeps those as JSON under
 * one key of a key-value store. On the way out, capturing() turns enums into raw values and times
 * into seconds, toJSON() nests the records by feature, and save() tests the result before storing
 * it. On the way back, load() finds the JSON, the readers drop what has the wrong shape, and
 * restore() lays the rest over the sessions, where absent members leave the session's own values.
 * The member names are the only link between readers and writers, so both must spell them alike.
 */
#include "App/Workspace/WorkspaceRememberedParameters.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/KeyValueStoring.h"

#include <cmath>
#include <exception>
#include <utility>

namespace LQBatchRename {

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
using BatchRenameCore::RuleDateSource;
using BatchRenameCore::WindowsDateFormat;

namespace {

// Copies the raw value into an owned string, the form in which the records keep their enums.
// WindowsDateFormat does not go through here, because its raw value is kept as an integer.
template <class E>
std::string raw(E value) {
    return std::string(BatchRenameCore::rawValue(value));
}

// The case named by `text`, or `current` when none does.
template <class E>
E caseOr(const std::string& text, E current) {
    return BatchRenameCore::fromRawValue<E>(text).value_or(current);
}

// "creation" and "modification" name their sources; every other text means the current date.
RuleDateSource dateSourceFrom(const std::string& text) {
    // There is no fallback to the draft's own source as in caseOr: an unknown text overwrites it
    // with the current date.
    if (text == "creation") return RuleDateSource::creation;
    if (text == "modification") return RuleDateSource::modification;
    return RuleDateSource::current;
}

// The integer counterpart of caseOr: a number that names no format leaves `current` in place.
WindowsDateFormat dateFormatOr(std::int64_t value, WindowsDateFormat current) {
    return BatchRenameCore::windowsDateFormatFromRawValue(value).value_or(current);
}

// Whole seconds and the fraction are converted apart, so that a time with a short fraction
// (0.125 s) survives the round trip exactly: nanoseconds since 1970 exceed a double's precision.
double secondsSince1970(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto since = time.time_since_epoch();
    // floor rounds towards the past, so the remainder is never negative, even before 1970: -0.25 s
    // splits into -1 whole second and 0.75.
    const seconds whole = floor<seconds>(since);
    return static_cast<double>(whole.count()) + duration<double>(since - whole).count();
}

// The date `seconds` after 1970, or nothing when a date cannot hold it.
std::optional<std::chrono::system_clock::time_point> dateFrom(double seconds) {
    using namespace std::chrono;
    using Clock = system_clock;
    // The margin of one second leaves room for the fraction added at the end, which can round up
    // to a full second, so the sum stays within the clock's range.
    const double limit = static_cast<double>(floor<std::chrono::seconds>(Clock::duration::max()).count()) - 1;
    // NaN would pass both range comparisons, and casting it to an integer is undefined, hence the
    // finite test.
    if (!std::isfinite(seconds) || seconds > limit || seconds < -limit) return std::nullopt;
    // Undoes the split of secondsSince1970: -0.25 gives whole -1 and fraction 0.75. Rounding the
    // fraction to the nearest clock tick, instead of cutting it off, absorbs the small error a
    // double may carry.
    const double whole = std::floor(seconds);
    const auto fraction = round<Clock::duration>(duration<double>(seconds - whole));
    return Clock::time_point(std::chrono::seconds(static_cast<std::int64_t>(whole)) + fraction);
}

// --- Reading -------------------------------------------------------------------------------
// A member of a sub-record is required, not null and of its JSON type; a feature member may be
// absent or null. Any other shape is reported by std::nullopt and the caller skips the entry.

const JSONValue* member(const JSONObject& object, std::string_view name) {
    // The pointer refers into `object` and is good only while that lives unchanged. A member that
    // is present but null comes back as a value, not as nullptr, so the callers' type tests are
    // what rejects it.
    auto found = object.find(name);
    return found == object.end() ? nullptr : &found->second;
}

// Thrown by the required readers and caught in optionalRecord. It does not derive from
// std::exception, so the handler in load() would not stop it: a reader that can throw it has to
// run inside optionalRecord.
struct ReadFailure {};

// One failing member gives up the whole record being read, unlike the optional readers below,
// where it costs only itself.
std::string requiredText(const JSONObject& object, std::string_view name) {
    const JSONValue* value = member(object, name);
    if (!value || !value->isString()) throw ReadFailure{};
    return value->asString();
}
// Only the JSON type is tested; the number itself passes on to the record as stored.
std::int64_t requiredInteger(const JSONObject& object, std::string_view name) {
    const JSONValue* value = member(object, name);
    if (!value || !value->isInteger()) throw ReadFailure{};
    return value->asInteger();
}
bool requiredFlag(const JSONObject& object, std::string_view name) {
    const JSONValue* value = member(object, name);
    if (!value || !value->isBoolean()) throw ReadFailure{};
    return value->asBoolean();
}
// A JSON number; whole numbers read as integers are numbers too.
double requiredNumber(const JSONObject& object, std::string_view name) {
    const JSONValue* value = member(object, name);
    if (value && value->isNumber()) return value->asNumber();
    if (value && value->isInteger()) return static_cast<double>(value->asInteger());
    throw ReadFailure{};
}

// Absent, null and wrongly typed all give nothing, and applying() then keeps the session's value
// while the rest of the feature is still read.
std::optional<std::string> optionalText(const JSONObject& object, std::string_view name) {
    const JSONValue* value = member(object, name);
    if (!value || !value->isString()) return std::nullopt;
    return value->asString();
}
std::optional<std::int64_t> optionalInteger(const JSONObject& object, std::string_view name) {
    const JSONValue* value = member(object, name);
    if (!value || !value->isInteger()) return std::nullopt;
    return value->asInteger();
}

// Reads a sub-record as a whole or not at all. `read` fills a local record, so the first
// ReadFailure discards everything read up to then and no half-filled record gets out. A rule
// without "wordCase", for example, gives no rule, while the attribute record of the same feature
// is still read. Other exceptions pass through. Callers must name Record, since it cannot be
// deduced from the arguments.
template <class Record, class Read>
std::optional<Record> optionalRecord(const JSONObject& feature, std::string_view name, Read read) {
    const JSONValue* value = member(feature, name);
    if (!value || !value->isObject()) return std::nullopt;
    try {
        return read(value->asObject());
    } catch (const ReadFailure&) {
        return std::nullopt;
    }
}

// Each member is required, so a stored rule that lacks a single name is dropped whole. Adding a
// member here with a required reader therefore makes rules stored without it unreadable. Enum
// members are taken as plain text; whether they name a case is decided later, in applying().
WorkspaceRememberedRuleParameters readRule(const JSONObject& o) {
    WorkspaceRememberedRuleParameters r;
    r.selectedTab = requiredText(o, "selectedTab");
    r.customName = requiredText(o, "customName");
    r.insertText = requiredText(o, "insertText");
    r.insertPosition = requiredText(o, "insertPosition");
    r.insertPositionOffset = requiredInteger(o, "insertPositionOffset");
    r.replaceSource = requiredText(o, "replaceSource");
    r.replaceReplacement = requiredText(o, "replaceReplacement");
    r.deleteText = requiredText(o, "deleteText");
    r.deleteStyle = requiredText(o, "deleteStyle");
    r.deleteMode = requiredText(o, "deleteMode");
    r.deletePosition = requiredText(o, "deletePosition");
    r.deleteOffset = requiredInteger(o, "deleteOffset");
    r.deleteLength = requiredInteger(o, "deleteLength");
    r.swapSeparator = requiredText(o, "swapSeparator");
    r.sequenceEnabled = requiredFlag(o, "sequenceEnabled");
    r.sequenceOnly = requiredFlag(o, "sequenceOnly");
    r.sequenceMode = requiredText(o, "sequenceMode");
    r.sequencePosition = requiredText(o, "sequencePosition");
    r.sequenceOffset = requiredInteger(o, "sequenceOffset");
    r.sequenceStart = requiredInteger(o, "sequenceStart");
    r.sequenceWidth = requiredInteger(o, "sequenceWidth");
    r.sequenceStep = requiredInteger(o, "sequenceStep");
    r.sequenceDateSource = requiredText(o, "sequenceDateSource");
    // The format is an integer while its source above is a text, matching how the capturing
    // constructor fills the two.
    r.sequenceDateFormat = requiredInteger(o, "sequenceDateFormat");
    r.sequenceRandomRule = requiredText(o, "sequenceRandomRule");
    r.sequenceRandomLength = requiredInteger(o, "sequenceRandomLength");
    r.simplifiedTraditionalMode = requiredText(o, "simplifiedTraditionalMode");
    r.pinyinMode = requiredText(o, "pinyinMode");
    r.chineseMode = requiredText(o, "chineseMode");
    r.wordCase = requiredText(o, "wordCase");
    r.appliesToExtension = requiredFlag(o, "appliesToExtension");
    r.extensionEditMode = requiredText(o, "extensionEditMode");
    r.extensionCustomName = requiredText(o, "extensionCustomName");
    r.extensionFind = requiredText(o, "extensionFind");
    r.extensionReplacement = requiredText(o, "extensionReplacement");
    return r;
}

// The times are seconds since 1970 and may carry a fraction. Whether a clock can hold them is not
// decided here but by dateFrom when the record is applied.
WorkspaceRememberedAttributeParameters readAttribute(const JSONObject& o) {
    WorkspaceRememberedAttributeParameters a;
    a.changeCreationTime = requiredFlag(o, "changeCreationTime");
    a.changeModificationTime = requiredFlag(o, "changeModificationTime");
    a.creationTime = requiredNumber(o, "creationTime");
    a.modificationTime = requiredNumber(o, "modificationTime");
    return a;
}

// The format name stays a text here, so an unknown one does not cost the record; applying() then
// keeps the session's format.
WorkspaceRememberedExtractionParameters readExtraction(const JSONObject& o) {
    WorkspaceRememberedExtractionParameters e;
    e.includesExtension = requiredFlag(o, "includesExtension");
    e.includesPath = requiredFlag(o, "includesPath");
    e.includesCreationTime = requiredFlag(o, "includesCreationTime");
    e.includesModificationTime = requiredFlag(o, "includesModificationTime");
    e.outputName = requiredText(o, "outputName");
    e.outputFormat = requiredText(o, "outputFormat");
    return e;
}

// Lets no ReadFailure out, as optionalRecord catches those of the three sub-records and the other
// members use the optional readers. fromJSON relies on this, since it calls without a handler. An
// empty object gives a record with nothing set, and applying that changes nothing in a session.
WorkspaceRememberedFeatureParameters readFeature(const JSONObject& o) {
    WorkspaceRememberedFeatureParameters f;
    f.rule = optionalRecord<WorkspaceRememberedRuleParameters>(o, "rule", readRule);
    f.attribute = optionalRecord<WorkspaceRememberedAttributeParameters>(o, "attribute", readAttribute);
    f.extraction = optionalRecord<WorkspaceRememberedExtractionParameters>(o, "extraction", readExtraction);
    f.processingMode = optionalText(o, "processingMode");
    f.creationCount = optionalInteger(o, "creationCount");
    f.creationPattern = optionalText(o, "creationPattern");
    f.creationSequenceWidth = optionalInteger(o, "creationSequenceWidth");
    f.creationSequenceStart = optionalInteger(o, "creationSequenceStart");
    f.creationSequenceIncrement = optionalInteger(o, "creationSequenceIncrement");
    f.creationSequenceMode = optionalText(o, "creationSequenceMode");
    f.creationSequenceRandomRule = optionalText(o, "creationSequenceRandomRule");
    f.creationSequenceRandomLength = optionalInteger(o, "creationSequenceRandomLength");
    f.creationSequenceDateSource = optionalText(o, "creationSequenceDateSource");
    f.creationSequenceDateFormat = optionalInteger(o, "creationSequenceDateFormat");
    f.creationSequencePosition = optionalText(o, "creationSequencePosition");
    f.creationSequencePositionOffset = optionalInteger(o, "creationSequencePositionOffset");
    f.creationTab = optionalText(o, "creationTab");
    f.creationKind = optionalText(o, "creationKind");
    return f;
}

// --- Writing -------------------------------------------------------------------------------

JSONValue ruleJSON(const WorkspaceRememberedRuleParameters& r) {
    // Each name written here must be one readRule asks for, with the same JSON type. A single
    // mismatch makes readRule throw, and the whole rule is lost on the next load.
    JSONObject o;
    o.emplace("selectedTab", r.selectedTab);
    o.emplace("customName", r.customName);
    o.emplace("insertText", r.insertText);
    o.emplace("insertPosition", r.insertPosition);
    o.emplace("insertPositionOffset", r.insertPositionOffset);
    o.emplace("replaceSource", r.replaceSource);
    o.emplace("replaceReplacement", r.replaceReplacement);
    o.emplace("deleteText", r.deleteText);
    o.emplace("deleteStyle", r.deleteStyle);
    o.emplace("deleteMode", r.deleteMode);
    o.emplace("deletePosition", r.deletePosition);
    o.emplace("deleteOffset", r.deleteOffset);
    o.emplace("deleteLength", r.deleteLength);
    o.emplace("swapSeparator", r.swapSeparator);
    o.emplace("sequenceEnabled", r.sequenceEnabled);
    o.emplace("sequenceOnly", r.sequenceOnly);
    o.emplace("sequenceMode", r.sequenceMode);
    o.emplace("sequencePosition", r.sequencePosition);
    o.emplace("sequenceOffset", r.sequenceOffset);
    o.emplace("sequenceStart", r.sequenceStart);
    o.emplace("sequenceWidth", r.sequenceWidth);
    o.emplace("sequenceStep", r.sequenceStep);
    o.emplace("sequenceDateSource", r.sequenceDateSource);
    o.emplace("sequenceDateFormat", r.sequenceDateFormat);
    o.emplace("sequenceRandomRule", r.sequenceRandomRule);
    o.emplace("sequenceRandomLength", r.sequenceRandomLength);
    o.emplace("simplifiedTraditionalMode", r.simplifiedTraditionalMode);
    o.emplace("pinyinMode", r.pinyinMode);
    o.emplace("chineseMode", r.chineseMode);
    o.emplace("wordCase", r.wordCase);
    o.emplace("appliesToExtension", r.appliesToExtension);
    o.emplace("extensionEditMode", r.extensionEditMode);
    o.emplace("extensionCustomName", r.extensionCustomName);
    o.emplace("extensionFind", r.extensionFind);
    o.emplace("extensionReplacement", r.extensionReplacement);
    return JSONValue(std::move(o));
}

// Writes only what is set: an unset optional gives no member at all instead of a null. The readers
// treat both alike, so an unset value is still unset after a round trip.
JSONValue featureJSON(const WorkspaceRememberedFeatureParameters& f) {
    JSONObject o;
    if (f.rule) o.emplace("rule", ruleJSON(*f.rule));
    if (f.attribute) {
        // All four members are written whenever the record exists, because readAttribute accepts
        // no partial record.
        JSONObject a;
        a.emplace("changeCreationTime", f.attribute->changeCreationTime);
        a.emplace("changeModificationTime", f.attribute->changeModificationTime);
        a.emplace("creationTime", f.attribute->creationTime);
        a.emplace("modificationTime", f.attribute->modificationTime);
        o.emplace("attribute", JSONValue(std::move(a)));
    }
    if (f.extraction) {
        // The same holds here: readExtraction needs all six members.
        JSONObject e;
        e.emplace("includesExtension", f.extraction->includesExtension);
        e.emplace("includesPath", f.extraction->includesPath);
        e.emplace("includesCreationTime", f.extraction->includesCreationTime);
        e.emplace("includesModificationTime", f.extraction->includesModificationTime);
        e.emplace("outputName", f.extraction->outputName);
        e.emplace("outputFormat", f.extraction->outputFormat);
        o.emplace("extraction", JSONValue(std::move(e)));
    }
    // Generic, so that it serves both the text and the integer optionals. The test asks only
    // whether a value is present, so an empty text or a 0 is written and later restored like other
    // values.
    auto put = [&o](const char* name, const auto& value) {
        if (value) o.emplace(name, JSONValue(*value));
    };
    put("processingMode", f.processingMode);
    put("creationCount", f.creationCount);
    put("creationPattern", f.creationPattern);
    put("creationSequenceWidth", f.creationSequenceWidth);
    put("creationSequenceStart", f.creationSequenceStart);
    put("creationSequenceIncrement", f.creationSequenceIncrement);
    put("creationSequenceMode", f.creationSequenceMode);
    put("creationSequenceRandomRule", f.creationSequenceRandomRule);
    put("creationSequenceRandomLength", f.creationSequenceRandomLength);
    put("creationSequenceDateSource", f.creationSequenceDateSource);
    put("creationSequenceDateFormat", f.creationSequenceDateFormat);
    put("creationSequencePosition", f.creationSequencePosition);
    put("creationSequencePositionOffset", f.creationSequencePositionOffset);
    put("creationTab", f.creationTab);
    put("creationKind", f.creationKind);
    return JSONValue(std::move(o));
}

} // namespace

// --- Capture and apply -----------------------------------------------------------------------

WorkspaceRememberedRuleParameters::WorkspaceRememberedRuleParameters(const WorkspaceRuleDraft& d)
    : selectedTab(raw(d.selectedTab)),
      customName(d.customName),
      insertText(d.insertText),
      insertPosition(raw(d.insertPosition)),
      insertPositionOffset(d.insertPositionOffset),
      replaceSource(d.replaceSource),
      replaceReplacement(d.replaceReplacement),
      deleteText(d.deleteText),
      deleteStyle(raw(d.deleteStyle)),
      deleteMode(raw(d.deleteMode)),
      deletePosition(raw(d.deletePosition)),
      deleteOffset(d.deleteOffset),
      deleteLength(d.deleteLength),
      swapSeparator(d.swapSeparator),
      sequenceEnabled(d.sequenceEnabled),
      sequenceOnly(d.sequenceOnly),
      sequenceMode(raw(d.sequenceMode)),
      sequencePosition(raw(d.sequencePosition)),
      sequenceOffset(d.sequenceOffset),
      sequenceStart(d.sequenceStart),
      sequenceWidth(d.sequenceWidth),
      sequenceStep(d.sequenceStep),
      sequenceDateSource(raw(d.sequenceDateSource)),
      sequenceDateFormat(BatchRenameCore::rawValue(d.sequenceDateFormat)),
      sequenceRandomRule(raw(d.sequenceRandomRule)),
      sequenceRandomLength(d.sequenceRandomLength),
      simplifiedTraditionalMode(raw(d.simplifiedTraditionalMode)),
      pinyinMode(raw(d.pinyinMode)),
      chineseMode(raw(d.chineseMode)),
      wordCase(raw(d.wordCase)),
      appliesToExtension(d.appliesToExtension),
      extensionEditMode(raw(d.extensionEditMode)),
      extensionCustomName(d.extensionCustomName),
      extensionFind(d.extensionFind),
      extensionReplacement(d.extensionReplacement) {}

// Works on a copy, so `draft` itself stays as it is. Texts, numbers and flags are overwritten
// unconditionally, while an enum text that matches no case leaves the draft's choice. A remembered
// wordCase that names no case, for instance, changes nothing, yet customName beside it still takes
// effect.
WorkspaceRuleDraft WorkspaceRememberedRuleParameters::applying(const WorkspaceRuleDraft& draft) const {
    WorkspaceRuleDraft d = draft;
    d.selectedTab = caseOr(selectedTab, d.selectedTab);
    d.customName = customName;
    d.insertText = insertText;
    d.insertPosition = caseOr(insertPosition, d.insertPosition);
    d.insertPositionOffset = insertPositionOffset;
    d.replaceSource = replaceSource;
    d.replaceReplacement = replaceReplacement;
    d.deleteText = deleteText;
    d.deleteStyle = caseOr(deleteStyle, d.deleteStyle);
    d.deleteMode = caseOr(deleteMode, d.deleteMode);
    d.deletePosition = caseOr(deletePosition, d.deletePosition);
    d.deleteOffset = deleteOffset;
    d.deleteLength = deleteLength;
    d.swapSeparator = swapSeparator;
    d.sequenceEnabled = sequenceEnabled;
    d.sequenceOnly = sequenceOnly;
    d.sequenceMode = caseOr(sequenceMode, d.sequenceMode);
    d.sequencePosition = caseOr(sequencePosition, d.sequencePosition);
    d.sequenceOffset = sequenceOffset;
    d.sequenceStart = sequenceStart;
    d.sequenceWidth = sequenceWidth;
    d.sequenceStep = sequenceStep;
    // An unknown source text becomes the current date even if the draft had another source; an
    // unknown format number on the next line keeps the draft's format.
    d.sequenceDateSource = dateSourceFrom(sequenceDateSource);
    d.sequenceDateFormat = dateFormatOr(sequenceDateFormat, d.sequenceDateFormat);
    d.sequenceRandomRule = caseOr(sequenceRandomRule, d.sequenceRandomRule);
    d.sequenceRandomLength = sequenceRandomLength;
    d.simplifiedTraditionalMode = caseOr(simplifiedTraditionalMode, d.simplifiedTraditionalMode);
    d.pinyinMode = caseOr(pinyinMode, d.pinyinMode);
    d.chineseMode = caseOr(chineseMode, d.chineseMode);
    d.wordCase = caseOr(wordCase, d.wordCase);
    d.appliesToExtension = appliesToExtension;
    d.extensionEditMode = caseOr(extensionEditMode, d.extensionEditMode);
    d.extensionCustomName = extensionCustomName;
    d.extensionFind = extensionFind;
    d.extensionReplacement = extensionReplacement;
    // The record holds nothing of an import, so the draft's import state is emptied as a whole.
    // Leaving one part, such as the issues or the row limit flag, would describe names that are no
    // longer there.
    d.importedFileName.clear();
    d.importedFilePath.clear();
    d.importedSheetName.clear();
    d.importedNames.clear();
    d.importIssues.clear();
    d.importExceededRowLimit = false;
    return d;
}

// Sets each optional, so a captured record is complete; unset members come from reading JSON. The
// attribute and extraction values are passed by position, so two flags or the two times in the
// wrong order would still compile and be remembered for each other. The processing destination is
// not captured, which matters when the mode is applied.
WorkspaceRememberedFeatureParameters::WorkspaceRememberedFeatureParameters(const WorkspaceFeatureSession& s)
    : rule(WorkspaceRememberedRuleParameters(s.ruleDraft)),
      attribute(WorkspaceRememberedAttributeParameters{s.attributeDraft.changeCreationTime,
                                                       s.attributeDraft.changeModificationTime,
                                                       secondsSince1970(s.attributeDraft.creationTime),
                                                       secondsSince1970(s.attributeDraft.modificationTime)}),
      extraction(WorkspaceRememberedExtractionParameters{
          s.extractionDraft.includesExtension, s.extractionDraft.includesPath, s.extractionDraft.includesCreationTime,
          s.extractionDraft.includesModificationTime, s.extractionDraft.outputName, raw(s.extractionDraft.outputFormat)}),
      processingMode(raw(s.processingMode)),
      creationCount(s.creationCount),
      creationPattern(s.creationPattern),
      creationSequenceWidth(s.creationSequenceWidth),
      creationSequenceStart(s.creationSequenceStart),
      creationSequenceIncrement(s.creationSequenceIncrement),
      creationSequenceMode(raw(s.creationSequenceMode)),
      creationSequenceRandomRule(raw(s.creationSequenceRandomRule)),
      creationSequenceRandomLength(s.creationSequenceRandomLength),
      creationSequenceDateSource(raw(s.creationSequenceDateSource)),
      creationSequenceDateFormat(BatchRenameCore::rawValue(s.creationSequenceDateFormat)),
      creationSequencePosition(raw(s.creationSequencePosition)),
      creationSequencePositionOffset(s.creationSequencePositionOffset),
      creationTab(raw(s.creationTab)),
      creationKind(raw(s.creationKind)) {}

// Lays the record over a copy of the session: what is set replaces the session's value, what is
// not set leaves it. The order of the blocks does not matter, since each touches its own members.
WorkspaceFeatureSession WorkspaceRememberedFeatureParameters::applying(const WorkspaceFeatureSession& session) const {
    WorkspaceFeatureSession s = session;
    if (rule) s.ruleDraft = rule->applying(s.ruleDraft);
    if (attribute) {
        // Both times are converted before anything is assigned. If either is not finite or out of
        // range, the session keeps all four attribute values, so a change flag is never restored
        // without the time that belongs to it.
        std::optional<WorkspaceAttributeDraft::TimePoint> creation = dateFrom(attribute->creationTime);
        std::optional<WorkspaceAttributeDraft::TimePoint> modification = dateFrom(attribute->modificationTime);
        if (creation && modification) {
            s.attributeDraft.changeCreationTime = attribute->changeCreationTime;
            s.attributeDraft.changeModificationTime = attribute->changeModificationTime;
            s.attributeDraft.creationTime = *creation;
            s.attributeDraft.modificationTime = *modification;
        }
    }
    if (extraction) {
        s.extractionDraft.includesExtension = extraction->includesExtension;
        s.extractionDraft.includesPath = extraction->includesPath;
        s.extractionDraft.includesCreationTime = extraction->includesCreationTime;
        s.extractionDraft.includesModificationTime = extraction->includesModificationTime;
        s.extractionDraft.outputName = extraction->outputName;
        // The one extraction value that can fail to apply; the flags and the name above have
        // already been taken over by then.
        s.extractionDraft.outputFormat = caseOr(extraction->outputFormat, s.extractionDraft.outputFormat);
    }
    if (processingMode) {
        // caseOr would not do here, because it cannot tell an unknown text from one that names the
        // current mode. An unknown text has to leave the destination alone as well as the mode.
        if (std::optional<FileProcessingModeV1> mode = BatchRenameCore::fromRawValue<FileProcessingModeV1>(*processingMode)) {
            s.processingMode = *mode;
            // Path and grant ID are cleared together, so that neither is left without the other.
            // For another mode the session keeps the destination it already has, since the record
            // has none to offer.
            if (*mode == FileProcessingModeV1::inPlace) {
                s.processingDestinationPath.clear();
                s.processingDestinationGrantID.clear();
            }
        }
    }
    // The tests below ask for presence, not for a useful value: a remembered count of 0 or an
    // empty pattern replaces the session's.
    if (creationCount) s.creationCount = *creationCount;
    if (creationPattern) s.creationPattern = *creationPattern;
    if (creationSequenceWidth) s.creationSequenceWidth = *creationSequenceWidth;
    if (creationSequenceStart) s.creationSequenceStart = *creationSequenceStart;
    if (creationSequenceIncrement) s.creationSequenceIncrement = *creationSequenceIncrement;
    // Two fallbacks meet here: an unset member skips the line, and a set one that names no case
    // gives back the session's own value.
    if (creationSequenceMode) s.creationSequenceMode = caseOr(*creationSequenceMode, s.creationSequenceMode);
    if (creationSequenceRandomRule)
        s.creationSequenceRandomRule = caseOr(*creationSequenceRandomRule, s.creationSequenceRandomRule);
    if (creationSequenceRandomLength) s.creationSequenceRandomLength = *creationSequenceRandomLength;
    // When set, this always assigns: a text that names no source selects the current date.
    if (creationSequenceDateSource) s.creationSequenceDateSource = dateSourceFrom(*creationSequenceDateSource);
    if (creationSequenceDateFormat)
        s.creationSequenceDateFormat = dateFormatOr(*creationSequenceDateFormat, s.creationSequenceDateFormat);
    if (creationSequencePosition)
        s.creationSequencePosition = caseOr(*creationSequencePosition, s.creationSequencePosition);
    if (creationSequencePositionOffset) s.creationSequencePositionOffset = *creationSequencePositionOffset;
    if (creationTab) s.creationTab = caseOr(*creationTab, s.creationTab);
    if (creationKind) s.creationKind = caseOr(*creationKind, s.creationKind);
    return s;
}

// Files each session under its feature's raw value, the text that restore() turns back into a
// feature and that toJSON() uses as the member name. Changing a raw value would leave records
// stored under the old one unmatched.
WorkspaceRememberedParameters
WorkspaceRememberedParameters::capturing(const std::map<WorkspaceFeature, WorkspaceFeatureSession>& sessions) {
    WorkspaceRememberedParameters parameters;
    for (const auto& [feature, session] : sessions)
        parameters.features.emplace(raw(feature), WorkspaceRememberedFeatureParameters(session));
    return parameters;
}

// Changes `sessions` in place. Features without a record keep their sessions untouched, and a
// record whose key names no feature is passed over without stopping the others.
void WorkspaceRememberedParameters::restore(std::map<WorkspaceFeature, WorkspaceFeatureSession>& sessions,
                                            WorkspaceFeatureSession::TimePoint now) const {
    for (const auto& [key, entry] : features) {
        std::optional<WorkspaceFeature> feature = workspaceFeatureFromRawValue(key);
        if (!feature) continue;
        // Creates a session from `now` only if the feature has none. An existing one is kept and
        // serves as the base for applying(), so values that are not remembered, such as a
        // destination path, survive unless applying() clears them.
        auto [slot, inserted] = sessions.try_emplace(*feature, now);
        slot->second = entry.applying(slot->second);
    }
}

// --- JSON ------------------------------------------------------------------------------------

JSONValue WorkspaceRememberedParameters::toJSON() const {
    // The layout is one root object whose "features" member maps each key to its record, as
    // fromJSON expects. Keys are not checked against the known features, here or in fromJSON;
    // restore() does that.
    JSONObject featureObjects;
    for (const auto& [key, entry] : features) featureObjects.emplace(key, featureJSON(entry));
    JSONObject root;
    root.emplace("features", JSONValue(std::move(featureObjects)));
    return JSONValue(std::move(root));
}

// Only a wrong outer shape gives nothing: a root that is no object, or "features" missing or not
// an object. Below that, damage stays local, as an entry that is no object is skipped and a broken
// sub-record is left unset. An empty "features" object is valid and gives parameters without
// entries.
std::optional<WorkspaceRememberedParameters> WorkspaceRememberedParameters::fromJSON(const JSONValue& json) {
    const JSONObject* root = json.ifObject();
    if (!root) return std::nullopt;
    const JSONValue* featureObjects = member(*root, "features");
    if (!featureObjects || !featureObjects->isObject()) return std::nullopt;
    WorkspaceRememberedParameters parameters;
    for (const auto& [key, value] : featureObjects->asObject()) {
        if (!value.isObject()) continue;
        parameters.features.emplace(key, readFeature(value.asObject()));
    }
    return parameters;
}

// --- Store -----------------------------------------------------------------------------------

WorkspaceRememberedParametersStore::WorkspaceRememberedParametersStore(
    std::shared_ptr<Infrastructure::KeyValueStoring> defaults)
    : m_defaults(std::move(defaults)) {}

std::optional<WorkspaceRememberedParameters> WorkspaceRememberedParametersStore::load() const {
    try {
        // A store that throws, an absent key, unparsable text and a wrong outer shape all look the
        // same to the caller, namely as nothing remembered.
        std::optional<JSONValue> stored = m_defaults->value(key);
        if (!stored) return std::nullopt;
        // save() hands over the JSON value itself, but a string that holds the document as text is
        // read too. Text has to be parsed first, and a parse error ends in the handler below.
        if (const std::string* text = stored->ifString())
            return WorkspaceRememberedParameters::fromJSON(BatchRenameCore::parseJSON(*text));
        return WorkspaceRememberedParameters::fromJSON(*stored);
    } catch (const std::exception&) {
        return std::nullopt; // unreadable store or text: nothing to restore
    }
}

// Gives no sign of success: a failed encoding or write returns just like a completed one, so
// callers cannot rely on the value having been stored.
void WorkspaceRememberedParametersStore::save(const WorkspaceRememberedParameters& parameters) const {
    JSONValue value = parameters.toJSON();
    // A trial run whose text is thrown away, as the store receives the value and not the text. It
    // has to come before setValue, so that a value that cannot be encoded never replaces a
    // readable one.
    try {
        (void)BatchRenameCore::encodeCanonicalJSON(value); // refuses invalid UTF-8 and non-finite times
    } catch (const std::exception&) {
        return; // not encodable: the earlier value stays
    }
    try {
        m_defaults->setValue(key, value);
    } catch (const std::exception&) {
        // A store that cannot be written keeps its earlier value; the next save tries again.
    }
}

} // namespace LQBatchRename
