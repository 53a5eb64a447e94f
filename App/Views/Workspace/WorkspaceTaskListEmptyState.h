#pragma once

#include "App/Views/Workspace/WorkspaceTaskListFaceRules.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"

#include <QAbstractButton>
#include <QWidget>

class QLabel;

namespace LQBatchRename {

class WorkspaceImportPart;
class WorkspaceItemChooser;
class WorkspaceWorkbenchState;

// The large card ("file-collection-empty") of an empty list: the feature's picture and title on a
// rounded fill that follows busy, drop-targeted and hover; pressing it opens the add panel.
class WorkspaceEmptyCard : public QAbstractButton {
    Q_OBJECT
public:
    explicit WorkspaceEmptyCard(QWidget* parent = nullptr);

    void setLook(WorkspaceFeature feature, bool isBusy, bool isDropTargeted);
    bool isHovered() const { return m_hovered; }
    WorkspaceFeature feature() const { return m_feature; }
    bool isDropTargeted() const { return m_dropTargeted; }
    QColor backgroundColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    WorkspaceFeature m_feature = WorkspaceFeature::fileRename;
    bool m_busy = false;
    bool m_dropTargeted = false;
    bool m_hovered = false;
};

// What an empty list shows where the list would be: the creation features' still illustration
// ("create-folders-empty-state") or the card. Hidden while the list has rows. It hears the
// workbench's feature, rows, drop target and busy state; what the card's panel chooses goes to the
// import part.
class WorkspaceTaskListEmptyState : public QWidget {
    Q_OBJECT
public:
    WorkspaceTaskListEmptyState(WorkspaceWorkbenchState& workbench, WorkspaceImportPart& imports,
                                WorkspaceItemChooser& chooser, QWidget* parent = nullptr);
    ~WorkspaceTaskListEmptyState() override;

    WorkspaceEmptyCard* card() const { return m_card; }
    QWidget* creationState() const { return m_creation; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeChildren();

    WorkspaceWorkbenchState& m_workbench;
    WorkspaceImportPart& m_imports;
    WorkspaceItemChooser& m_chooser;
    WorkspaceEmptyCard* m_card = nullptr;
    QWidget* m_creation = nullptr;
    WorkspaceObservationToken m_observation;
};

} // namespace LQBatchRename
