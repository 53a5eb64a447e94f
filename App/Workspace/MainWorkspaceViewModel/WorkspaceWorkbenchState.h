#pragma once

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceFileRow.h"
#include "App/Workspace/WorkspaceRuleDraft.h"

#include <cstdint>
#include <vector>

namespace LQBatchRename {

// The workbench's own state as a view that shows one of its parts reads it beside the part: the
// open feature (and how many switches there were), whether the home screen covers it, the rows, the rename rules, whether a drag
// hovers over the list and whether the workbench is busy, with a registration that hears only the
// properties it names. The view model is one; a stand-in workbench in a test is another.
class WorkspaceWorkbenchState {
public:
    virtual ~WorkspaceWorkbenchState() = default;

    virtual WorkspaceFeature selectedFeature() const = 0;
    virtual bool isHomeVisible() const = 0;
    // Raised by one after every completed feature switch.
    virtual std::int64_t featureSessionRevision() const = 0;
    virtual const std::vector<WorkspaceFileRow>& rows() const = 0;
    virtual const WorkspaceRuleDraft& ruleDraft() const = 0;
    virtual bool isDropTargeted() const = 0;
    virtual bool isBusy() const = 0;
    [[nodiscard]] virtual WorkspaceObservationToken observe(WorkspacePropertySet properties,
                                                            WorkspaceObserver observer) = 0;
};

} // namespace LQBatchRename
