/*
 * Computes how tall a list row must be for its wrapped texts to fit. A cached request builds a key
 * from the row's texts, the list kind, the quantised width and the font, and measures only when
 * that key is new; the uncached request goes straight to the measurement. Both share one
 * remembered column layout, which is rebuilt when the kind, width or line height changes, so
 * measuring many rows of one list lays the columns out once. A small helper at the end centres a
 * text within a cell.
 */
#include "App/Views/Workspace/WorkspaceListRowHeight.h"

#include "App/Views/Workspace/WorkspaceBoundedCache.h"
#include "App/Views/Workspace/WorkspaceListColumns.h"
#include "App/Workspace/WorkspaceFileRow.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace LQBatchRename {

namespace {

using Column = WorkspaceListColumn;
using Kind = WorkspaceListKind;

bool workspaceListRowHeightIsNameColumn(Column column) {
    return column == Column::originalName || column == Column::newName || column == Column::fileName;
}
bool isPathColumn(Column column) { return column == Column::filePath || column == Column::path; }

bool hasTimeColumns(Kind kind) { return kind == Kind::attributes || kind == Kind::extract; }

// In a create list the path column shows the parent folder; the other kinds show the row's source.
std::string pathOf(const WorkspaceFileRow& row, Kind kind) {
    return kind == Kind::create ? row.parentPath.str() : row.sourceURL();
}

// Because the texts themselves are part of the key, a renamed row gets a new entry and needs no
// explicit invalidation. An input newly read by compute belongs here too, or cached heights could
// go stale. The two time labels stay empty for kinds without time columns.
struct HeightKey {
    std::string rowID;
    Kind kind = Kind::rename;
    long widthBucket = 0;
    WorkspaceFontKey font;
    std::string originalName;
    std::string previewName;
    std::string path;
    std::string createdAt;
    std::string modifiedAt;
    friend bool operator==(const HeightKey&, const HeightKey&) = default;
};

// Mixes in the same fields that equality compares. Leaving one out would only add collisions, but
// hashing something equality ignores would make equal keys miss each other.
struct HeightKeyHash {
    std::size_t operator()(const HeightKey& key) const {
        const std::hash<std::string> text;
        std::size_t seed = text(key.rowID);
        workspaceHashCombine(seed, static_cast<std::size_t>(key.kind));
        workspaceHashCombine(seed, std::hash<long>{}(key.widthBucket));
        workspaceHashCombine(seed, text(key.font.family));
        workspaceHashCombine(seed, std::hash<int>{}(key.font.pixelSize));
        workspaceHashCombine(seed, std::hash<std::uint64_t>{}(key.font.generation));
        workspaceHashCombine(seed, text(key.originalName));
        workspaceHashCombine(seed, text(key.previewName));
        workspaceHashCombine(seed, text(key.path));
        workspaceHashCombine(seed, text(key.createdAt));
        workspaceHashCombine(seed, text(key.modifiedAt));
        return seed;
    }
};

} // namespace

struct WorkspaceListRowHeight::Impl {
    explicit Impl(WorkspaceCharacterWrap& wrap) : wrap(wrap) {}
    // Held by reference, so the wrapper must outlive this object.
    WorkspaceCharacterWrap& wrap;
    WorkspaceBoundedCache<HeightKey, double, HeightKeyHash> heights{countLimit, std::numeric_limits<std::size_t>::max()};
    // What the last kind, width and line height measured share: each column with the width its
    // text wraps at, and the least row height.
    struct TextSlot {
        Column column = Column::sort;
        double textWidth = 0;
    };
    // Empty until the first measurement, which forces the layout below to be filled.
    std::optional<Kind> measuredKind;
    long measuredWidth = 0;
    double measuredLineHeight = 0;
    std::vector<TextSlot> measured;
    double measuredMinimum = 0;
};

// The width is clamped to the range of int before the cast, so a negative width is laid out as 0
// and a huge one cannot wrap round.
std::vector<WorkspaceListRowHeight::Slot> WorkspaceListRowHeight::columnSlots(WorkspaceListKind kind, double tableWidth) {
    // The header and the cells lay the columns out at whole-pixel table widths; measure the same.
    const auto width = static_cast<int>(std::clamp(WorkspaceCharacterWrap::quantisedWidth(tableWidth), 0L,
                                                   static_cast<long>(std::numeric_limits<int>::max())));
    std::vector<Slot> result;
    for (const WorkspaceListColumnSlot& slot : WorkspaceListColumns::layout(kind, width)) {
        result.push_back({slot.column, static_cast<double>(slot.width), static_cast<double>(slot.rowLeadingPadding)});
    }
    return result;
}

// Has to pick the same text per column as the switch in compute, which works with pointers to
// avoid copying names. Time labels are returned here as they are, before compute breaks them at
// spaces.
std::string WorkspaceListRowHeight::measuredText(const WorkspaceFileRow& row, WorkspaceListKind kind,
                                                 WorkspaceListColumn column) {
    switch (column) {
    case Column::originalName:
    case Column::fileName: return row.originalName;
    case Column::newName: return row.previewName;
    case Column::filePath:
    case Column::path: return pathOf(row, kind);
    case Column::createdAt: return row.createdAtLabel();
    case Column::modifiedAt: return row.modifiedAtLabel();
    default: return {};
    }
}

