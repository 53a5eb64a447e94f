/*
 * Carries out a sealed attribute plan and reports one result per item and per field. The batch
 * call validates the plan, finds each item's resource by its grant and runs the items one after
 * another. For one item, a row of checks has to pass before the first write; then the fields are
 * written independently, and those whose write returned are verified together. An ItemRun
 * accompanies each pass and supplies its events, timing and log texts, so each pass opens with a
 * started event and closes through complete.
 */
#include "Features/Attributes/Execution/AttributeExecutor.h"

#include "Features/Attributes/Domain/AttributeOperationLog.h"
#include "Features/Attributes/Domain/AttributePlanBuilder.h"
#include "Features/Attributes/Execution/AttributeExecutionSupport.h"
#include "Features/Attributes/Execution/AttributeHeldItem.h"
#include "Features/Attributes/Execution/AttributeMetadataReader.h"
#include "Features/Attributes/Execution/AttributeMetadataReading.h"
#include "Features/Attributes/Execution/AttributeTimestampWriter.h"
#include "Features/Attributes/Execution/AttributeTimestampWriting.h"
#include "Features/Attributes/Execution/AttributeWriteVerification.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/LinuxVolumeCapabilityProbe.h"
#include "Infrastructure/FileSystem/VolumeCapabilityProbing.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include <cerrno>
#include <chrono>
#include <limits>
#include <utility>

namespace LQBatchRename::Infrastructure {

namespace {

using BatchRenameCore::RenameDiagnosticErrorCodeV1;
using BatchRenameCore::RenameDiagnosticEventV1;
using BatchRenameCore::RenameDiagnosticItemIDV1;
using BatchRenameCore::RenameDiagnosticObjectKindV1;
using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using BatchRenameCore::rawValue;
using AttributeExecutionSupport::fieldResult;
using AttributeExecutionSupport::ItemTexts;
using AttributeExecutionSupport::SystemFields;
using AttributeExecutionSupport::systemFields;
using Level = AttributeLogLevel;
using Outcome = AttributeFieldOutcome;
namespace Stage = AttributeExecutionStage;
using Clock = std::chrono::steady_clock;

RenameDiagnosticObjectKindV1 diagnosticObjectKind(FileObjectKind kind) {
    switch (kind) {
    case FileObjectKind::file: return RenameDiagnosticObjectKindV1::file;
    case FileObjectKind::directory: return RenameDiagnosticObjectKindV1::directory;
    case FileObjectKind::package: return RenameDiagnosticObjectKindV1::package;
    case FileObjectKind::symbolicLink: return RenameDiagnosticObjectKindV1::symbolicLink;
    // Objects of another kind and objects of unknown kind are not told apart in the events.
    case FileObjectKind::other:
    case FileObjectKind::unknown: break;
    }
    return RenameDiagnosticObjectKindV1::unknown;
}

BatchRenameCore::RenameDiagnosticAttributeFieldV1 diagnosticField(AttributeTimestampKind kind) {
    switch (kind) {
    case AttributeTimestampKind::creation: return BatchRenameCore::RenameDiagnosticAttributeFieldV1::creation;
    case AttributeTimestampKind::modification: return BatchRenameCore::RenameDiagnosticAttributeFieldV1::modification;
    case AttributeTimestampKind::access: break;
    }
    return BatchRenameCore::RenameDiagnosticAttributeFieldV1::access;
}

// The general failure case falls through to effectFailed, as does a value outside the enumeration.
Outcome writeOutcome(AttributeTimestampWriteError::Case mapped) {
    switch (mapped) {
    case AttributeTimestampWriteError::Case::permissionDenied: return Outcome::permissionDenied;
    case AttributeTimestampWriteError::Case::unsupported: return Outcome::unsupported;
    case AttributeTimestampWriteError::Case::staleSource: return Outcome::staleSource;
    case AttributeTimestampWriteError::Case::failed: break;
    }
    return Outcome::effectFailed;
}

Outcome posixOutcome(std::int64_t code) {
    switch (code) {
    // The codes are grouped by meaning: refused access, an object or path that is no longer there
    // as expected, and a volume that cannot take the change. Anything else, such as EIO, says only
    // that the write had no proper effect.
    case EPERM: case EACCES: return Outcome::permissionDenied;
    case ENOENT: case ESTALE: case ENOTDIR: return Outcome::staleSource;
    case EROFS: case EOPNOTSUPP: return Outcome::unsupported;
    default: return Outcome::effectFailed;
    }
}

std::string raw(Outcome outcome) { return std::string(rawValue(outcome)); }

// One item's pass: its start instant, its texts and its events.
class ItemRun {
public:
    // The diagnostics, the context and the item are held by reference and must outlive the run.
    // The clock starts here, so elapsed times include the checks before the first write.
    ItemRun(const BatchRenameCore::RenameDiagnosticsV1& diagnostics, const AttributeExecutionContext& context,
            const AttributePlanItem& item, FileObjectKind objectKind)
        : m_start(Clock::now()),
          m_diagnostics(diagnostics),
          m_context(context),
          m_item(item),
          m_objectKindOfFile(objectKind),
          m_objectKind(diagnosticObjectKind(objectKind)) {}

