#pragma once

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceWorkbenchState.h"
#include "App/Workspace/WorkspaceDrafts.h"
#include "App/Workspace/WorkspaceImportFeedback.h"
#include "App/Workspace/WorkspaceRuleDraft.h"

#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {

class WorkspaceCreationPart;
class WorkspaceExtractionPart;
class WorkspacePreviewPart;

// The workbench as the rule editor edits it: beside the workbench's state, the drafts of the
// rename, attribute and extraction rules, the imported name table of the rename rules, the reset
// of the open feature's settings, and the three parts whose settings and notices the editor shows
// (creation, extraction, the rows' preview names). A draft is written whole; the change is
// announced to the workbench's observers as `ruleDraft`, `attributeDraft` or `extractionDraft`.
class WorkspaceRuleEditing : public WorkspaceWorkbenchState {
public:
    virtual void setRuleDraft(WorkspaceRuleDraft value) = 0;
    virtual const WorkspaceAttributeDraft& attributeDraft() const = 0;
    virtual void setAttributeDraft(WorkspaceAttributeDraft value) = 0;
    virtual const WorkspaceExtractionDraft& extractionDraft() const = 0;
    virtual void setExtractionDraft(WorkspaceExtractionDraft value) = 0;

    // The rename rules' imported name table and what its last import came to.
    virtual const std::optional<WorkspaceImportFeedback>& ruleImportPresentation() const = 0;
    virtual void clearImportedRuleNames() = 0;
    virtual void applyImportedRuleNames(const std::string& fileName, const std::string& filePath,
                                        const std::string& sheetName, const std::vector<WorkspaceImportedRuleName>& names,
                                        bool exceededRowLimit) = 0;
    virtual void reportRuleImportEmpty(const std::string& message, const std::string& fileName,
                                       const std::string& filePath) = 0;
    virtual void reportRuleImportFailure(const std::string& message) = 0;

    // The open feature's settings back to their defaults; its list stays.
    virtual void resetWorkbench() = 0;
    virtual bool hasAuthorizedCreationOutputDirectory() const = 0;

    virtual WorkspaceCreationPart& creation() = 0;
    virtual WorkspaceExtractionPart& extraction() = 0;
    virtual WorkspacePreviewPart& preview() = 0;
};

} // namespace LQBatchRename
