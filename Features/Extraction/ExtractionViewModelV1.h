#pragma once

#include "Features/Extraction/ExtractionActionRoutingV1.h"
#include "Features/Extraction/ExtractionDomainV1.h"
#include "Features/Extraction/ExtractionPlannerV1.h"
#include "Infrastructure/Scheduling/ObserverList.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticStageV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticTypesV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {

// The model of the extraction form of one source kind: chosen fields, output name and format,
// output folder grant and listed items; previews the plan with the planner and exports it
// through the routing port, reporting each step to the diagnostics facade. Lives on the main
// thread: every call, and the router's completion, must come from there. Errors never escape:
// they become `message()` texts and failed diagnostic events.
class ExtractionViewModelV1 {
public:
    // A subscription: the observer is called after every change while the token lives.
    using ChangeObserver = std::function<void()>;
    using ObservationToken = LQBatchRename::ObservationToken;

    ExtractionViewModelV1(ExtractionSourceKindV1 sourceKind, ExtractionPlannerV1 planner,
                          std::shared_ptr<ExtractionActionRoutingV1> router,
                          BatchRenameCore::RenameDiagnosticsV1 diagnostics);
    ~ExtractionViewModelV1();
    ExtractionViewModelV1(const ExtractionViewModelV1&) = delete;
    ExtractionViewModelV1& operator=(const ExtractionViewModelV1&) = delete;

    [[nodiscard]] ObservationToken observe(ChangeObserver observer);

    ExtractionSourceKindV1 sourceKind() const { return m_sourceKind; }
    bool includesExtension() const { return m_includesExtension; }
    bool includesPath() const { return m_includesPath; }
    bool includesCreationTime() const { return m_includesCreationTime; }
    bool includesModificationTime() const { return m_includesModificationTime; }
    const std::string& outputName() const { return m_outputName; }
    Infrastructure::ExtractionOutputFormat outputFormat() const { return m_outputFormat; }
    const std::string& targetGrantID() const { return m_targetGrantID; }
    const std::vector<ExtractionSourceSnapshotV1>& sources() const { return m_sources; }
    const std::vector<ExtractionRecordV1>& previewRecords() const { return m_previewRecords; }
    bool isExporting() const { return m_isExporting; }
    const std::optional<std::string>& message() const { return m_message; }

    void setIncludesExtension(bool value);
    void setIncludesPath(bool value);
    void setIncludesCreationTime(bool value);
    void setIncludesModificationTime(bool value);
    void setOutputName(std::string value);
    void setTargetGrantID(std::string value);

    // name always; extensionName for files with the toggle on; then path, creation time and
    // modification time as chosen.
    std::vector<ExtractionFieldV1> selectedFields() const;
    // Sets the items, empties the preview and clears the message.
    void replaceSources(std::vector<ExtractionSourceSnapshotV1> sources);
    // Sets the format and rewrites the output name's extension ("报告.xlsx" -> "报告.docx"; a name
    // without a usable stem becomes "名称提取.<ext>").
    void setOutputFormat(Infrastructure::ExtractionOutputFormat format);
    ExtractionPlanRequestV1 makeRequest(const std::string& requestID) const;

    // Plans the current request; the plan, or nothing when planning failed.
    std::optional<ExtractionPlanV1> preview(const std::string& requestID);
    // Previews, then exports the plan through the router; ignored while an export runs.
    void exportDocument(const std::string& requestID);

    // What the form enables: preview with items, export with items and no export running.
    bool canPreview() const { return !m_sources.empty(); }
    bool canExport() const { return !m_sources.empty() && !m_isExporting; }
    // "提取文件名称" or "提取文件夹名称".
    std::string title() const;

private:
    // Every change is told the same way: the view reads the properties again.
    struct AnyChange {};
    void changed();
    void emitEvent(const std::string& requestID, BatchRenameCore::RenameDiagnosticStageV1 stage,
                   BatchRenameCore::RenameDiagnosticOutcomeV1 outcome, std::optional<std::string> errorCode,
                   std::int64_t total, std::int64_t completed, std::int64_t succeeded, std::int64_t failed,
                   std::int64_t notStarted, std::optional<std::int32_t> rawErrno) const;
    void finishExport(const std::string& requestID, std::int64_t count, ExtractionExportOutcomeV1 outcome);

    ExtractionSourceKindV1 m_sourceKind;
    bool m_includesExtension;
    bool m_includesPath = false;
    bool m_includesCreationTime = false;
    bool m_includesModificationTime = false;
    std::string m_outputName;
    Infrastructure::ExtractionOutputFormat m_outputFormat = Infrastructure::ExtractionOutputFormat::xlsx;
    std::string m_targetGrantID;
    std::vector<ExtractionSourceSnapshotV1> m_sources;
    std::vector<ExtractionRecordV1> m_previewRecords;
    bool m_isExporting = false;
    std::optional<std::string> m_message;

    ExtractionPlannerV1 m_planner;
    std::shared_ptr<ExtractionActionRoutingV1> m_router;
    BatchRenameCore::RenameDiagnosticsV1 m_diagnostics;
    ObserverList<AnyChange> m_observers;
    // Cleared on destruction, so a late router completion finds the model gone.
    std::shared_ptr<ExtractionViewModelV1*> m_self;
};

} // namespace LQBatchRename