    // Meant for designated initialisers: a caller names only what differs from the defaults.
    // Events that mark a start switch elapsed off.
    struct Event {
        RenameDiagnosticStageV1 stage;
        RenameDiagnosticOutcomeV1 outcome;
        std::optional<AttributeTimestampKind> field = std::nullopt;
        std::optional<std::string> errorCode = std::nullopt;
        bool elapsed = true;
        std::optional<std::int32_t> rawErrno = std::nullopt;
    };

    void emit(const Event& event) const {
        RenameDiagnosticEventV1::Fields fields{.stage = event.stage};
        fields.requestID = m_context.requestID;
        fields.itemID = RenameDiagnosticItemIDV1::fromStableID(m_item.itemID);
        fields.operation = BatchRenameCore::RenameDiagnosticOperationV1::attributes;
        // Set only for events about one timestamp; item-wide events leave the field absent.
        if (event.field) fields.attributeField = diagnosticField(*event.field);
        fields.objectKind = m_objectKind;
        fields.outcome = event.outcome;
        if (event.errorCode) fields.errorCode = RenameDiagnosticErrorCodeV1::fromStableCode(*event.errorCode);
        if (event.elapsed) fields.elapsedMilliseconds = elapsedMilliseconds();
        fields.rawErrno = event.rawErrno;
        m_diagnostics.emit(RenameDiagnosticEventV1(std::move(fields)));
    }

    void started() const {
        emit({.stage = RenameDiagnosticStageV1::attributeItemStarted, .outcome = RenameDiagnosticOutcomeV1::started,
              .elapsed = false});
    }

    // Every mutation of the item ends with one outcome at one stage.
    std::vector<AttributeFieldResult> allFields(Outcome outcome, std::string_view stage,
                                                const std::optional<SystemFields>& system = std::nullopt) const {
        // Used when the item ends before any write, so that the result still lists each requested
        // field and not just the first cause.
        std::vector<AttributeFieldResult> fields;
        fields.reserve(m_item.mutations.size());
        for (const AttributeTimestampMutation& mutation : m_item.mutations) {
            fields.push_back(fieldResult(mutation.kind, outcome, stage, system));
        }
        return fields;
    }

