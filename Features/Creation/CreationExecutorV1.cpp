/*
 * Runs planned creation items one at a time and turns what happens to each into a result. An item
 * passes a chain of gates: a recorded preflight failure, the journal authorization, then its
 * content, which for a template means loading it and comparing reference and digest; only after
 * these is the effect called. The plan-wide call finds the authorization for each item and hands
 * over to the single-item call when it fits. Both calls report through the same small helper,
 * which ties the returned result to the closing diagnostic event and, for a failure, to the log
 * line.
 */
#include "Features/Creation/CreationExecutorV1.h"

#include "Features/Creation/CreationBlankDocumentsV1.h"

#include "Features/Creation/CreationOperationLog.h"
#include "Packages/Support/UnicodeText.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include <chrono>

namespace LQBatchRename {

namespace {

using BatchRenameCore::JournalSideEffectAuthorizationV1;
using BatchRenameCore::RenameDiagnosticEventV1;
using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using BatchRenameCore::UUID;
using Clock = std::chrono::steady_clock;
using LogLevel = CreationLogLevelV1;
namespace Log = CreationOperationLog;

// The word "none" keeps the request= field filled in every log line, also when the plan's request
// ID did not parse as a UUID.
std::string requestLabel(const std::optional<UUID>& requestID) { return requestID ? requestID->uuidString() : "none"; }

std::string kindLabel(CreationOutputKindV1 kind) { return std::string(BatchRenameCore::rawValue(kind)); }

BatchRenameCore::RenameDiagnosticOperationV1 diagnosticOperation(CreationOutputKindV1 kind) {
    return kind == CreationOutputKindV1::directory ? BatchRenameCore::RenameDiagnosticOperationV1::createFolders
                                                   : BatchRenameCore::RenameDiagnosticOperationV1::createFiles;
}

// Whole milliseconds, cut toward zero: 1.9 ms is reported as 1. The steady clock does not follow
// changes of the wall clock, and the lower bound of 0 keeps a negative value out of the events in
// any case.
std::int64_t elapsedSince(Clock::time_point start) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return elapsed < 0 ? 0 : static_cast<std::int64_t>(elapsed);
}

// The two diagnostic events of one item and its error lines.
class ItemReport {
public:
    // Keeps references to the diagnostics, the item and the request ID, so a report must not
    // outlive the call that builds it. Only the start time is copied; the closing event measures
    // from it.
    ItemReport(const BatchRenameCore::RenameDiagnosticsV1& diagnostics, const CreationPlanItemV1& item,
               const std::optional<UUID>& requestID, Clock::time_point start)
        : m_diagnostics(diagnostics), m_item(item), m_requestID(requestID), m_start(start) {}

    // Call this once, before succeeded or failed; nothing here enforces the order. The elapsed
    // time is fixed at 0 because the item's clock has only just started.
    void started() const {
        m_diagnostics.emit(RenameDiagnosticEventV1({
            .stage = RenameDiagnosticStageV1::creationItemStarted,
            .requestID = m_requestID,
            .itemID = BatchRenameCore::RenameDiagnosticItemIDV1::fromStableID(m_item.itemID),
            .operation = diagnosticOperation(m_item.kind),
            .outcome = RenameDiagnosticOutcomeV1::started,
            .elapsedMilliseconds = 0,
        }));
    }

    CreationItemExecutionResultV1 succeeded(CreatedArtifactV1 artifact) const {
        // Read before the artifact is moved into the result below. A replay still counts as a
        // completed item and differs only in the event's outcome and its third flag.
        const bool replayed = artifact.disposition == CreationEffectDispositionV1::replayed;
        m_diagnostics.emit(RenameDiagnosticEventV1({
            .stage = RenameDiagnosticStageV1::creationItemCompleted,
            .requestID = m_requestID,
            .itemID = BatchRenameCore::RenameDiagnosticItemIDV1::fromStableID(m_item.itemID),
            .operation = diagnosticOperation(m_item.kind),
            .outcome = replayed ? RenameDiagnosticOutcomeV1::replayed : RenameDiagnosticOutcomeV1::succeeded,
            .elapsedMilliseconds = elapsedSince(m_start),
            .flags = BatchRenameCore::RenameDiagnosticFlagsV1{false, false, replayed},
        }));
        return {m_item.itemID, CreationItemExecutionStateV1::succeeded(std::move(artifact))};
    }

