/*
 * Keeps one entry per table row, its layout key and height, in the order of the caller's rows, so
 * that a height is measured again only when something it depends on has changed. update() with a
 * change and updateRows() try a narrow path first and fall back to the full comparison in
 * update(rows, layout, measure) when ids, length or layout disagree. They share m_buckets, the
 * layout the held heights belong to. refreshRow() and appendRow() store heights measured by the
 * caller and leave m_buckets alone, so after refreshing the rows for a new layout the caller has
 * to call adoptLayout().
 */
#include "App/Views/Workspace/WorkspaceVirtualizedRowHeightStore.h"

#include "App/Workspace/WorkspaceFileRow.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace LQBatchRename {

namespace {

// Mixes `value` into `hash` (a 64-bit finaliser over the sum, so that the order of the parts counts).
std::uint64_t workspaceVirtualizedRowHeightStoreMix(std::uint64_t hash, std::uint64_t value) {
    // Unsigned arithmetic wraps, and each step can be undone (odd multipliers, xor with a right
    // shift), so for one `hash` two different values never mix to the same result.
    std::uint64_t x = hash * 0x9e3779b97f4a7c15ULL + value;
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

std::uint64_t workspaceVirtualizedRowHeightStoreTextHash(std::string_view text) {
    // std::hash promises equal results only within one run of the program, so these keys must not
    // be saved and compared in a later run.
    return workspaceVirtualizedRowHeightStoreMix(std::hash<std::string_view>{}(text), text.size());
}

std::uint64_t workspaceVirtualizedRowHeightStoreDateHash(const std::optional<BatchRenameCore::RuleDate>& date) {
    // A date always gives an odd number and a missing one gives 0, so the two cannot be confused:
    // a count of 0 becomes 1, a count of 5 becomes 11.
    return date ? static_cast<std::uint64_t>(date->time_since_epoch().count()) * 2 + 1 : 0;
}

} // namespace

std::uint64_t WorkspaceVirtualizedRowHeightStore::idOf(const WorkspaceFileRow& row) {
    return workspaceVirtualizedRowHeightStoreTextHash(row.id());
}

WorkspaceVirtualizedRowHeightStore::LayoutKey WorkspaceVirtualizedRowHeightStore::layoutKey(
    const WorkspaceFileRow& row, WorkspaceListKind kind) {
    // The item's own path is written into a buffer the thread keeps, so that no text is made per row.
    thread_local std::string path;
    // Clearing removes the previous row's text but in practice keeps the buffer's capacity, which
    // is what spares the allocation.
    path.clear();
    if (kind == WorkspaceListKind::create) {
        path += row.parentPath.str();
    } else {
        row.appendSourceURL(path);
    }
    const std::uint64_t id = idOf(row);
    std::uint64_t content = id;
    // Each text is hashed by itself and then mixed in, so characters moving from one text to the
    // next ("ab", "c" against "a", "bc") give different input to the mix.
    for (const std::string_view text : {std::string_view(row.originalName), std::string_view(row.previewName), std::string_view(path)})
        content = workspaceVirtualizedRowHeightStoreMix(content, workspaceVirtualizedRowHeightStoreTextHash(text));
    content = workspaceVirtualizedRowHeightStoreMix(content, workspaceVirtualizedRowHeightStoreDateHash(row.createdAt));
    content = workspaceVirtualizedRowHeightStoreMix(content, workspaceVirtualizedRowHeightStoreDateHash(row.modifiedAt));
    content = workspaceVirtualizedRowHeightStoreMix(content, row.isDirectory() ? 1 : 0);
    return {id, content};
}

WorkspaceVirtualizedRowHeightStore::Buckets WorkspaceVirtualizedRowHeightStore::bucketsOf(const Layout& layout) {
    // Rounding keeps tiny layout changes from measuring the whole list again: least heights of
    // 27.2 and 27.9 both become 28 and count as the same layout.
    return {layout.kind, WorkspaceCharacterWrap::quantisedWidth(layout.tableWidth),
            static_cast<long>(std::ceil(layout.minimumRowHeight)), layout.font};
}

bool WorkspaceVirtualizedRowHeightStore::matches(const LayoutKey& key, const WorkspaceFileRow& row,
                                                 WorkspaceListKind kind) {
    // Builds the row's whole key, hashing all its texts, so callers compare the cheaper id first
    // wherever that can settle the matter.
    return key == layoutKey(row, kind);
}

double WorkspaceVirtualizedRowHeightStore::clamped(double measured, double minimumRowHeight) {
    // With a least height of 28 a measured 20 becomes 28; with a least height of 0.5 a measured
    // 0.2 becomes 1, so a low minimum cannot produce a row less than 1 high.
    return minimumRowHeight >= 1 ? std::max(measured, minimumRowHeight) : std::max(measured, 1.0);
}

std::shared_ptr<const void> WorkspaceVirtualizedRowHeightStore::takeEntries() {
    // The vector is moved, not copied, and the shared pointer remembers its real type, so
    // releasing the last `const void` pointer still destroys the entries properly.
    return std::make_shared<const std::vector<Entry>>(std::exchange(m_entries, {}));
}

std::vector<std::size_t> WorkspaceVirtualizedRowHeightStore::update(const std::vector<WorkspaceFileRow>& rows,
                                                                    const Layout& layout, const Measure& measure) {
    const Buckets buckets = bucketsOf(layout);
    // m_buckets is empty until a layout has been stored, and an empty optional equals no layout,
    // so the first update measures every row.
    const bool sameLayout = m_buckets == buckets;
    if (rows.size() == m_entries.size()) {
        bool inLine = true;
        // Only ids are compared here; edited contents still count as lined up and are found by
        // matches() below.
        for (std::size_t i = 0; inLine && i < rows.size(); ++i) inLine = m_entries[i].key.id == idOf(rows[i]);
        if (inLine) {
            // The same rows in the same places (a new layout, edited contents): the entries are
            // brought up to date where they are.
            std::vector<std::size_t> changed;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                Entry& entry = m_entries[i];
                const bool sameContent = matches(entry.key, rows[i], layout.kind);
                if (sameContent && sameLayout) continue;
                const double height = clamped(measure(rows[i]), layout.minimumRowHeight);
                // Compared before the new height is written. A row that was measured again but
                // came out the same is left out of the answer.
                if (entry.height != height) changed.push_back(i);
                if (!sameContent) entry.key = layoutKey(rows[i], layout.kind);
                entry.height = height;
            }
            // Stored after the loop: if `measure` throws part way, the old layout stays on record
            // and the next update with the new one measures every row again.
            m_buckets = buckets;
            return changed;
        }
    }
    std::vector<Entry> old = std::move(m_entries);
    // A moved-from vector is valid but its contents are unspecified, so it is cleared before being
    // filled again.
    m_entries.clear();