    // Closes the pass: derives the item's state from its fields and emits the completion event. It
    // has to be the last step of a run, since that event reports the total elapsed time.
    AttributeItemResult complete(std::vector<AttributeFieldResult> fields) const {
        AttributeItemResult result;
        result.itemID = m_item.itemID;
        // Must be computed before the next line moves the fields away.
        result.state = attributeItemState(fields);
        result.fields = std::move(fields);
        std::optional<std::string> errorCode;
        // Looks into result.fields, so it has to follow the move. Only the first failed field
        // gives the event its code; the others are found in the result.
        if (const AttributeFieldResult* failed = result.firstFailedField()) errorCode = failed->failureCode();
        // Failed is the starting point, so a state other than succeeded or partial is reported as
        // a failure.
        RenameDiagnosticOutcomeV1 outcome = RenameDiagnosticOutcomeV1::failed;
        if (result.state == AttributeItemResultState::succeeded) outcome = RenameDiagnosticOutcomeV1::succeeded;
        if (result.state == AttributeItemResultState::partial) outcome = RenameDiagnosticOutcomeV1::partial;
        emit({.stage = RenameDiagnosticStageV1::attributeItemCompleted, .outcome = outcome, .errorCode = errorCode});
        return result;
    }

    // The texts that name the item in log lines: made the first time a line needs them, so a pass
    // with nothing to log hashes nothing.
    const ItemTexts& texts() const {
        // Fills a cache inside a const method without a lock, which suits a run that is local to
        // one call and must not be shared between threads.
        if (!m_texts) m_texts = AttributeExecutionSupport::itemTexts(m_context, m_item.itemID, m_objectKindOfFile);
        return *m_texts;
    }

    std::string prefix() const { return "request=" + texts().request + " item=" + texts().item; }

private:
    std::int64_t elapsedMilliseconds() const {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count();
        // Whole milliseconds with the rest cut off: 1,999 microseconds are reported as 1.
        return elapsed < 0 ? 0 : static_cast<std::int64_t>(elapsed);
    }

    Clock::time_point m_start;
    const BatchRenameCore::RenameDiagnosticsV1& m_diagnostics;
    const AttributeExecutionContext& m_context;
    const AttributePlanItem& m_item;
    FileObjectKind m_objectKindOfFile;
    RenameDiagnosticObjectKindV1 m_objectKind;
    mutable std::optional<ItemTexts> m_texts;
};

// The line is already built when it gets here, whatever the level. That suits the error paths; the
// debug lines call log directly with a lambda, which leaves building the text to log.
void logLine(Level level, const std::string& line) {
    AttributeOperationLog::log(level, [&] { return line; });
}

} // namespace

AttributeExecutor::AttributeExecutor(std::shared_ptr<const VolumeCapabilityProbing> capabilityProbe,
                                     std::shared_ptr<const AttributeMetadataReading> metadataReader,
                                     std::shared_ptr<const AttributeTimestampWriting> timestampWriter,
                                     BatchRenameCore::RenameDiagnosticsV1 diagnostics)
    : m_capabilityProbe(std::move(capabilityProbe)),
      m_metadataReader(std::move(metadataReader)),
      m_timestampWriter(std::move(timestampWriter)),
      m_diagnostics(std::move(diagnostics)) {}

// The metadata reader and the timestamp writer are given the same calls object, so readings and
// writes go through one interface to the system.
std::unique_ptr<AttributeExecutor> AttributeExecutor::makeLinux(BatchRenameCore::RenameDiagnosticsV1 diagnostics, FileSystemCalling& calls) {
    return std::make_unique<AttributeExecutor>(std::make_shared<LinuxVolumeCapabilityProbe>(),
                                               std::make_shared<LinuxAttributeMetadataReader>(std::make_shared<LinuxFileIdentityReader>(), calls),
                                               std::make_shared<LinuxAttributeTimestampWriter>(calls),
                                               std::move(diagnostics));
}

// Rethrows the stored error to sort it by type. Errors that name their own case are mapped
// directly; only the rest are judged by their platform code.
AttributeFieldOutcome AttributeExecutor::systemOutcome(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AttributeMetadataReadError& readError) {
        switch (readError.kind) {
        case AttributeMetadataReadError::Case::permissionDenied: return Outcome::permissionDenied;
        case AttributeMetadataReadError::Case::staleSource: return Outcome::staleSource;
        case AttributeMetadataReadError::Case::unavailable: return Outcome::effectFailed;
        }
        return Outcome::effectFailed;
    } catch (const AttributeTimestampWriteError& writeError) {
        return writeOutcome(writeError.kind);
    } catch (const AttributeClassifiedWriteError& classified) {
        return writeOutcome(classified.mapped);
    } catch (...) {
        const AttributeOperationLog::SystemErrorForm form = AttributeOperationLog::platformForm(error);
        // A number means an errno only in the POSIX domain. The same number from another domain
        // must not be read as, for instance, refused access.
        if (form.domain == AttributeOperationLog::posixErrorDomain) return posixOutcome(form.code);
        return Outcome::effectFailed;
    }
}

