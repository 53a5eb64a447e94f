#pragma once

#include "App/Views/Workspace/WorkspaceNameSelection.h"

#include <QObject>
#include <QPointer>

#include <string>
#include <vector>

class QAbstractItemModel;
class QAbstractItemView;
class QWidget;

namespace LQBatchRename {

class WorkspaceClipboard;

// The read-only name selection inside the task table, for the row delegate: the delegate reports a
// click on a read-only name (`nameClicked`) and asks `isSelected` while painting. The selection
// clears itself when the table scrolls, when its model resets or removes rows (the selection is
// kept by row id, so moved and added rows leave it alone), when the table loses the focus, on a
// press anywhere outside the table, and when the delegate reports any other press (`clear`).
// While a name is selected and the table has the focus, Ctrl+C copies the name's source text (the
// text handed to `nameClicked`, never the wrapped form) and Escape clears the selection; with no
// name selected, Ctrl+C on the table copies nothing (the stock table would copy the current cell's
// display text). The viewport is repainted whenever the selection changes.
class WorkspaceTableNameSelection : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceTableNameSelection(QAbstractItemView& view, WorkspaceClipboard* clipboard = nullptr);
    ~WorkspaceTableNameSelection() override;

    void setClipboard(WorkspaceClipboard* clipboard);

    // A click on the name of row `rowID` in model column `column` whose source text is `source`.
    WorkspaceNameSelection::ClickOutcome nameClicked(const std::string& rowID, int column, const std::string& source);
    // The name at (rowID, column) now reads `source` (the delegate says so when it paints or the
    // model changes it): a different text clears the selection.
    void noteText(const std::string& rowID, int column, const std::string& source);
    void clear();

    bool isSelected(const std::string& rowID, int column) const;
    const WorkspaceNameSelection& state() const { return m_state; }
    // Copies the selected name's source text; true when something was selected.
    bool copy();

Q_SIGNALS:
    void selectionChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void changed();
    // Follows the view's current model: a reset or removed rows end the selection.
    void watchModel();

    // The live view, or null once it is gone or being torn down (events still arrive then).
    QAbstractItemView* view() const;

    QPointer<QWidget> m_view;
    QPointer<QAbstractItemModel> m_model;
    std::vector<QMetaObject::Connection> m_modelConnections;
    WorkspaceClipboard* m_clipboard = nullptr;
    WorkspaceNameSelection m_state;
};

} // namespace LQBatchRename