    // Where each row's entry was: the same position while the ids line up (appends, edits), else
    // found by id.
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    // With old ids A, B, C and new rows A, C, D the common prefix is 1 long and `source` becomes
    // 0, 2, none: A and C keep their entries, D is measured and B is dropped.
    std::vector<std::size_t> source(rows.size(), none);
    std::size_t prefix = 0;
    while (prefix < old.size() && prefix < rows.size() && old[prefix].key.id == idOf(rows[prefix])) {
        source[prefix] = prefix;
        ++prefix;
    }
    // When either list ends with the prefix, the rest is purely appended or purely removed, and no
    // lookup table is needed.
    if (prefix < old.size() && prefix < rows.size()) {
        std::unordered_map<std::uint64_t, std::size_t> where;
        where.reserve(old.size() - prefix);
        // emplace() ignores an id already present, so of several old entries with the same id the
        // first one is used.
        for (std::size_t j = prefix; j < old.size(); ++j) where.emplace(old[j].key.id, j);
        for (std::size_t i = prefix; i < rows.size(); ++i) {
            auto found = where.find(idOf(rows[i]));
            if (found == where.end()) continue;
            source[i] = found->second;
            where.erase(found); // an id listed twice is measured afresh the second time
        }
    }

    std::vector<std::size_t> changed;
    m_entries.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const WorkspaceFileRow& row = rows[i];
        const std::size_t j = source[i];
        // `none` has to be ruled out first, as it is no valid index into `old`.
        const bool sameContent = j != none && matches(old[j].key, row, layout.kind);
        if (sameContent && sameLayout) {
            // Moving out of `old` is possible because no two rows share a source: prefix positions
            // are used once and found ids are erased from the table.
            m_entries.push_back(std::move(old[j]));
            continue;
        }
        const double height = clamped(measure(row), layout.minimumRowHeight);
        // A row that only moved and kept its height is not reported, although its index is
        // different now.
        if (j == none || old[j].height != height) changed.push_back(i);
        m_entries.push_back({sameContent ? std::move(old[j].key) : layoutKey(row, layout.kind), height});
    }
    m_buckets = buckets;
    return changed;
}

