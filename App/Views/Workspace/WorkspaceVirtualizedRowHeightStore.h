#pragma once

#include "App/Views/Workspace/WorkspaceCharacterWrap.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "App/Workspace/WorkspaceFeature.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {

class WorkspaceFileRow;

// The heights of every row of the task list's table, kept per row id: a row keeps its height
// while its layout key (the texts and facts its height depends on) stays the same, wherever it
// moves, so appending, removing or moving rows measures only rows the store has not seen. A new
// layout (kind, quantised table width, rounded-up least height or font) measures every row again.
//
// Each update answers the indexes (in the new list, ascending) whose height the view has to apply:
// rows new to the store and rows whose height differs from the height the store held for them.
//
// A row's layout key is two 64-bit hashes, not copies of its texts: a long list's keys are then one
// block of 24 bytes a row, with no allocation of their own scattered among the rows' (100,000 rows
// held some 36 MB of copies). Two different rows or contents that hash alike are as likely as any
// two random 64-bit values being equal; the price of one would be a row kept at a stale height.
class WorkspaceVirtualizedRowHeightStore {
public:
    struct LayoutKey {
        std::uint64_t id = 0;      // of the row's identifier
        std::uint64_t content = 0; // of the identifier, both names, the path (the parent folder for
                                   // creation lists, else the item's own path), both dates and the kind
        friend bool operator==(const LayoutKey&, const LayoutKey&) = default;
    };

    struct Layout {
        WorkspaceListKind kind = WorkspaceListKind::rename;
        double tableWidth = 0;
        double minimumRowHeight = 0;
        WorkspaceFontKey font;
    };

    using Measure = std::function<double(const WorkspaceFileRow& row)>;

    static LayoutKey layoutKey(const WorkspaceFileRow& row, WorkspaceListKind kind);

    // Brings the store in line with `rows` (any change: new list, rows added, removed, moved or
    // edited). Measured heights are clamped to the least height (to 1 when it is below 1).
    std::vector<std::size_t> update(const std::vector<WorkspaceFileRow>& rows, const Layout& layout,
                                    const Measure& measure);
    // The same when only the contents of rows [first, first + count) may have changed (the list's
    // order and length are what the store holds); checks only those rows. Falls back to update()
    // when the list or the layout is not what the store holds.
    std::vector<std::size_t> updateRows(const std::vector<WorkspaceFileRow>& rows, std::size_t first,
                                        std::size_t count, const Layout& layout, const Measure& measure);

    // The same for a change the view model published: inserted rows are measured, removed rows
    // dropped and updated rows checked, without looking at the other rows. Falls back to update()
    // when the change does not fit what the store holds.
    std::vector<std::size_t> update(const std::vector<WorkspaceFileRow>& rows, const WorkspaceRowsChange& change,
                                    const Layout& layout, const Measure& measure);

    // Row `index` takes `row`'s layout key and `height` (already clamped) in place, when the store
    // holds that row there; answers whether its height changed, or nothing when the store does not
    // hold the row at `index` (the caller brings the store in line with update() then).
    std::optional<bool> refreshRow(std::size_t index, const WorkspaceFileRow& row, WorkspaceListKind kind,
                                   double height);
    // Row `index` joins the end of the store with `row`'s layout key and `height` (already
    // clamped), when the store holds exactly the `index` rows before it; answers true (the height
    // is news to the view), or nothing when the store holds another count of rows.
    std::optional<bool> appendRow(std::size_t index, const WorkspaceFileRow& row, WorkspaceListKind kind,
                                  double height);
    // Every row was refreshed in place at `layout`: the store holds that layout from now on.
    void adoptLayout(const Layout& layout) { m_buckets = bucketsOf(layout); }

    // Empties the store (its layout stays) and answers what it held, to be freed by the caller
    // where it likes: a long list's keys take longer than a frame to free.
    std::shared_ptr<const void> takeEntries();

    // The height of row `index`; max(fallback, 1) for an index the store does not hold.
    double height(std::size_t index, double fallback) const;
    std::size_t count() const { return m_entries.size(); }
    // Makes room for `rows` entries at once, so that appending them one by one never moves the
    // ones held (a long list's move takes longer than a frame).
    void reserve(std::size_t rows) { m_entries.reserve(rows); }

private:
    struct Entry {
        LayoutKey key;
        double height = 0;
    };
    struct Buckets {
        WorkspaceListKind kind;
        long width;
        long minimumHeight;
        WorkspaceFontKey font;
        friend bool operator==(const Buckets&, const Buckets&) = default;
    };
    static Buckets bucketsOf(const Layout& layout);
    static bool matches(const LayoutKey& key, const WorkspaceFileRow& row, WorkspaceListKind kind);
    static std::uint64_t idOf(const WorkspaceFileRow& row);
    static double clamped(double measured, double minimumRowHeight);

    std::vector<Entry> m_entries;
    std::optional<Buckets> m_buckets;
};

} // namespace LQBatchRename
