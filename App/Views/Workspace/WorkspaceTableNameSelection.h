#pragma once

#include "App/Views/Workspace/WorkspaceNameSelection.h"

#include <QObject>
#include <QPointer>

#include <string>

class QAbstractItemView;

namespace LQBatchRename {

class WorkspaceClipboard;

// The read-only name selection inside the task table, for the row delegate: the delegate reports a
// click on a read-only name (`nameClicked`) and asks `isSelected` while painting. The selection
// clears itself when the table scrolls, when its model resets or loses, moves or inserts rows, on
// a press anywhere outside the table, and when the delegate reports any other press (`clear`).
// While a name is selected and the table has the focus, Ctrl+C copies the name's source text (the
// text handed to `nameClicked`, never the wrapped form) and Escape clears the selection. The
// viewport is repainted whenever the selection changes.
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

    QPointer<QAbstractItemView> m_view;
    WorkspaceClipboard* m_clipboard = nullptr;
    WorkspaceNameSelection m_state;
};

} // namespace LQBatchRename
