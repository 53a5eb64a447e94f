/*
 * Keeps the state of the extraction form and turns it into plan requests, messages and diagnostic
 * events. An export runs from exportDocument through preview to the router, and its outcome comes
 * back to finishExport. The request ID and the source count taken at the start travel with it, so
 * its events agree even if the sources are replaced meanwhile. m_isExporting is raised just before
 * the router is called and lowered only in finishExport, so the router has to deliver an outcome
 * before another export can start.
 */
#include "Features/Extraction/ExtractionViewModelV1.h"

#include "Features/Extraction/ExtractionOperationLog.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include <algorithm>

namespace LQBatchRename {

using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using Infrastructure::DocumentOpenability;
using Infrastructure::ExtractionOutputFormat;

// The default names end in ".xlsx" to match the initial m_outputFormat; the planner refuses a name
// whose extension differs from the format, so the two defaults must change together. m_self is a
// shared box holding this object's address, which callbacks watch through a weak pointer.
ExtractionViewModelV1::ExtractionViewModelV1(ExtractionSourceKindV1 sourceKind, ExtractionPlannerV1 planner,
                                             std::shared_ptr<ExtractionActionRoutingV1> router,
                                             BatchRenameCore::RenameDiagnosticsV1 diagnostics)
    : m_sourceKind(sourceKind),
      m_includesExtension(sourceKind == ExtractionSourceKindV1::file),
      m_outputName(sourceKind == ExtractionSourceKindV1::file ? "文件名提取.xlsx" : "文件夹名提取.xlsx"),
      m_planner(std::move(planner)),
      m_router(std::move(router)),
      m_diagnostics(std::move(diagnostics)),
      m_self(std::make_shared<ExtractionViewModelV1*>(this)) {}

// Empties the box before the members are destroyed, so code that has already locked a shared
// pointer to it finds null instead of a dangling address.
ExtractionViewModelV1::~ExtractionViewModelV1() { *m_self = nullptr; }

ExtractionViewModelV1::ObservationToken ExtractionViewModelV1::observe(ChangeObserver observer) {
    return m_observers.add([observer = std::move(observer)](const AnyChange&) { observer(); });
}

// Call this after the new state is in place, since observers read the properties back when
// notified.
void ExtractionViewModelV1::changed() { m_observers.notify(AnyChange{}); }

// Like the other field toggles, this leaves the preview records as they were; they follow the new
// choice at the next preview.
void ExtractionViewModelV1::setIncludesExtension(bool value) {
    m_includesExtension = value;
    changed();
}
void ExtractionViewModelV1::setIncludesPath(bool value) {
    m_includesPath = value;
    changed();
}
void ExtractionViewModelV1::setIncludesCreationTime(bool value) {
    m_includesCreationTime = value;
    changed();
}
void ExtractionViewModelV1::setIncludesModificationTime(bool value) {
    m_includesModificationTime = value;
    changed();
}
// The name is stored unchecked; the planner validates it against the current format at the next
// preview or export.
void ExtractionViewModelV1::setOutputName(std::string value) {
    m_outputName = std::move(value);
    changed();
}
// The ID starts out empty, which the planner refuses as invalidTargetGrantID, so a grant must be
// set before a preview can succeed.
void ExtractionViewModelV1::setTargetGrantID(std::string value) {
    m_targetGrantID = std::move(value);
    changed();
}

std::string ExtractionViewModelV1::title() const {
    return m_sourceKind == ExtractionSourceKindV1::file ? "提取文件名称" : "提取文件夹名称";
}

// Builds a list that meets the planner's field rules by construction: name is present, nothing
// repeats, and a folder never gets extensionName even when its toggle is on.
std::vector<ExtractionFieldV1> ExtractionViewModelV1::selectedFields() const {
    std::vector<ExtractionFieldV1> fields{ExtractionFieldV1::name};
    if (m_sourceKind == ExtractionSourceKindV1::file && m_includesExtension) fields.push_back(ExtractionFieldV1::extensionName);
    if (m_includesPath) fields.push_back(ExtractionFieldV1::path);
    if (m_includesCreationTime) fields.push_back(ExtractionFieldV1::creationTime);
    if (m_includesModificationTime) fields.push_back(ExtractionFieldV1::modificationTime);
    return fields;
}

// Observers are told once, after all three members are updated, so they never see new sources
// beside old preview records.
void ExtractionViewModelV1::replaceSources(std::vector<ExtractionSourceSnapshotV1> sources) {
    m_sources = std::move(sources);
    m_previewRecords.clear();
    m_message.reset();
    changed();
}

void ExtractionViewModelV1::setOutputFormat(ExtractionOutputFormat format) {
    m_outputFormat = format;
    // Only the last extension is replaced: "a.b.xlsx" has the stem "a.b" and becomes "a.b.docx".
    // Both "报告" (no dot) and ".xlsx" (dot at 0) give an empty stem and take the default one.
    const std::size_t lastDot = m_outputName.rfind('.');
    std::string stem = lastDot == std::string::npos ? std::string() : m_outputName.substr(0, lastDot);
    if (stem.empty()) stem = "名称提取";
    m_outputName = stem + "." + std::string(BatchRenameCore::rawValue(format));
    changed();
}

ExtractionPlanRequestV1 ExtractionViewModelV1::makeRequest(const std::string& requestID) const {
    return ExtractionPlanRequestV1{requestID,       m_sourceKind,    selectedFields(), m_outputName,
                                   m_outputFormat, m_targetGrantID, m_sources};
}

// Callers pass counts that describe the whole request; for 3 sources a start is total 3, completed
// 0, succeeded 0, failed 0, notStarted 3.
void ExtractionViewModelV1::emitEvent(const std::string& requestID, RenameDiagnosticStageV1 stage,
                                      RenameDiagnosticOutcomeV1 outcome, std::optional<std::string> errorCode,
                                      std::int64_t total, std::int64_t completed, std::int64_t succeeded,
                                      std::int64_t failed, std::int64_t notStarted,
                                      std::optional<std::int32_t> rawErrno) const {
    BatchRenameCore::RenameDiagnosticEventV1::Fields fields{.stage = stage};
    fields.requestID = BatchRenameCore::UUID::parse(requestID);
    fields.operation = m_sourceKind == ExtractionSourceKindV1::file
                           ? BatchRenameCore::RenameDiagnosticOperationV1::extractFileNames
                           : BatchRenameCore::RenameDiagnosticOperationV1::extractFolderNames;
    fields.outcome = outcome;
    if (errorCode) fields.errorCode = BatchRenameCore::RenameDiagnosticErrorCodeV1::fromStableCode(*errorCode);
    fields.counts = BatchRenameCore::RenameDiagnosticCountsV1(total, completed, succeeded, failed, 0, 0, notStarted);
    fields.rawErrno = rawErrno;
    m_diagnostics.emit(BatchRenameCore::RenameDiagnosticEventV1(std::move(fields)));
}

std::optional<ExtractionPlanV1> ExtractionViewModelV1::preview(const std::string& requestID) {
    const auto n = static_cast<std::int64_t>(m_sources.size());
    emitEvent(requestID, RenameDiagnosticStageV1::extractionPlanStarted, RenameDiagnosticOutcomeV1::started, std::nullopt,
              n, 0, 0, 0, n, std::nullopt);
    try {
        ExtractionPlanV1 plan = m_planner.makePlan(makeRequest(requestID));
        // Copied rather than moved, because the plan itself is returned and exportDocument hands
        // it to the router.
        m_previewRecords = plan.records;
        m_message = "已生成 " + std::to_string(plan.records.size()) + " 项预览";
        changed();
        emitEvent(requestID, RenameDiagnosticStageV1::extractionPlanCompleted, RenameDiagnosticOutcomeV1::planned,
                  std::nullopt, n, 0, 0, 0, n, std::nullopt);
        return plan;
    } catch (const std::exception& error) {
        const std::string code = ExtractionOperationLog::stableErrorCode(error);
        m_previewRecords.clear();
        m_message = ExtractionOperationLog::userMessage(error);
        changed();
        // With no sources n is 0 and planning fails, yet max(0, 1) still reports one failure, so a
        // failed event never shows zero failed.
        emitEvent(requestID, RenameDiagnosticStageV1::extractionPlanFailed, RenameDiagnosticOutcomeV1::failed, code, n, 0,
                  0, std::max<std::int64_t>(n, 1), n, ExtractionOperationLog::rawErrno(error));
        return std::nullopt;
    }
}

void ExtractionViewModelV1::exportDocument(const std::string& requestID) {
    if (m_isExporting) return;
    const auto n = static_cast<std::int64_t>(m_sources.size());
    emitEvent(requestID, RenameDiagnosticStageV1::extractionRequestStarted, RenameDiagnosticOutcomeV1::started,
              std::nullopt, n, 0, 0, 0, n, std::nullopt);
    // Plans again from the current form state instead of reusing the records on display, so
    // settings changed since the last preview take effect.
    std::optional<ExtractionPlanV1> plan = preview(requestID);
    if (!plan) {
        // The specific cause has already been sent by preview in its extractionPlanFailed event;
        // this one closes the request with a general code.
        emitEvent(requestID, RenameDiagnosticStageV1::extractionRequestTerminal, RenameDiagnosticOutcomeV1::failed,
                  std::string("plan-failed"), n, 0, 0, std::max<std::int64_t>(n, 1), n, std::nullopt);
        return;
    }
    // Raised before the router call: if the outcome arrived during that call, setting the flag
    // afterwards would overwrite the reset in finishExport and block later exports.
    m_isExporting = true;
    changed();
    // The callback holds only a weak pointer to the box, so a pending export neither keeps the
    // model alive nor reaches it after destruction.
    std::weak_ptr<ExtractionViewModelV1*> self = m_self;
    m_router->exportPlan(*plan, [self, requestID, n](ExtractionExportOutcomeV1 outcome) {
        const auto alive = self.lock();
        if (alive && *alive != nullptr) (*alive)->finishExport(requestID, n, std::move(outcome));
    });
}

void ExtractionViewModelV1::finishExport(const std::string& requestID, std::int64_t n, ExtractionExportOutcomeV1 outcome) {
    if (outcome.result) {
        switch (outcome.result->openability) {
        case DocumentOpenability::notChecked: m_message = "文件已写入，等待重新打开验证"; break;
        case DocumentOpenability::reopenValidated: m_message = "导出成功，文件已重新打开验证"; break;
        case DocumentOpenability::reopenFailed: m_message = "文件已写入，但重新打开验证失败"; break;
        }
        // Only a validated reopening counts as success. For 3 sources it reports completed 3,
        // succeeded 3, failed 0; the other two states report completed 3, succeeded 0, failed 3,
        // although a result was returned.
        if (outcome.result->openability == DocumentOpenability::reopenValidated) {
            emitEvent(requestID, RenameDiagnosticStageV1::extractionRequestTerminal, RenameDiagnosticOutcomeV1::succeeded,
                      std::nullopt, n, n, n, 0, 0, std::nullopt);
        } else {
            emitEvent(requestID, RenameDiagnosticStageV1::extractionRequestTerminal, RenameDiagnosticOutcomeV1::failed,
                      std::string("output-not-validated"), n, n, 0, std::max<std::int64_t>(n, 1), 0, std::nullopt);
        }
    } else {
        // Remains in use when the outcome carries no error or one not derived from std::exception.
        std::string code = "unclassified-failure";
        std::optional<std::int32_t> rawErrno;
        try {
            // Rethrowing is how the stored exception's type is recovered. The null test is
            // required, as rethrowing a null exception_ptr is undefined.
            if (outcome.error) std::rethrow_exception(outcome.error);
        } catch (const std::exception& error) {
            code = ExtractionOperationLog::stableErrorCode(error);
            rawErrno = ExtractionOperationLog::rawErrno(error);
        } catch (...) {
        }
        // The text is looked up from the code, not the exception, so the unclassified case gets a
        // message too.
        m_message = ExtractionOperationLog::userMessage(code);
        emitEvent(requestID, RenameDiagnosticStageV1::extractionRequestTerminal, RenameDiagnosticOutcomeV1::failed, code, n,
                  0, 0, std::max<std::int64_t>(n, 1), n, rawErrno);
    }
    // Lowered before the notification, so observers reading canExport() see that a new export is
    // possible.
    m_isExporting = false;
    changed();
}

} // namespace LQBatchRename
