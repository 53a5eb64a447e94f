// Stands in for the worksheet chooser until the control kit's own lands: it shows nothing.
#include "App/Views/RuleEditorView/Controls/WorksheetSelectionPanel.h"

namespace LQBatchRename {

WorksheetSelectionPanelView* WorksheetSelectionPanelView::present(QWidget*, std::vector<std::string>,
                                                                  Infrastructure::KeyValueStoring&,
                                                                  std::function<void()>, std::function<void(int)>) {
    return nullptr;
}

} // namespace LQBatchRename
