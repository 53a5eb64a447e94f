#pragma once

// The workbench's rule editor as the application shows it: the panel with its four pages filled
// (rename tabs, attribute times, extraction, creation), each section wired to its ports. The
// editor owns everything the sections reach that it builds itself (the two workbook imports, the
// file and folder choosers, the workbook reader and the worksheet chooser) for its whole life.

#include "DesignSystem/Core/DesignTheme.h"

#include <memory>

class QWidget;

namespace BatchRenameCore {
class WorkerThreadStarting;
}

namespace LQBatchRename {

class Clock;
class MainExecutor;
class WorkspaceRuleEditing;
class RuleEditorFileChoosing;
class RuleEditorFolderChoosing;
class RuleEditorView;
class WorkbookReadingOnWorker;
class WorksheetChoosing;
class WorkspaceFileManagerRevealing;
namespace Infrastructure {
class KeyValueStoring;
}

// The ports the assembled editor runs on. Every port left empty is filled with the desktop's own:
// Qt file and folder panels, a workbook reader on a worker thread posting to `mainExecutor`, the
// worksheet chooser overlay remembering its choice in `userDefaults`, and a file manager that shows
// nothing. Tests hand their own panels, reader and chooser.
struct RuleEditorEnvironment {
    std::shared_ptr<MainExecutor> mainExecutor;
    std::shared_ptr<const Clock> clock;
    // The workbook reads; plain threads when empty.
    std::shared_ptr<BatchRenameCore::WorkerThreadStarting> workerThreads;
    // Where the worksheet chooser keeps the last chosen worksheet.
    std::shared_ptr<Infrastructure::KeyValueStoring> userDefaults;
    // Shows an imported workbook, a template or an output folder.
    std::shared_ptr<WorkspaceFileManagerRevealing> fileManager;

    std::shared_ptr<RuleEditorFileChoosing> files;
    std::shared_ptr<RuleEditorFolderChoosing> folders;
    std::shared_ptr<WorkbookReadingOnWorker> workbookReader;
    std::shared_ptr<WorksheetChoosing> worksheets;
};

// Builds the editor under `parent` over `viewModel` in `theme` and registers its four sections.
// The editor paints with its own fixed palette and takes `theme` once, when built; a later theme
// change only repaints it.
RuleEditorView* makeWorkbenchRuleEditor(WorkspaceRuleEditing& viewModel, const DesignTheme& theme,
                                        RuleEditorEnvironment environment, QWidget* parent = nullptr);

} // namespace LQBatchRename
