/*
 * Decides, from ids and flags alone, how a new row order reaches the table, whether a reorder drop
 * is accepted, which row buttons are on and when a name can be edited. Nothing here keeps state or
 * touches a widget, so each answer depends on the arguments only. The overloads for owned strings
 * and for string views hand over to one shared template, so both give the same answer for the same
 * ids.
 */
#include "App/Views/Workspace/WorkspaceFileTablePolicy.h"

#include <algorithm>

namespace LQBatchRename::WorkspaceFileTablePolicy {

namespace {

// Checks no bounds: both ranges must lie inside their lists. A count of 0 compares equal.
template <typename ID>
bool equalRanges(const std::vector<ID>& a, std::size_t aFirst, const std::vector<ID>& b, std::size_t bFirst,
                 std::size_t count) {
    return std::equal(a.begin() + static_cast<std::ptrdiff_t>(aFirst),
                      a.begin() + static_cast<std::ptrdiff_t>(aFirst + count),
                      b.begin() + static_cast<std::ptrdiff_t>(bFirst));
}

template <typename ID>
RowListChange classifyIDs(const std::vector<ID>& shown, const std::vector<ID>& next) {
    using Kind = RowListChange::Kind;
    // The four-iterator form stops at the end of the shorter list; prefix is then the first
    // differing index or the shorter length.
    const auto [shownEnd, nextEnd] = std::mismatch(shown.begin(), shown.end(), next.begin(), next.end());
    const auto prefix = static_cast<std::size_t>(shownEnd - shown.begin());
    if (shown.size() == next.size() && prefix == shown.size()) return {Kind::same};

    if (next.size() > shown.size()) {
        const std::size_t count = next.size() - shown.size();
        // With [a, b] shown and [a, x, b] next, prefix and count are 1; b at old index 1 matches b
        // at new index 2, so one row was inserted at 1.
        if (equalRanges(shown, prefix, next, prefix + count, shown.size() - prefix)) {
            return {Kind::inserted, prefix, count};
        }
        return {Kind::reset};
    }
    if (next.size() < shown.size()) {
        const std::size_t count = shown.size() - next.size();
        if (equalRanges(shown, prefix + count, next, prefix, next.size() - prefix)) {
            return {Kind::removed, prefix, count};
        }
        return {Kind::reset};
    }

    // Same length, different order: [prefix, last] is the span that differs.
    std::size_t last = shown.size() - 1;
    while (last > prefix && shown[last] == next[last]) --last;
    // [a, b, c, d] to [b, c, a, d] gives prefix 0, last 2 and span 2: row 0 moved to 2. Swapped
    // neighbours already match the first test, so the upper row counts as the moved one. A single
    // replaced id leaves span 0, passes neither test and ends as a reset.
    const std::size_t span = last - prefix;
    // The first row of the span went to its end…
    if (next[last] == shown[prefix] && equalRanges(shown, prefix + 1, next, prefix, span)) {
        return {Kind::moved, prefix, 1, last};
    }
    // …or the last row of the span went to its start.
    if (next[prefix] == shown[last] && equalRanges(shown, prefix, next, prefix + 1, span)) {
        return {Kind::moved, last, 1, prefix};
    }
    return {Kind::reset};
}

template <typename ID>
std::optional<ReorderDrop> reorderDropAmong(const std::optional<std::string>& draggedID, bool isBusy,
                                            const std::vector<ID>& ids, int proposedRow) {
    if (!draggedID || isBusy) return std::nullopt;
    if (std::find(ids.begin(), ids.end(), *draggedID) == ids.end()) return std::nullopt;
    ReorderDrop drop{*draggedID, std::nullopt};
    if (proposedRow >= 0 && static_cast<std::size_t>(proposedRow) < ids.size()) {
        // The explicit conversion gives the result its own string even when ids holds views.
        drop.targetID = std::string(ids[static_cast<std::size_t>(proposedRow)]);
    }
    return drop;
}

} // namespace

RowListChange classify(const std::vector<std::string>& shown, const std::vector<std::string>& next) {
    return classifyIDs(shown, next);
}

RowListChange classify(const std::vector<std::string_view>& shown, const std::vector<std::string_view>& next) {
    return classifyIDs(shown, next);
}

std::optional<ReorderDrop> reorderDrop(const std::optional<std::string>& draggedID, bool isBusy,
                                       const std::vector<std::string>& ids, int proposedRow) {
    return reorderDropAmong(draggedID, isBusy, ids, proposedRow);
}

std::optional<ReorderDrop> reorderDrop(const std::optional<std::string>& draggedID, bool isBusy,
                                       const std::vector<std::string_view>& ids, int proposedRow) {
    return reorderDropAmong(draggedID, isBusy, ids, proposedRow);
}

int indicatorRow(int proposedRow, std::size_t count) {
    // Clamping in a signed type keeps a negative row below 0: with 5 rows, -1 gives 0 and 9 gives
    // 5.
    const auto upper = static_cast<long long>(count);
    return static_cast<int>(std::clamp<long long>(proposedRow, 0, upper));
}

RowButtons rowButtons(const WorkspaceRowStatus& status, WorkspaceListKind kind, bool isBusy) {
    const bool running = status.kind == WorkspaceRowStatus::Case::executing;
    const bool idle = !isBusy && !running;
    if (kind == WorkspaceListKind::create) {
        const bool created = status.kind == WorkspaceRowStatus::Case::succeeded;
        // A succeeded row cannot be executing too, so reveal needs no check of running here.
        return {created, created && !isBusy, idle};
    }
    return {true, idle, idle};
}

bool isNameEditable(WorkspaceListKind kind, const WorkspaceRowStatus& status, bool isBusy) {
    return kind == WorkspaceListKind::rename && !isBusy && status.kind != WorkspaceRowStatus::Case::executing;
}

double creationRowHeight(std::optional<double> firstRowHeight, double minimumRowHeight) {
    // A measured height of 0.4 becomes 1.
    return std::max(firstRowHeight.value_or(minimumRowHeight), 1.0);
}

} // namespace LQBatchRename::WorkspaceFileTablePolicy