// Code 13 in the POSIX domain gives 13, and in any other domain it gives nothing. Codes outside 32
// bits are dropped, not truncated into a different number.
std::optional<std::int32_t> AttributeExecutor::rawErrno(const std::string& domain, std::int64_t code) {
    if (domain != AttributeOperationLog::posixErrorDomain) return std::nullopt;
    if (code < std::numeric_limits<std::int32_t>::min() || code > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(code);
}

std::vector<AttributeTimestampKind> AttributeExecutor::writtenKinds(const AttributeItemResult& result) {
    std::vector<AttributeTimestampKind> kinds;
    for (const AttributeFieldResult& field : result.fields) {
        // The stage alone decides, not the outcome: blocked fields end at the capability stage and
        // failed writes at the write stage. A field that was written but failed its verification
        // is therefore included.
        if (field.stage && *field.stage == Stage::verify) kinds.push_back(field.kind);
    }
    return kinds;
}

// Up to the snapshot event, each failing check ends the whole item, with the same outcome for all
// its fields and nothing written. After it, each field has its own outcome, so an item can end
// partly changed.
AttributeItemResult AttributeExecutor::execute(const AttributePlanItem& item, const AuthorizedFileResource& resource,
                                               const AttributePrecisionPolicy& precision,
                                               const AttributeExecutionContext& context) const {
    // The same tolerance serves the comparison before writing and the verification afterwards.
    const std::int64_t tolerance = precision.toleranceNanoseconds;
    const ItemRun run(m_diagnostics, context, item, resource.identity.kind);
    const auto t = [&run]() -> const ItemTexts& { return run.texts(); };
    run.started();

    // Scope: symbolic links, devices and the like match neither scope.
    if (!attributeScopeMatches(context.requestedScope, resource.identity.kind)) {
        logLine(Level::error, "attribute scope mismatch " + run.prefix() + " scope=" + t().scope + " object=" + t().object);
        // The request does not cover this kind of object, so the item ends before its identity or
        // its volume is looked at.
        return run.complete(run.allFields(Outcome::invalidPlan, Stage::preflight));
    }

    // The resource must still be the very object that was planned.
    if (item.expectedIdentity.compare(resource.identity, IdentityComparisonPolicy::unchangedSnapshot) !=
        FileIdentityComparison::same) {
        logLine(Level::error,
                "attribute stale identity before write " + run.prefix() + " scope=" + t().scope + " object=" + t().object);
        // A different or altered object must not receive timestamps that were planned for another,
        // so this ends the item before the volume is probed.
        return run.complete(run.allFields(Outcome::staleSource, Stage::authorize));
    }

    VolumeCapabilities capabilities;
    try {
        // Probed again because the item's decisions were derived from the capabilities seen when
        // planning, and the volume may have been remounted since.
        capabilities = m_capabilityProbe->capabilities(resource);
    } catch (...) {
        // Kept as a pointer so that the label, the outcome and the system fields can each be
        // derived from the same error.
        const std::exception_ptr error = std::current_exception();
        logLine(Level::error, "attribute capability probe failed " + run.prefix() + " object=" + t().object +
                                  " system=" + AttributeOperationLog::nsErrorLabel(error));
        return run.complete(run.allFields(systemOutcome(error), Stage::capability, systemFields(error)));
    }
    // Any difference counts, even in a timestamp the item does not change. The decisions are not
    // recomputed here; the item ends as a stale plan.
    if (capabilities != item.expectedVolumeCapabilities) {
        logLine(Level::error, "attribute stale volume capabilities " + run.prefix() + " object=" + t().object +
                                  " current=" + AttributeOperationLog::capabilitiesLabel(capabilities) +
                                  " expected=" +
                                  AttributeOperationLog::capabilitiesLabel(item.expectedVolumeCapabilities));
        return run.complete(run.allFields(Outcome::stalePlan, Stage::capability));
    }

    // The item is held from the reading before the writes to the reading back: its folder is
    // opened once and its identity read once for the whole pass.
    AttributeHeldItem heldItem(resource);
    // The reading just before writing: its timestamps are the baseline of the verification.
    AttributeObservedState observed;
    try {
        observed = m_metadataReader->read(heldItem);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        logLine(Level::error, "attribute metadata read failed " + run.prefix() + " object=" + t().object +
                                  " system=" + AttributeOperationLog::nsErrorLabel(error));
        return run.complete(run.allFields(systemOutcome(error), Stage::snapshot, systemFields(error)));
    }
    // The first comparison used the identity that came with the resource. This one uses the
    // identity found by the reading, so a replacement between the two is noticed before writing.
    if (item.expectedIdentity.compare(observed.identity, IdentityComparisonPolicy::unchangedSnapshot) !=
        FileIdentityComparison::same) {
        logLine(Level::error, "attribute stale identity after metadata read " + run.prefix() + " object=" + t().object);
        return run.complete(run.allFields(Outcome::staleSource, Stage::snapshot));
    }
    // The planned metadata is the reference and the observation the argument; the two roles are
    // not interchangeable, because the planned side supplies the expected timestamps.
    const AttributeSnapshotCompatibility compatibility =
        item.expectedMetadata.preWriteCompatibility(observed.metadata, item.mutations, tolerance);
    if (compatibility.kind != AttributeSnapshotCompatibility::Case::matching) {
        // Matching is ruled out here, so an absent timestamp can only mean that the non-target
        // metadata differed.
        const std::string field = compatibility.timestamp ? std::string(rawValue(*compatibility.timestamp))
                                                          : std::string("non-target");
        logLine(Level::error,
                "attribute stale metadata snapshot " + run.prefix() + " object=" + t().object + " field=" + field +
                    " current=" + AttributeOperationLog::timestampsSummary(observed.metadata.timestamps) +
                    " nonTarget=" +
                    AttributeOperationLog::nonTargetDiff(item.expectedMetadata.nonTarget, observed.metadata.nonTarget));
        // The object is still the planned one but its metadata moved on, hence a stale plan and
        // not a stale source.
        return run.complete(run.allFields(Outcome::stalePlan, Stage::snapshot));
    }

    // Emitted only when every check has passed. A run without this event ended before anything was
    // written.
    run.emit({.stage = RenameDiagnosticStageV1::attributeSnapshotCompleted,
              .outcome = RenameDiagnosticOutcomeV1::succeeded});
    AttributeOperationLog::log(Level::debug, [&] {
        return "attribute execute item snapshot " + run.prefix() + " object=" + t().object +
               " volume=" + AttributeOperationLog::capabilitiesLabel(capabilities) +
               " current=" + AttributeOperationLog::timestampsSummary(observed.metadata.timestamps) +
               " target=" + AttributeOperationLog::currentVsTargetSummary(observed.metadata.timestamps, item.mutations);
    });

    // Writes, in kind order. A blocked or failed field never stops the later ones.
    std::map<AttributeTimestampKind, AttributeFieldResult> fieldsByKind;
    // Holds the planned decision for each kind whose write returned without an error. It tells the
    // verification what to check and whether support was certain or conditional.
    std::map<AttributeTimestampKind, AttributeCapabilityDecision> applied;
    for (const AttributeTimestampMutation& mutation : item.mutations) {
        const std::string field(rawValue(mutation.kind));
        const std::optional<AttributeCapabilityDecision> decision = item.capability(mutation.kind);
        // Records a field that is not attempted. The result ends at the capability stage, which
        // keeps the field out of the verification and of writtenKinds.
        const auto blocked = [&](std::string_view code, Outcome outcome) {
            run.emit({.stage = RenameDiagnosticStageV1::attributeFieldBlocked,
                      .outcome = RenameDiagnosticOutcomeV1::blocked,
                      .field = mutation.kind,
                      .errorCode = std::string(code)});
            fieldsByKind.insert_or_assign(mutation.kind, fieldResult(mutation.kind, outcome, Stage::capability));
        };
        // The item lists no decision for this kind. Only this field is given up as an invalid
        // plan; the remaining mutations are still tried.
        if (!decision) {
            blocked("attribute.capability.invalid-plan", Outcome::invalidPlan);
            continue;
        }
        // Inside this switch, continue moves on to the next mutation, while break leaves the
        // switch and goes on to the write below.
        switch (*decision) {
        case AttributeCapabilityDecision::unknown:
            // Unknown support is not tried out: the field is blocked with an outcome of its own,
            // distinct from a volume known to lack support.
            logLine(Level::error,
                    "attribute field unknown capability " + run.prefix() + " object=" + t().object + " field=" + field);
            blocked("attribute.capability.unknown", Outcome::unknownCapability);
            continue;
        case AttributeCapabilityDecision::unsupported:
        case AttributeCapabilityDecision::readOnly: {
            const std::string decisionText(rawValue(*decision));
            logLine(Level::error, "attribute field skipped " + run.prefix() + " object=" + t().object + " field=" + field +
                                      " decision=" + decisionText);
            // The joined text is a temporary that lives until the call returns; blocked copies it
            // into the event before that. Both decisions end as unsupported, and the code keeps
            // them apart.
            blocked("attribute.capability." + decisionText, Outcome::unsupported);
            continue;
        }
        case AttributeCapabilityDecision::supported:
        // Conditional support is attempted like full support.
        case AttributeCapabilityDecision::conditional:
            break;
        }

        run.emit({.stage = RenameDiagnosticStageV1::attributeWriteStarted,
                  .outcome = RenameDiagnosticOutcomeV1::started,
                  .field = mutation.kind,
                  .elapsed = false});
        // Gathers all that a failed write leaves behind: a log line, an event and the field's
        // result. The errno goes only into the event, while the system fields go into the result.
        const auto failed = [&](Outcome outcome, const std::string& system, std::optional<std::int32_t> errnoValue,
                                const std::optional<SystemFields>& fields) {
            const std::string code = "attribute.write." + raw(outcome);
            logLine(Level::error, "attribute write failed " + run.prefix() + " object=" + t().object + " field=" + field +
                                      " code=" + code + " system=" + system);
            run.emit({.stage = RenameDiagnosticStageV1::attributeWriteFailed,
                      .outcome = RenameDiagnosticOutcomeV1::failed,
                      .field = mutation.kind,
                      .errorCode = code,
                      .rawErrno = errnoValue});
            fieldsByKind.insert_or_assign(mutation.kind, fieldResult(mutation.kind, outcome, Stage::write, fields));
        };
        try {
            // Receives the held item, the same one the readings use, so the write and both
            // readings refer to one opened object.
            m_timestampWriter->write(mutation, heldItem);
        } catch (const AttributeClassifiedWriteError& error) {
            // The writer has already chosen the outcome, so the code is passed on only as
            // information and not classified a second time.
            failed(writeOutcome(error.mapped),
                   AttributeOperationLog::systemSummary(error.systemDomain, error.systemCode, error.systemLabel),
                   rawErrno(error.systemDomain, error.systemCode),
                   SystemFields{error.systemDomain, error.systemCode, error.systemLabel});
            continue;
        } catch (const AttributeTimestampWriteError& error) {
            // This error names a case but carries no platform account, so the log says none and
            // the result has no system fields.
            failed(writeOutcome(error.kind), "none", std::nullopt, std::nullopt);
            continue;
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            // Fetched once, because the errno for the event and the fields for the result both
            // come from it.
            const SystemFields system = systemFields(error);
            failed(systemOutcome(error), AttributeOperationLog::nsErrorLabel(error), rawErrno(system.domain, system.code),
                   system);
            continue;
        }
        // Reached only when the write returned. No success is entered in fieldsByKind yet: a write
        // without an error is not taken as proof, and the reading back decides.
        applied.insert_or_assign(mutation.kind, *decision);
        run.emit({.stage = RenameDiagnosticStageV1::attributeWriteCompleted,
                  .outcome = RenameDiagnosticOutcomeV1::succeeded,
                  .field = mutation.kind});
        AttributeOperationLog::log(Level::debug, [&] {
            return "attribute write succeeded " + run.prefix() + " object=" + t().object + " field=" + field;
        });
    }

    // One reading back for everything that was written.
    if (!applied.empty()) {
        // The timestamps read before the first write are passed as the baseline, and the results
        // of the verified fields go into fieldsByKind. With nothing applied, there is neither a
        // second reading nor a verification event.
        AttributeWriteVerification::verifyAppliedMutations(*m_metadataReader, item, heldItem, tolerance, applied,
                                                           fieldsByKind, context, observed.metadata.timestamps);
        bool verificationFailed = false;
        for (const auto& [kind, result] : fieldsByKind) {
            // Only fields that ended at the verify stage count. If creation was blocked and
            // modification verified well, this event reports success, and the blocked field shows
            // in the item's result instead.
            if (result.stage && *result.stage == Stage::verify && !isSuccessful(result.outcome)) verificationFailed = true;
        }
        run.emit({.stage = RenameDiagnosticStageV1::attributeVerificationCompleted,
                  .outcome = verificationFailed ? RenameDiagnosticOutcomeV1::failed : RenameDiagnosticOutcomeV1::succeeded,
                  .errorCode = verificationFailed ? std::optional<std::string>("attribute-verification-failed")
                                                  : std::nullopt});
    }

    std::vector<AttributeFieldResult> fields;
    fields.reserve(item.mutations.size());
    // Walks the mutations and not the map, so the results follow the order of the plan and none is
    // left out.
    for (const AttributeTimestampMutation& mutation : item.mutations) {
        const auto found = fieldsByKind.find(mutation.kind);
        // A kind that has no entry by now is reported as an invalid plan at the write stage, never
        // as a success.
        fields.push_back(found != fieldsByKind.end() ? found->second
                                                     : fieldResult(mutation.kind, Outcome::invalidPlan, Stage::write));
    }
    // Needed here for the log level and text; complete derives it again from the same fields.
    const AttributeItemResultState state = attributeItemState(fields);
    AttributeOperationLog::log(state == AttributeItemResultState::succeeded ? Level::debug : Level::error, [&] {
        return "attribute item finished " + run.prefix() + " object=" + t().object + " state=" +
               std::string(rawValue(state)) + " fields=" + AttributeOperationLog::fieldOutcomesSummary(fields);
    });
    // The fields are moved only after the log line above has used them.
    return run.complete(std::move(fields));
}

// Returns one result per plan item, in plan order, on every path. Failures of single items are
// reported in their results and do not stop the items after them.
AttributeBatchResult AttributeExecutor::execute(
    const AttributePlan& plan, const std::map<BatchRenameCore::UUID, AuthorizedFileResource>& resourcesByGrantID,
    const std::optional<AttributeExecutionContext>& givenContext) const {
    AttributeExecutionContext context;
    if (givenContext) {
        context = *givenContext;
    } else {
        // Without a given context the plan's own request is used, limited to files.
        context.requestID = plan.requestID;
        context.requestedScope = AttributeRequestedScope::file;
        context.entrypoint = "gui";
    }
    const std::string request = AttributeOperationLog::requestText(context.requestID);

    AttributeBatchResult batch;
    batch.schemaVersion = AttributeBatchResult::currentSchemaVersion;
    // The result names the plan's request, while events and log lines name the context's. The two
    // can differ when the caller passes a context.
    batch.requestID = plan.requestID;
    batch.planDigest = plan.planDigest;
    batch.items.reserve(plan.items.size());

    // An item that never reaches the disk: every field ends with one outcome at one stage.
    const auto untouched = [&](const AttributePlanItem& item, Outcome outcome, std::string_view stage) {
        // No resource is at hand here, so the object's kind is taken from the identity recorded in
        // the plan.
        const ItemRun run(m_diagnostics, context, item, item.expectedIdentity.kind);
        run.started();
        return run.complete(run.allFields(outcome, stage));
    };

    // Comes before any resource is looked up: a plan whose content no longer matches its digest is
    // refused as a whole, not item by item.
    if (!AttributePlanBuilder::validate(plan)) {
        logLine(Level::error, "attribute execute rejected invalid plan request=" + request +
                                  " items=" + std::to_string(plan.items.size()));
        for (const AttributePlanItem& item : plan.items) {
            batch.items.push_back(untouched(item, Outcome::invalidPlan, Stage::preflight));
        }
        // Set directly, not derived from the items, so that a refused plan is distinguishable from
        // one whose items all failed. A plan without items ends here too, with an empty result
        // list.
        batch.state = AttributeBatchResultState::rejected;
        return batch;
    }

    AttributeOperationLog::log(Level::standard, [&] {
        std::string fields;
        // front() needs at least one item, which the validation above ensures. makePlan gives all
        // items the same mutations, so the first one can stand for the rest in this line.
        for (const AttributeTimestampMutation& mutation : plan.items.front().mutations) {
            if (!fields.empty()) fields += ",";
            fields += rawValue(mutation.kind);
        }
        return "attribute execute started request=" + request + " items=" + std::to_string(plan.items.size()) +
               " scope=" + std::string(rawValue(context.requestedScope)) + " fields=" + fields;
    });
    for (const AttributePlanItem& item : plan.items) {
        const auto found = resourcesByGrantID.find(item.grantID);
        if (found != resourcesByGrantID.end()) {
            // The plan's tolerance applies to each of its items. Several items may name the same
            // grant and then share one resource.
            batch.items.push_back(execute(item, found->second, plan.precision, context));
            continue;
        }
        logLine(Level::error, "attribute item missing resource request=" + request +
                                  " item=" + AttributeOperationLog::itemHash(item.itemID));
        // Without a resource the item counts as a stale source at the authorize stage; it still
        // gets its started and completed events.
        batch.items.push_back(untouched(item, Outcome::staleSource, Stage::authorize));
    }

    // Derived once all items have ended, since it sums up their states.
    batch.state = attributeBatchState(batch.items);
    AttributeOperationLog::log(Level::standard, [&] {
        std::size_t succeeded = 0, partial = 0, failed = 0;
        std::string failedFields;
        for (const AttributeItemResult& item : batch.items) {
            if (item.state == AttributeItemResultState::succeeded) ++succeeded;
            if (item.state == AttributeItemResultState::partial) ++partial;
            if (item.state == AttributeItemResultState::failed) ++failed;
            // Lists the code of each failed field, not just the first of an item, so two items
            // with two failures each give four codes separated by commas.
            for (const AttributeFieldResult& field : item.fields) {
                if (isSuccessful(field.outcome)) continue;
                if (!failedFields.empty()) failedFields += ",";
                failedFields += field.failureCode();
            }
        }
        return "attribute execute finished request=" + request + " state=" + std::string(rawValue(batch.state)) +
               " succeeded=" + std::to_string(succeeded) + " partial=" + std::to_string(partial) +
               " failed=" + std::to_string(failed) + " failedFields=" + failedFields;
    });
    return batch;
}

} // namespace LQBatchRename::Infrastructure