WorkspaceListRowHeight::WorkspaceListRowHeight(WorkspaceCharacterWrap& wrap)
    : m_impl(std::make_unique<Impl>(wrap)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
WorkspaceListRowHeight::~WorkspaceListRowHeight() = default;

double WorkspaceListRowHeight::height(const WorkspaceFileRow& row, WorkspaceListKind kind, double tableWidth,
                                      const WorkspaceMeasuringFont& font) {
    // Widths that quantise alike share one cache entry, which is why compute is given this value
    // and not the raw width.
    const long widthBucket = WorkspaceCharacterWrap::quantisedWidth(tableWidth);
    HeightKey key{row.id(), kind, widthBucket, font.key, row.originalName, row.previewName, pathOf(row, kind), {}, {}};
    if (hasTimeColumns(kind)) {
        key.createdAt = row.createdAtLabel();
        key.modifiedAt = row.modifiedAtLabel();
    }
    if (const double* cached = m_impl->heights.find(key)) return *cached;
    // The labels come from the key itself, so what is measured is exactly what the entry is stored
    // under.
    const double height = compute(row, kind, widthBucket, font, &key.createdAt, &key.modifiedAt);
    m_impl->heights.insert(key, height);
    return height;
}

// Neither reads nor fills the row cache, but still uses, and may replace, the remembered column
// layout.
double WorkspaceListRowHeight::measuredHeight(const WorkspaceFileRow& row, WorkspaceListKind kind, double tableWidth,
                                              const WorkspaceMeasuringFont& font) {
    std::string createdAt;
    std::string modifiedAt;
    if (hasTimeColumns(kind)) {
        createdAt = row.createdAtLabel();
        modifiedAt = row.modifiedAtLabel();
    }
    return compute(row, kind, WorkspaceCharacterWrap::quantisedWidth(tableWidth), font, &createdAt, &modifiedAt);
}

double WorkspaceListRowHeight::compute(const WorkspaceFileRow& row, WorkspaceListKind kind, long widthBucket,
                                       const WorkspaceMeasuringFont& font, const std::string* createdAt,
                                       const std::string* modifiedAt) {
    // Everything works at the quantised width, the one the caches are keyed by.
    const double lineHeight = std::ceil(font.lineHeight);
    // The line height is compared as a negated equality, so a value that is not a number rebuilds
    // the layout each time.
    if (!m_impl->measuredKind || *m_impl->measuredKind != kind || m_impl->measuredWidth != widthBucket ||
        !(m_impl->measuredLineHeight == lineHeight)) {
        m_impl->measured.clear();
        for (const Slot& slot : columnSlots(kind, static_cast<double>(widthBucket))) {
            const WorkspaceListTextInsets insets = WorkspaceListColumns::rowTextInsets(slot.column, kind);
            // A column narrower than its insets still gets one pixel to wrap at: a width of 20
            // with insets of 12 and 12 would otherwise give -4.
            m_impl->measured.push_back({slot.column, std::max(slot.width - insets.leading - insets.trailing, 1.0)});
        }
        m_impl->measuredMinimum = WorkspaceTaskListLayout::minimumRowHeight(kind, lineHeight);
        m_impl->measuredKind = kind;
        m_impl->measuredWidth = widthBucket;
        m_impl->measuredLineHeight = lineHeight;
    }
    // Starting from the minimum means short texts can never shrink the row below it.
    double height = m_impl->measuredMinimum;
    // Declared outside the loop so that the text pointer stays valid after the switch.
    std::string path;
    const int lineLimit = WorkspaceTaskListLayout::maximumBodyTextLines;
    for (const Impl::TextSlot& slot : m_impl->measured) {
        const std::string* text = nullptr;
        switch (slot.column) {
        case Column::originalName:
        case Column::fileName: text = &row.originalName; break;
        case Column::newName: text = &row.previewName; break;
        case Column::filePath:
        case Column::path:
            path = pathOf(row, kind);
            text = &path;
            break;
        case Column::createdAt: text = createdAt; break;
        case Column::modifiedAt: text = modifiedAt; break;
        default: break;
        }
        // Columns that show no text have no say in the height.
        if (!text) continue;
        const double textWidth = slot.textWidth;
        std::string timeText;
        if (slot.column == Column::createdAt || slot.column == Column::modifiedAt) {
            // Time labels get their breaks at spaces before the lines are counted, so the count
            // matches the broken text. The result is stored separately because the source label is
            // shared with the caller.
            timeText = m_impl->wrap.brokenAtSpacesWhenLong(*text, textWidth, font);
            text = &timeText;
        }
        const int lines = m_impl->wrap.lineCount(*text, textWidth, font, lineLimit);
        // An empty text still takes one line, and text past the limit adds no height.
        const double textHeight = lineHeight * std::min(std::max(lines, 1), lineLimit);
        double wanted = textHeight;
        if (workspaceListRowHeightIsNameColumn(slot.column)) {
            // Name columns need 23 pixels beyond their text except in a create list. Three lines
            // of 18 make 54, so a name asks for 77 and a path of the same length for 70; the
            // larger one sets the row.
            wanted = kind == Kind::create ? textHeight : textHeight + 23;
        } else if (isPathColumn(slot.column)) {
            wanted = textHeight + 16;
        }
        height = std::max(height, wanted);
    }
    return std::ceil(height);
}

std::size_t WorkspaceListRowHeight::cachedRowCount() const { return m_impl->heights.size(); }

WorkspaceRect workspaceVerticallyCentredTextRect(const WorkspaceRect& bounds, double textHeight) {
    // The negated comparisons also send a height that is not a number back to the full bounds.
    if (!(textHeight > 0) || !std::isfinite(textHeight) || !(textHeight < bounds.height)) return bounds;
    // For bounds at y = 10 and 40 high, a text of 17 leaves 23 spare; half is 11.5, rounded down
    // to 11, so the text starts at 21.
    return {bounds.x, bounds.y + std::floor((bounds.height - textHeight) / 2), bounds.width, textHeight};
}

} // namespace LQBatchRename
