#pragma once

#include "App/Views/Workspace/WorkspaceTaskListFaceRules.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "App/Workspace/WorkspaceFeature.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace LQBatchRename {

class WorkspaceCreationPart;
class WorkspaceImportPart;
class WorkspaceListPart;
class WorkspaceUndoPart;
class WorkspaceWorkbenchCommands;
class WorkspaceWorkbenchState;
class WorkspaceConfirmationDialog;
class WorkspaceInlineActionButton;
class WorkspaceItemChooser;
class WorkspacePrimaryButton;

// A count drawn with tabular digits: every digit takes the width of the widest one, so a changing
// count does not jitter.
class WorkspaceTabularCountLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    int digitCellWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The task list's toolbar ("file-collection-toolbar"), 72 high: the feature's add buttons (toolbar
// text buttons with their pictures), "清空列表" behind its confirmation, and the compact start
// button. Hears the workbench's feature, rows and busy state only; every button is disabled while
// it is busy. What the panels choose goes to the import part, the confirmed clear to the list part. The buttons take the
// theme of designRuntimeTheme(this) and follow its changes.
class WorkspaceCollectionToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 72;

    WorkspaceCollectionToolbar(WorkspaceWorkbenchState& workbench, WorkspaceWorkbenchCommands& commands,
                               WorkspaceImportPart& imports, WorkspaceListPart& list, WorkspaceItemChooser& chooser,
                               QWidget* parent = nullptr);
    ~WorkspaceCollectionToolbar() override;

    bool isClearConfirmationPresented() const { return m_clearConfirmationPresented; }
    WorkspaceConfirmationDialog* clearConfirmation() const;
    WorkspacePrimaryButton* startButton() const { return m_start; }

    // Opens the add panel, then hands what was chosen to the import part.
    void chooseURLs(bool files, bool directories);
    // Opens the folder panel of "从文件夹中导入文件".
    void importFilesFromFolders();

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyTheme();
    void rebuildGroup(const std::vector<WorkspaceToolbarItem>& items);
    void presentClearConfirmation();
    void choose(const WorkspaceItemChoice& choice);

    WorkspaceWorkbenchState& m_workbench;
    WorkspaceWorkbenchCommands& m_commands;
    WorkspaceImportPart& m_imports;
    WorkspaceListPart& m_list;
    WorkspaceItemChooser& m_chooser;
    QWidget* m_group = nullptr;
    QHBoxLayout* m_groupLayout = nullptr;
    WorkspacePrimaryButton* m_start = nullptr;
    std::vector<WorkspaceToolbarItem> m_items;
    bool m_clearConfirmationPresented = false;
    QPointer<WorkspaceConfirmationDialog> m_clearConfirmation;
    WorkspaceObservationToken m_observation;
};

// The meta bar ("file-collection-meta") under the toolbar while the list has rows: the kind word,
// the count and, for the rename and attribute features, the undo action (an inline action button
// with the picture "WorkspaceUndo") behind its confirmation. The undo button takes the theme of
// designRuntimeTheme(this) and follows its changes. It shows the undo part's command and the
// creation part's kind, and hears those parts' changes and the workbench's feature, rows and busy
// state: nothing else wakes it.
class WorkspaceCollectionMetaBar : public QWidget {
    Q_OBJECT
public:
    WorkspaceCollectionMetaBar(WorkspaceWorkbenchState& workbench, WorkspaceUndoPart& undo,
                               WorkspaceCreationPart& creation, QWidget* parent = nullptr);
    ~WorkspaceCollectionMetaBar() override;

    bool isUndoConfirmationPresented() const { return m_undoConfirmationPresented; }
    WorkspaceConfirmationDialog* undoConfirmation() const;
    QLabel* kindLabel() const { return m_kind; }
    WorkspaceTabularCountLabel* countLabel() const { return m_count; }
    WorkspaceInlineActionButton* undoButton() const { return m_undo; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void presentUndoConfirmation();

    WorkspaceWorkbenchState& m_workbench;
    WorkspaceUndoPart& m_undoPart;
    WorkspaceCreationPart& m_creation;
    QLabel* m_kind = nullptr;
    WorkspaceTabularCountLabel* m_count = nullptr;
    WorkspaceInlineActionButton* m_undo = nullptr;
    bool m_undoConfirmationPresented = false;
    QPointer<WorkspaceConfirmationDialog> m_undoConfirmation;
    WorkspaceObservationToken m_workbenchObservation;
    WorkspaceObservationToken m_undoObservation;
    WorkspaceObservationToken m_creationObservation;
};

} // namespace LQBatchRename