    // Writes the line (when the log takes errors), emits the failure event, returns the result.
    template <class MakeLine>
    CreationItemExecutionResultV1 failed(CreationFailureCodeV1 code, MakeLine&& makeLine) const {
        // The callable is passed on without being run here, so the text and the hashes in its
        // labels need not be built when errors are not logged. The callers' lambdas capture locals
        // by reference and so must not be kept beyond this call.
        Log::logger().logWith(LogLevel::error, std::forward<MakeLine>(makeLine));
        m_diagnostics.emit(RenameDiagnosticEventV1({
            .stage = RenameDiagnosticStageV1::creationItemFailed,
            .requestID = m_requestID,
            .itemID = BatchRenameCore::RenameDiagnosticItemIDV1::fromStableID(m_item.itemID),
            .operation = diagnosticOperation(m_item.kind),
            .outcome = RenameDiagnosticOutcomeV1::failed,
            .errorCode = BatchRenameCore::RenameDiagnosticErrorCodeV1::fromStableCode(BatchRenameCore::rawValue(code)),
            .elapsedMilliseconds = elapsedSince(m_start),
        }));
        // The identifier comes from the plan item, as it does in succeeded, so callers can match
        // results to items whatever the loader or effect returned.
        return {m_item.itemID, CreationItemExecutionStateV1::failed(code)};
    }

    std::string request() const { return requestLabel(m_requestID); }
    std::string item() const { return Log::opaqueLabel(m_item.itemID); }
    std::string finalName() const { return Log::opaqueLabel(m_item.finalName); }

private:
    const BatchRenameCore::RenameDiagnosticsV1& m_diagnostics;
    const CreationPlanItemV1& m_item;
    const std::optional<UUID>& m_requestID;
    Clock::time_point m_start;
};

} // namespace

// Taking references rules out a missing collaborator; storing their addresses keeps the executor
// assignable. Neither object is owned.
CreationExecutorV1::CreationExecutorV1(AuthorizedTemplateLoadingV1& templateLoader, CreationEffectingV1& effect,
                                       BatchRenameCore::RenameDiagnosticsV1 diagnostics)
    : m_templateLoader(&templateLoader), m_effect(&effect), m_diagnostics(std::move(diagnostics)) {}

CreationItemExecutionResultV1 CreationExecutorV1::execute(const CreationPlanItemV1& item,
                                                          const JournalSideEffectAuthorizationV1& authorization) const {
    // The nullopt becomes a temporary optional that lives until the call has returned, which is
    // long enough for the reference the report keeps to it.
    return execute(item, authorization, std::nullopt);
}

