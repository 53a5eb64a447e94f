#pragma once

#include <string_view>

namespace LQBatchRename {

namespace Infrastructure {
class KeyValueStoring;
}

// ---- The worksheet chooser's choice and its remembered index (no Qt) ----

// The key of the worksheet index last picked or confirmed.
inline constexpr std::string_view kLastImportedWorksheetIndexKey = "LQBatchRename.lastImportedWorksheetIndex";

// Layout of the chooser, in device-independent pixels.
namespace WorksheetSelectionLayout {
inline constexpr double dialogWidthFraction = 0.26;
inline constexpr int dialogHeight = 302;
inline constexpr int dialogCornerRadius = 10;
inline constexpr int listHeight = 90;
inline constexpr int listCornerRadius = 8;
inline constexpr int rowHeight = 30;
inline constexpr int buttonWidth = 56;
inline constexpr int buttonHeight = 32;
inline constexpr int radioSide = 14;
} // namespace WorksheetSelectionLayout

// The dialog's width over an area `overlayWidth` wide: 26 % of it, rounded.
int worksheetSelectionDialogWidth(int overlayWidth);

// The remembered worksheet index (0 when none is stored, the store cannot be read or holds no
// integer), limited to 0 … sheetCount − 1.
int worksheetRememberedIndex(Infrastructure::KeyValueStoring& store, int sheetCount);

// The marked row of one question. It starts at the remembered index; a picked row is remembered at
// once (so "取消" after a pick still remembers it) and so is the confirmed one. A store that cannot be
// written is ignored: the choice itself never fails.
class WorksheetSelectionState {
public:
    WorksheetSelectionState(Infrastructure::KeyValueStoring& store, int sheetCount);

    int selectedIndex() const { return m_selectedIndex; }
    int sheetCount() const { return m_sheetCount; }
    // Marks and remembers `index`; an index outside the list changes nothing.
    void pick(int index);
    // Remembers the marked index and answers it.
    int confirm();

private:
    void remember(int index);

    Infrastructure::KeyValueStoring& m_store;
    int m_sheetCount;
    int m_selectedIndex;
};

} // namespace LQBatchRename
