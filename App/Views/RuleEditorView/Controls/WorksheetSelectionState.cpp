/*
 * Keeps the chosen worksheet index within the sheet count and carries it from one import to the
 * next through a key-value store. Construction reads the remembered index, and both picking and
 * confirming write it back. Store exceptions are swallowed, so the choice works without the store.
 */
#include "App/Views/RuleEditorView/Controls/WorksheetSelectionState.h"

#include "Packages/Support/KeyValueStoring.h"

#include <algorithm>
#include <cmath>

namespace LQBatchRename {

int worksheetSelectionDialogWidth(int overlayWidth) {
    return static_cast<int>(std::lround(std::max(0, overlayWidth) * WorksheetSelectionLayout::dialogWidthFraction));
}

int worksheetRememberedIndex(Infrastructure::KeyValueStoring& store, int sheetCount) {
    // Without sheets the upper bound below would be -1, which std::clamp does not allow.
    if (sheetCount <= 0) return 0;
    std::int64_t remembered = 0;
    try {
        if (const auto value = store.value(kLastImportedWorksheetIndexKey); value && value->isInteger())
            remembered = value->asInteger();
    } catch (const std::exception&) {
        // An unreadable store leaves the first worksheet preselected.
    }
    // Clamped as 64-bit before narrowing: a remembered 7 with 3 sheets gives 2.
    return static_cast<int>(std::clamp<std::int64_t>(remembered, 0, sheetCount - 1));
}

WorksheetSelectionState::WorksheetSelectionState(Infrastructure::KeyValueStoring& store, int sheetCount)
    : m_store(store), m_sheetCount(std::max(0, sheetCount)),
      m_selectedIndex(worksheetRememberedIndex(store, sheetCount)) {}

void WorksheetSelectionState::pick(int index) {
    if (index < 0 || index >= m_sheetCount) return;
    m_selectedIndex = index;
    remember(index);
}

int WorksheetSelectionState::confirm() {
    // Stores a preselected index that was never picked, too.
    remember(m_selectedIndex);
    return m_selectedIndex;
}

void WorksheetSelectionState::remember(int index) {
    try {
        m_store.setValue(kLastImportedWorksheetIndexKey, BatchRenameCore::JSONValue(index));
    } catch (const std::exception&) {
        // Remembering is a convenience for the next import; the choice stands without it.
    }
}

} // namespace LQBatchRename