CreationItemExecutionResultV1 CreationExecutorV1::execute(const CreationPlanItemV1& item,
                                                          const JournalSideEffectAuthorizationV1& authorization,
                                                          const std::optional<UUID>& requestID) const {
    // The clock starts and the started event goes out before the first gate, so a refused item
    // also produces a matched pair of events.
    const ItemReport report(m_diagnostics, item, requestID, Clock::now());
    report.started();

    // Tested before the authorization, so an item that planning refused reports the planning code
    // even if its authorization is wrong as well. The code is passed on unchanged, and neither
    // loader nor effect is called.
    if (item.preflightFailure) {
        const CreationFailureCodeV1 code = *item.preflightFailure;
        return report.failed(code, [&] {
            return "creation preflight rejected request=" + report.request() + " item=" + report.item() +
                   " kind=" + kindLabel(item.kind) + " name=" + Log::opaqueLabel(item.requestedName) +
                   " code=" + std::string(BatchRenameCore::rawValue(code));
        });
    }

    // Canonical equivalence accepts two spellings of the same text: an "é" stored as one code
    // point matches an "e" followed by a combining acute accent. A plain string comparison would
    // refuse that item.
    if (!BatchRenameCore::UnicodeText::canonicallyEqual(authorization.itemID, item.itemID)) {
        return report.failed(CreationFailureCodeV1::journalAuthorizationInvalid, [&] {
            return "creation execute authorization item mismatch request=" + report.request() + " item=" +
                   report.item() + " auth=" + Log::opaqueLabel(authorization.itemID) + " name=" + report.finalName();
        });
    }

    std::optional<CreationContentBytesV1> content;
    // Settles the bytes before the effect is involved. A directory leaves content absent, an empty
    // file takes what the blank documents give for its kind, and a template has to pass the checks
    // below.
    switch (item.contentPolicy.kind) {
    case CreationContentPolicyV1::Case::directory: break;
    case CreationContentPolicyV1::Case::emptyFile: content = CreationBlankDocumentsV1::content(item.kind); break;
    case CreationContentPolicyV1::Case::authorizedTemplate: {
        // A template policy always carries its reference; one without is treated as unloadable.
        std::optional<CreationTemplatePayloadV1> payload;
        // Keeps this value when the policy has no reference, since nothing is thrown then. A
        // loader exception replaces it with its own label.
        std::string loadError = "unknown unknown:0";
        if (item.contentPolicy.templateReference) {
            try {
                payload = m_templateLoader->loadAuthorizedTemplate(*item.contentPolicy.templateReference);
            } catch (...) {
                loadError = Log::nsErrorLabel(std::current_exception());
            }
        }
        // A missing reference and a throwing loader share this code; only the error= part of the
        // log line can tell them apart.
        if (!payload) {
            return report.failed(CreationFailureCodeV1::templateMissing, [&] {
                return "creation template missing request=" + report.request() + " item=" + report.item() +
                       " name=" + report.finalName() + " error=" + loadError;
            });
        }
        // A payload exists only if the reference was present and the loader returned, so this
        // dereference cannot meet an empty optional.
        const CreationTemplateReferenceV1& reference = *item.contentPolicy.templateReference;
        if (!BatchRenameCore::UnicodeText::canonicallyEqual(payload->referenceID, reference.referenceID)) {
            return report.failed(CreationFailureCodeV1::templateUnauthorized, [&] {
                return "creation template unauthorized request=" + report.request() + " item=" + report.item() +
                       " name=" + report.finalName();
            });
        }
        // Digests must agree exactly in their raw value, unlike the reference identifiers above,
        // which are compared by canonical equivalence.
        if (payload->contentDigest.rawValue() != reference.expectedContentDigest.rawValue()) {
            return report.failed(CreationFailureCodeV1::templateDigestMismatch, [&] {
                return "creation template digest mismatch request=" + report.request() + " item=" + report.item() +
                       " name=" + report.finalName();
            });
        }
        // Moved only after both checks have passed; the payload is not read again.
        content = std::move(payload->bytes);
        break;
    }
    }

    // Designated initializers must follow the declaration order in CreationEffectRequestV1, so a
    // field added there has to be placed accordingly here. The content is moved in and must not be
    // used afterwards.
    CreationEffectRequestV1 request{
        .requestID = requestID,
        .itemID = item.itemID,
        .idempotencyKey = item.idempotencyKey,
        .operationFingerprint = item.operationFingerprint,
        .targetGrantID = item.targetGrantID,
        .requestedName = item.requestedName,
        .finalName = item.finalName,
        .kind = item.kind,
        .contentBytes = std::move(content),
        .writePolicy = item.writePolicy,
        .destinationPath = item.destinationPath,
        .journalAuthorization = authorization,
    };

    // Shared by both handlers below and called only from inside their line builders, so a
    // successful item never builds this text.
    const auto effectLinePrefix = [&] {
        return "creation effect failed request=" + report.request() + " item=" + report.item() +
               " kind=" + kindLabel(item.kind) + " requested=" + Log::opaqueLabel(item.requestedName) +
               " final=" + report.finalName();
    };
    try {
        return report.succeeded(m_effect->perform(request));
    } catch (const CreationEffectErrorV1& error) {
        // The typed handler must come before the catch-all, which would otherwise flatten every
        // effect error to effectFailed. With it, diskFull for example reaches the result as
        // diskFull.
        const CreationFailureCodeV1 code = error.failureCode();
        return report.failed(code, [&] {
            return effectLinePrefix() + " policy=" + std::string(BatchRenameCore::rawValue(item.writePolicy)) +
                   " code=" + std::string(BatchRenameCore::rawValue(code));
        });
    } catch (...) {
        // The label is taken inside the handler, where current_exception still refers to the
        // caught exception. A rejected effect error ends in the same code as this branch, but its
        // line carries policy= and code= instead of error=.
        const std::string label = Log::nsErrorLabel(std::current_exception());
        return report.failed(CreationFailureCodeV1::effectFailed,
                             [&] { return effectLinePrefix() + " error=" + label; });
    }
}

std::vector<CreationItemExecutionResultV1> CreationExecutorV1::execute(
    const CreationPlanV1& plan, const std::map<std::string, JournalSideEffectAuthorizationV1>& authorizations) const {
    std::vector<CreationItemExecutionResultV1> results;
    results.reserve(plan.items.size());
    // Parsed once, so all items of the plan are reported under the same identifier.
    const std::optional<UUID> requestID = UUID::parse(plan.requestID);
    for (const CreationPlanItemV1& item : plan.items) {
        // Serves only the refusal below and includes the lookup time; the single-item call starts
        // its own clock.
        const Clock::time_point start = Clock::now();
        const auto found = authorizations.find(item.itemID);
        // The map key has to match the item ID byte for byte, while the ID inside the
        // authorization may differ in its canonical spelling. This test comes before the preflight
        // check, so an item lacking its authorization reports that even if planning had refused it
        // too.
        if (found != authorizations.end() &&
            BatchRenameCore::UnicodeText::canonicallyEqual(found->second.itemID, item.itemID)) {
            results.push_back(execute(item, found->second, requestID));
            continue;
        }
        // This path never enters the single-item call, so it has to emit the started event itself
        // before the failure.
        const ItemReport report(m_diagnostics, item, requestID, start);
        report.started();
        results.push_back(report.failed(CreationFailureCodeV1::journalAuthorizationInvalid, [&] {
            return "creation execute missing journal authorization request=" + report.request() + " item=" +
                   report.item() + " name=" + report.finalName() + " kind=" + kindLabel(item.kind);
        }));
    }
    // Each pass adds exactly one result, so the result at index i belongs to the plan item at
    // index i.
    return results;
}

} // namespace LQBatchRename
