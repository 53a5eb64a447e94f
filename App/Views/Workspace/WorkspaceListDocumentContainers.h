#pragma once

#include "App/Views/Workspace/WorkspaceListWindowing.h"

#include <cstddef>
#include <optional>

namespace LQBatchRename {

class MainExecutor;

// The task list's document: anchored at its top (a change of content height keeps the offset from
// the top), top-aligned rows, and below a short list an empty filler that takes no hits, so the
// document still fills its least height.
namespace WorkspaceTopAnchoredDocument {

// The filler below the rows: `minHeight` less the estimated rows' height (the whole of
// `minHeight` when there is no estimate, i.e. it is negative); never below 0.
double fillerHeight(double minHeight, double estimatedContentHeight);
// The least height of the document: `minHeight` + `topSpacing` when `minHeight` > 0, else none.
std::optional<double> minimumHeight(double minHeight, double topSpacing);
// The offset from the top a document keeps when its height changes under a viewport: the same
// offset, brought within the new scroll range (0 … height − viewport).
double anchoredOffset(double offsetFromTop, double documentHeight, double viewportHeight);

} // namespace WorkspaceTopAnchoredDocument

// A list of uniform rows (the creation rows) built only inside the window its driver computes.
// The owner attaches it on first showing and whenever the row count, row height, viewport height
// or drag state changes; the scroll code feeds the driver the live offset.
class WorkspaceCreationWindowedStack {
public:
    struct Inputs {
        std::size_t rowCount = 0;
        double rowHeight = 0;
        double viewportHeight = 0;
        bool isDragging = false;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };

    explicit WorkspaceCreationWindowedStack(MainExecutor& mainExecutor);
    ~WorkspaceCreationWindowedStack();
    WorkspaceCreationWindowedStack(const WorkspaceCreationWindowedStack&) = delete;
    WorkspaceCreationWindowedStack& operator=(const WorkspaceCreationWindowedStack&) = delete;

    // Whether going from the inputs the driver holds to `next` forces a new window: a new row
    // count, or a row height more than half a pixel off; else the end of a drag, or a viewport
    // height more than half a pixel off. Starting a drag does not.
    static bool forcesRefresh(const Inputs& held, const Inputs& next);

    // Hands the inputs (heights below 0 as 0) to the driver, refreshes it (forced as above, no
    // travel) and tells it where the document's top lies. Returns whether the refresh was forced.
    bool attach(const Inputs& next, double documentOffsetFromTop);

    // The inputs the driver holds.
    const Inputs& inputs() const { return m_held; }
    WorkspaceListWindowDriver& driver() { return m_driver; }
    const WorkspaceListWindowing::Window& window() const { return m_driver.window(); }

private:
    WorkspaceListWindowDriver m_driver;
    Inputs m_held{0, 40, 0, false};
};

} // namespace LQBatchRename