std::vector<std::size_t> WorkspaceVirtualizedRowHeightStore::updateRows(const std::vector<WorkspaceFileRow>& rows,
                                                                        std::size_t first, std::size_t count,
                                                                        const Layout& layout,
                                                                        const Measure& measure) {
    const std::size_t end = std::min(first + count, rows.size());
    // The length must agree before any id is compared, since the loop indexes m_entries by row
    // number. Falling back happens before any entry is touched.
    bool inLine = m_buckets == bucketsOf(layout) && rows.size() == m_entries.size();
    for (std::size_t i = first; inLine && i < end; ++i) inLine = m_entries[i].key.id == idOf(rows[i]);
    if (!inLine) return update(rows, layout, measure);

    std::vector<std::size_t> changed;
    for (std::size_t i = first; i < end; ++i) {
        Entry& entry = m_entries[i];
        if (matches(entry.key, rows[i], layout.kind)) continue;
        const double height = clamped(measure(rows[i]), layout.minimumRowHeight);
        if (entry.height != height) changed.push_back(i);
        entry = {layoutKey(rows[i], layout.kind), height};
    }
    return changed;
}

std::vector<std::size_t> WorkspaceVirtualizedRowHeightStore::update(const std::vector<WorkspaceFileRow>& rows,
                                                                    const WorkspaceRowsChange& change,
                                                                    const Layout& layout, const Measure& measure) {
    using Kind = WorkspaceRowsChange::Kind;
    const bool sameLayout = m_buckets == bucketsOf(layout);
    const std::size_t held = m_entries.size();
    // The rows on either side of the change must be the ones the store holds there.
    const auto rowBeforeLinesUp = [&](std::size_t first) {
        // Reads the entry and the row at `first - 1`, so the range checks in the conditions below
        // must come before the call.
        return first == 0 || m_entries[first - 1].key.id == idOf(rows[first - 1]);
    };
    switch (change.kind) {
    case Kind::inserted:
        // With 5 entries held and 3 rows inserted at 2, `rows` must have 8: entry 1 is compared
        // with row 1 and entry 2 with row 5. Only these neighbours are looked at, whatever the
        // list's length.
        if (sameLayout && change.first <= held && held + change.count == rows.size() &&
            rowBeforeLinesUp(change.first) &&
            (change.first == held || m_entries[change.first].key.id == idOf(rows[change.first + change.count]))) {
            // Measured into a separate vector first, so that the entries behind the gap are
            // shifted once and the store is unchanged if `measure` throws.
            std::vector<Entry> inserted;
            inserted.reserve(change.count);
            std::vector<std::size_t> changed;
            for (std::size_t i = change.first; i < change.first + change.count; ++i) {
                inserted.push_back({layoutKey(rows[i], layout.kind), clamped(measure(rows[i]), layout.minimumRowHeight)});
                changed.push_back(i);
            }
            m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(change.first),
                             std::make_move_iterator(inserted.begin()), std::make_move_iterator(inserted.end()));
            return changed;
        }
        break;
    case Kind::removed:
        // With 8 entries held and 3 removed at 2, `rows` must have 5, and entry 5 is compared with
        // row 2, which now stands in its place.
        if (sameLayout && change.first + change.count <= held && rows.size() + change.count == held &&
            rowBeforeLinesUp(change.first) &&
            (change.first + change.count >= held ||
             m_entries[change.first + change.count].key.id == idOf(rows[change.first]))) {
            m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(change.first),
                            m_entries.begin() + static_cast<std::ptrdiff_t>(change.first + change.count));
            // The rows behind the gap take their heights along, so there is no new height to
            // apply.
            return {};
        }
        break;
    case Kind::updated: return updateRows(rows, change.first, change.count, layout, measure);
    case Kind::reset: break;
    }
    // Reached by a reset and by an insertion or removal that did not line up; nothing has been
    // altered by then.
    return update(rows, layout, measure);
}

std::optional<bool> WorkspaceVirtualizedRowHeightStore::refreshRow(std::size_t index, const WorkspaceFileRow& row,
                                                                   WorkspaceListKind kind, double height) {
    // The index is checked before the entry is read. An answer of nothing leaves the store as it
    // was.
    if (index >= m_entries.size() || m_entries[index].key.id != idOf(row)) return std::nullopt;
    Entry& entry = m_entries[index];
    entry.key = layoutKey(row, kind);
    const bool changed = entry.height != height;
    entry.height = height;
    return changed;
}

std::optional<bool> WorkspaceVirtualizedRowHeightStore::appendRow(std::size_t index, const WorkspaceFileRow& row,
                                                                  WorkspaceListKind kind, double height) {
    // Entries have no gaps, so the only index that can be appended is the current count.
    if (index != m_entries.size()) return std::nullopt;
    m_entries.push_back({layoutKey(row, kind), height});
    return true;
}

double WorkspaceVirtualizedRowHeightStore::height(std::size_t index, double fallback) const {
    return index < m_entries.size() ? m_entries[index].height : std::max(fallback, 1.0);
}

} // namespace LQBatchRename
