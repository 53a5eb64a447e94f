/*
 * Tests how high a list row must be for its wrapped texts, and the store that remembers those
 * heights for a whole table. The measurer splits the table width into column slots, wraps each
 * text with a synthetic font and takes the tallest column, caching by quantised width and font.
 * The store is given rows, a layout and a measure function; it matches rows by id and contents,
 * measures those it must, and answers the indexes whose height needs an update. A counting measure
 * shows how much work each update caused, so it is reset between steps.
 */
#include "App/Views/Workspace/WorkspaceListRowHeight.h"
#include "App/Views/Workspace/WorkspaceVirtualizedRowHeightStore.h"
#include "App/Workspace/WorkspaceFileRow.h"

#include <gtest/gtest.h>

#include <functional>

#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace LQBatchRename {
namespace {

using Column = WorkspaceListColumn;
using WorkspaceListRowHeightKind = WorkspaceListKind;
using Slot = WorkspaceListRowHeight::Slot;

// ASCII 10 px a character, anything else 12 px; lines 19.2 px, so a text line takes 20 px.
WorkspaceMeasuringFont workspaceListRowHeightTestFont(double scale = 1, std::uint64_t generation = 0) {
    WorkspaceMeasuringFont font;
    // The key carries the generation but not the scale, so a caller changing the scale has to pass
    // a new generation for cached heights to be measured again.
    font.key = {"Test Sans", 14, generation};
    font.lineHeight = 19.2;
    // The size is in bytes: one byte is ASCII, while a character such as a dash takes several
    // bytes in UTF-8 and gets 12 px.
    font.characterWidth = [scale](std::string_view character) { return (character.size() == 1 ? 10 : 12) * scale; };
    return font;
}

// A row named `original` in `folder` (its path is the two joined), showing `preview` as its new name.
WorkspaceFileRow makeRow(const std::string& id, const std::string& original, const std::string& preview,
                         const std::string& folder = "/x", bool dated = false) {
    // The slash is added just when missing, so folder "/" gives "/a" and not "//a".
    WorkspaceFileImportMetadata metadata{(folder.ends_with('/') ? folder : folder + "/") + original};
    if (dated) {
        // A fixed moment, the same for both dates, so the two time columns hold equally long
        // texts.
        metadata.createdAt = BatchRenameCore::RuleDate(std::chrono::milliseconds(1'700'000'000'000));
        metadata.modifiedAt = metadata.createdAt;
    }
    WorkspaceFileRow row(id, metadata);
    row.previewName = preview;
    return row;
}

struct SlotsCase {
    const char* name;
    WorkspaceListRowHeightKind kind;
    double tableWidth;
    // Each slot is a column, its width, and the part of that width its text cannot use: a path
    // slot of 200 with 14 wraps at 186 px.
    std::vector<Slot> expected;
};

class RowHeightSlots : public ::testing::TestWithParam<SlotsCase> {};

TEST_P(RowHeightSlots, ShareTheRestAmongTheFlexibleColumns) {
    EXPECT_EQ(WorkspaceListRowHeight::columnSlots(GetParam().kind, GetParam().tableWidth), GetParam().expected);
}

// The fixed columns and 40 px more come off the table, and the flexible ones share what is left.
// Rename at 882: 882 - 48 - 112 - 82 - 40 = 600, or 200 for each of three. Attributes at 898 also
// gives up two time columns of 158, which leaves 300 for the name. At 100 px the rest would be
// negative, so flexible columns get 0.
INSTANTIATE_TEST_SUITE_P(
    Table, RowHeightSlots,
    ::testing::Values(
        SlotsCase{"Rename", WorkspaceListRowHeightKind::rename, 882,
                  {{Column::sort, 48, 0}, {Column::originalName, 200, 0}, {Column::newName, 200, 0},
                   {Column::filePath, 200, 14}, {Column::status, 112, 14}, {Column::operate, 82, 14}}},
        SlotsCase{"Attributes", WorkspaceListRowHeightKind::attributes, 898,
                  {{Column::sort, 48, 0}, {Column::fileName, 300, 0}, {Column::createdAt, 158, 14},
                   {Column::modifiedAt, 158, 14}, {Column::status, 112, 14}, {Column::operate, 82, 14}}},
        SlotsCase{"ExtractTimesAreFlexible", WorkspaceListRowHeightKind::extract, 682,
                  {{Column::sort, 48, 0}, {Column::fileName, 100, 0}, {Column::filePath, 100, 14},
                   {Column::createdAt, 100, 14}, {Column::modifiedAt, 100, 14}, {Column::status, 112, 14},
                   {Column::operate, 82, 14}}},
        SlotsCase{"Create", WorkspaceListRowHeightKind::create, 482,
                  {{Column::sort, 48, 0}, {Column::fileName, 100, 0}, {Column::path, 100, 14},
                   {Column::status, 112, 14}, {Column::operate, 82, 14}}},
        SlotsCase{"NarrowTableLeavesNothingFlexible", WorkspaceListRowHeightKind::rename, 100,
                  {{Column::sort, 48, 0}, {Column::originalName, 0, 0}, {Column::newName, 0, 0},
                   {Column::filePath, 0, 14}, {Column::status, 112, 14}, {Column::operate, 82, 14}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct HeightCase {
    const char* name;
    WorkspaceListRowHeightKind kind;
    double tableWidth;
    WorkspaceFileRow row;
    double expected;
};

class RowHeight : public ::testing::TestWithParam<HeightCase> {};

// A new measurer for each case keeps cached heights of one case out of the next.
TEST_P(RowHeight, IsTheTallestWrappedColumn) {
    WorkspaceCharacterWrap wrap;
    WorkspaceListRowHeight heights(wrap);
    EXPECT_EQ(heights.height(GetParam().row, GetParam().kind, GetParam().tableWidth, workspaceListRowHeightTestFont()), GetParam().expected);
}

// Forty characters at 17 to a line need three lines: 3 * 20 = 60, and with 23 px around the name
// the row is 83 px. Lines stop at five in names too: six characters in a column of no width would
// need six, but give 5 * 20 + 23 = 123. The path of 100 characters needs six lines at 18 each, and
// five of them with 16 px around make 116.
const std::string forty(40, 'x');

// At 882 px a rename name wraps at 174 px (17 characters), its path at 186 px (18 characters).
const HeightCase heightCases[] = {
        HeightCase{"OneLineRenameRowIsTheKindsLeast", WorkspaceListRowHeightKind::rename, 882, makeRow("r", "a.txt", "b.txt"), 43},
        HeightCase{"OriginalNameOfThreeLines", WorkspaceListRowHeightKind::rename, 882, makeRow("r", forty, "b"), 83},
        HeightCase{"PreviewNameOfThreeLines", WorkspaceListRowHeightKind::rename, 882, makeRow("r", "a", forty), 83},
        HeightCase{"PathStopsAtFiveLines", WorkspaceListRowHeightKind::rename, 882, makeRow("r", "a", "b", "/" + std::string(99, 'p')), 116},
        HeightCase{"ExtractionTimesWrapInTheirFlexibleColumn", WorkspaceListRowHeightKind::extract, 682,
                   makeRow("r", "a.txt", "a.txt", "/x", true), 60},
        HeightCase{"ExtractionWithoutDatesShowsTheDash", WorkspaceListRowHeightKind::extract, 682, makeRow("r", "a.txt", "a.txt"), 43},
        HeightCase{"CreationMeasuresTheParentFolderAndNoNameChrome", WorkspaceListRowHeightKind::create, 482,
                   makeRow("r", std::string(30, 'n'), std::string(30, 'n'), "/tmp/abcdefgh"),
                   80},
        HeightCase{"NarrowTableWrapsEveryCharacter", WorkspaceListRowHeightKind::rename, 100, makeRow("r", "abcdef", "b"), 123}};

INSTANTIATE_TEST_SUITE_P(Table, RowHeight, ::testing::ValuesIn(heightCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One measurer keeps what the last kind, width and line height share: going from case to case in
// either order, and from a taller font back to the test font, must answer as a fresh one does.
TEST(RowHeight, OneMeasurerFollowsEachKindWidthAndLineHeight) {
    WorkspaceCharacterWrap wrap;
    WorkspaceListRowHeight heights(wrap);
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t n = 0; n < std::size(heightCases); ++n) {
            // The first pass runs forwards and the second backwards, so each case is measured
            // after different neighbours.
            const HeightCase& c = heightCases[pass == 0 ? n : std::size(heightCases) - 1 - n];
            EXPECT_EQ(heights.measuredHeight(c.row, c.kind, c.tableWidth, workspaceListRowHeightTestFont()), c.expected) << c.name;
        }
    }
    // A taller font first raises the least height; the test font after it at the same kind and
    // width must not keep it.
    WorkspaceListRowHeight fresh(wrap);
    const WorkspaceFileRow row = makeRow("r", "a.txt", "b.txt");
    WorkspaceMeasuringFont tall = workspaceListRowHeightTestFont();
    // The font's key stays as it was; a measurer that compared keys alone would miss the change of
    // line height.
    tall.lineHeight = 40;
    // One line of 40 px and the 23 px around the name.
    EXPECT_EQ(fresh.measuredHeight(row, WorkspaceListRowHeightKind::rename, 882, tall), 63);
    EXPECT_EQ(fresh.measuredHeight(row, WorkspaceListRowHeightKind::rename, 882, workspaceListRowHeightTestFont()), 43);
}

TEST(RowHeightCache, HeightIsThatOfTheQuantisedWidthWhateverCameFirst) {
    // 17 characters fit the name column (170 px) exactly at 870 px, not at 869.6 px: both lie in the 870
    // bucket, so both answer the 870 height, in either order. Its path ("/" and the name) fits its
    // column on one line.
    const auto row = makeRow("r", std::string(17, 'x'), "b", "/");
    WorkspaceCharacterWrap wrapA;
    WorkspaceListRowHeight warmed(wrapA);
    // At 870 each flexible column is (870 - 282) / 3 = 196 px, and the name keeps 170 of it.
    EXPECT_EQ(warmed.height(row, WorkspaceListRowHeightKind::rename, 870.4, workspaceListRowHeightTestFont()), 43);
    EXPECT_EQ(warmed.height(row, WorkspaceListRowHeightKind::rename, 869.6, workspaceListRowHeightTestFont()), 43);
    // A second measurer has not seen 870.4, so its first answer for 869.6 is measured, not
    // remembered.
    WorkspaceCharacterWrap wrapB;
    WorkspaceListRowHeight fresh(wrapB);
    EXPECT_EQ(fresh.height(row, WorkspaceListRowHeightKind::rename, 869.6, workspaceListRowHeightTestFont()), 43);
    // 867.4 becomes 867, where 16 characters fit in 169 px. The seventeenth starts a second line:
    // 2 * 20 + 23 = 63.
    EXPECT_EQ(fresh.height(row, WorkspaceListRowHeightKind::rename, 867.4, workspaceListRowHeightTestFont()), 63); // a name column of 169 px
}

TEST(RowHeightCache, ANewFontGenerationMeasuresAgain) {
    WorkspaceCharacterWrap wrap;
    WorkspaceListRowHeight heights(wrap);
    const auto row = makeRow("r", forty, "b");
    EXPECT_EQ(heights.height(row, WorkspaceListRowHeightKind::rename, 882, workspaceListRowHeightTestFont()), 83);
    // At double scale a character is 20 px, so 8 fit in 174 px and forty need five lines: 5 * 20 +
    // 23 = 123. An answer of 83 would be the cached height of the former generation.
    EXPECT_EQ(heights.height(row, WorkspaceListRowHeightKind::rename, 882, workspaceListRowHeightTestFont(2, 1)), 123);
}

TEST(RowHeightCache, StaysWithinItsCountLimit) {
    WorkspaceCharacterWrap wrap;
    WorkspaceListRowHeight heights(wrap);
    const auto font = workspaceListRowHeightTestFont();
    auto row = makeRow("r", "a", "b");
    // Going 5000 past the limit makes sure that entries have to be dropped, whatever number is
    // dropped at a time.
    for (std::size_t n = 0; n < WorkspaceListRowHeight::countLimit + 5000; ++n) {
        // A new name each time makes new contents; the same row again would be found in the cache
        // and not add to it.
        row.previewName = "name-" + std::to_string(n);
        heights.height(row, WorkspaceListRowHeightKind::rename, 882, font);
    }
    EXPECT_LE(heights.cachedRowCount(), WorkspaceListRowHeight::countLimit);
}

struct CentringCase {
    const char* name;
    double textHeight;
    WorkspaceRect expected;
};

class CentredLabel : public ::testing::TestWithParam<CentringCase> {};

// The bounds are x 10, y 100, 80 wide and 43 high. They come back unchanged unless the text is
// shorter than 43 and has a height.
TEST_P(CentredLabel, CentresAShorterTextVertically) {
    EXPECT_EQ(workspaceVerticallyCentredTextRect({10, 100, 80, 43}, GetParam().textHeight), GetParam().expected);
}

// A text of 20 px leaves 23, half of which is 11.5; rounded down, the top is 100 + 11 = 111.
INSTANTIATE_TEST_SUITE_P(Table, CentredLabel,
                         ::testing::Values(CentringCase{"ShorterTextRoundsItsTopDown", 20, {10, 111, 80, 20}},
                                           CentringCase{"TallerTextKeepsTheBounds", 60, {10, 100, 80, 43}},
                                           CentringCase{"EqualHeightKeepsTheBounds", 43, {10, 100, 80, 43}},
                                           CentringCase{"NoHeightKeepsTheBounds", 0, {10, 100, 80, 43}},
                                           CentringCase{"InfiniteKeepsTheBounds", std::numeric_limits<double>::infinity(),
                                                        {10, 100, 80, 43}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The height store of the table.

using Store = WorkspaceVirtualizedRowHeightStore;

// A measure that counts its calls: 40 px plus one for each character of the preview name.
struct CountingMeasure {
    // Reset by the tests after the first update, so that later counts belong to the step under
    // test.
    int calls = 0;
    Store::Measure function() {
        // The returned function counts in this object, which therefore must outlive it and must
        // not be moved meanwhile.
        return [this](const WorkspaceFileRow& row) {
            ++calls;
            return 40.0 + static_cast<double>(row.previewName.size());
        };
    }
};

// Ids continue from firstID, so several batches can be joined without a duplicate id. The names
// grow with the number: f0 measures 42 px, f10 43 and f100 44.
std::vector<WorkspaceFileRow> manyRows(std::size_t count, std::size_t firstID = 0) {
    std::vector<WorkspaceFileRow> rows;
    for (std::size_t n = firstID; n < firstID + count; ++n) {
        const std::string name = "f" + std::to_string(n);
        rows.push_back(makeRow("id-" + std::to_string(n), name, name));
    }
    return rows;
}

// The layout is all that heights share: kind, width, least height and font key.
Store::Layout layoutAt(double width, double minimum = 34) { return {WorkspaceListRowHeightKind::rename, width, minimum, workspaceListRowHeightTestFont().key}; }

// Ascending indexes with end excluded, the form in which the store answers contiguous rows.
std::vector<std::size_t> range(std::size_t first, std::size_t end) {
    std::vector<std::size_t> result;
    for (std::size_t i = first; i < end; ++i) result.push_back(i);
    return result;
}

TEST(RowHeightStore, FirstUpdateMeasuresAndAnswersEveryRow) {
    Store store;
    CountingMeasure measure;
    const auto rows = manyRows(5);
    // Nothing was known before, so each index is answered.
    EXPECT_EQ(store.update(rows, layoutAt(900), measure.function()), range(0, 5));
    EXPECT_EQ(measure.calls, 5);
    EXPECT_EQ(store.height(0, 0), 42); // "f0"
    // Index 5 is past the last row; the second argument is then the answer.
    EXPECT_EQ(store.height(5, 30), 30);
    // Even that fallback is raised to 1, so a row height of 0 is not handed out.
    EXPECT_EQ(store.height(5, 0), 1);
}

TEST(RowHeightStore, OnePreviewChangeAmongAThousandMeasuresOneRow) {
    Store store;
    CountingMeasure measure;
    auto rows = manyRows(1000);
    store.update(rows, layoutAt(900), measure.function());
    measure.calls = 0;
    // Sixteen characters, so the row grows to 56 px.
    rows[417].previewName = "a longer preview";
    EXPECT_EQ(store.update(rows, layoutAt(900), measure.function()), std::vector<std::size_t>{417});
    EXPECT_EQ(measure.calls, 1);
    EXPECT_EQ(store.height(417, 0), 56);

    // The same through the ranged update, and a change that keeps the height answers nothing.
    measure.calls = 0;
    // As long as f3, so the contents differ and are measured, but the height stays at 42 and no
    // index is answered.
    rows[3].previewName = "g3";
    EXPECT_EQ(store.updateRows(rows, 3, 1, layoutAt(900), measure.function()), std::vector<std::size_t>{});
    EXPECT_EQ(measure.calls, 1);
    rows[4].previewName = "much longer";
    // The range covers rows 3 and 4. Row 3 was taken in by the call before, so one more
    // measurement suffices for both.
    EXPECT_EQ(store.updateRows(rows, 3, 2, layoutAt(900), measure.function()), std::vector<std::size_t>{4});
    EXPECT_EQ(measure.calls, 2);
}

TEST(RowHeightStore, RoundedWidthDecidesWhetherToMeasureAgain) {
    Store store;
    CountingMeasure measure;
    const auto rows = manyRows(1000);
    // 900.2 and 900.4 both round to 900, which makes the next update one with an unchanged layout.
    store.update(rows, layoutAt(900.2), measure.function());
    measure.calls = 0;
    store.update(rows, layoutAt(900.4), measure.function());
    EXPECT_EQ(measure.calls, 0);
    // 900.6 rounds to another width: every row is measured, none answered as its height stays.
    EXPECT_EQ(store.update(rows, layoutAt(900.6), measure.function()), std::vector<std::size_t>{});
    EXPECT_EQ(measure.calls, 1000);
    measure.calls = 0;
    // Same kind, same width and same least height: the new font key alone makes the store measure
    // all rows.
    store.update(rows, {WorkspaceListRowHeightKind::rename, 900.6, 34, workspaceListRowHeightTestFont(1, 7).key}, measure.function());
    EXPECT_EQ(measure.calls, 1000);
}

TEST(RowHeightStore, ANewLayoutTakesNewContentsTooAndKeepsThem) {
    Store store;
    CountingMeasure measure;
    auto rows = manyRows(100);
    store.update(rows, layoutAt(900), measure.function());
    // A new width and two edited rows at once: every row measured, the two edited ones answered.
    rows[7].previewName = "a longer preview";
    rows[60].previewName = "x";
    measure.calls = 0;
    // Measuring and answering are separate: all 100 rows are measured for the width, while the two
    // whose height differs are answered.
    EXPECT_EQ(store.update(rows, layoutAt(700), measure.function()), (std::vector<std::size_t>{7, 60}));
    EXPECT_EQ(measure.calls, 100);
    EXPECT_EQ(store.height(7, 0), 56);
    EXPECT_EQ(store.height(60, 0), 41);
    // The store took the new contents: the same list measures nothing, a move keeps the heights.
    measure.calls = 0;
    EXPECT_EQ(store.update(rows, layoutAt(700), measure.function()), std::vector<std::size_t>{});
    // The two heights must change places with their rows, which works just if the store kept the
    // edited contents along with them.
    std::swap(rows[7], rows[60]);
    store.update(rows, layoutAt(700), measure.function());
    EXPECT_EQ(measure.calls, 0);
    EXPECT_EQ(store.height(7, 0), 41);
    EXPECT_EQ(store.height(60, 0), 56);
}

TEST(RowHeightStore, StreamingRowsMeasuresOnlyTheNewOnes) {
    Store store;
    CountingMeasure measure;
    std::vector<WorkspaceFileRow> rows;
    for (std::size_t chunk = 0; chunk < 10; ++chunk) {
        // The batch starts at chunk * 100, so the ids do not repeat those already in the list.
        const auto more = manyRows(100, chunk * 100);
        rows.insert(rows.end(), more.begin(), more.end());
        // The answer starts at the first new row and ends at the present size; earlier rows are
        // not answered again.
        EXPECT_EQ(store.update(rows, layoutAt(900), measure.function()), range(chunk * 100, rows.size()));
    }
    // Ten batches of 100 and a total of 1000 means each row was measured once.
    EXPECT_EQ(measure.calls, 1000);
}

TEST(RowHeightStore, MovedAndRemovedRowsKeepTheirHeightsWithoutMeasuring) {
    Store store;
    CountingMeasure measure;
    auto rows = manyRows(4);
    rows[2].previewName = "tall preview name"; // 57 px
    store.update(rows, layoutAt(900), measure.function());
    measure.calls = 0;

    // The swap makes the order 2, 1, 0, 3, and the erase then leaves 2, 0, 3.
    std::swap(rows[0], rows[2]);
    rows.erase(rows.begin() + 1);
    // Positions changed but no row's own height did, so the answer is empty although index 0 went
    // from 42 to 57.
    EXPECT_EQ(store.update(rows, layoutAt(900), measure.function()), std::vector<std::size_t>{});
    EXPECT_EQ(measure.calls, 0);
    // Asserted because the height calls below would otherwise answer their fallback for a missing
    // index.
    ASSERT_EQ(store.count(), 3u);
    EXPECT_EQ(store.height(0, 0), 57);
    EXPECT_EQ(store.height(1, 0), 42);

    // A ranged update given a list that no longer lines up reconciles the whole list.
    rows.push_back(makeRow("new", "n", "n"));
    // The range names row 0, yet the store holds three rows and the list has four. The new row at
    // index 3 is found and answered all the same.
    EXPECT_EQ(store.updateRows(rows, 0, 1, layoutAt(900), measure.function()), std::vector<std::size_t>{3});
    EXPECT_EQ(measure.calls, 1);
}

TEST(RowHeightStore, PublishedChangesTouchOnlyTheRowsTheyName) {
    Store store;
    CountingMeasure measure;
    auto rows = manyRows(3);
    store.update(rows, layoutAt(900), measure.function());
    measure.calls = 0;

    // Two rows inserted after the first: measured, answered, the others keep their places.
    auto more = manyRows(2, 10);
    // Makes the second inserted row 57 px high, so it can be told from its neighbours after each
    // shift.
    more[1].previewName = "tall preview name";
    // The list is now 0, 10, 11, 1, 2. The list is edited first and the change describes what has
    // happened to it: the kind, the first index and the count.
    rows.insert(rows.begin() + 1, more.begin(), more.end());
    EXPECT_EQ(store.update(rows, WorkspaceRowsChange{WorkspaceRowsChange::Kind::inserted, 1, 2}, layoutAt(900),
                           measure.function()),
              (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(measure.calls, 2);
    EXPECT_EQ(store.height(2, 0), 57);
    // The row with id-1, moved from index 1 to 3 with its 42 px.
    EXPECT_EQ(store.height(3, 0), 42);

    // Two rows removed from the front.
    rows.erase(rows.begin(), rows.begin() + 2);
    // Removing the first two leaves 11, 1, 2, so the 57 px row comes to the front without being
    // measured.
    EXPECT_EQ(store.update(rows, WorkspaceRowsChange{WorkspaceRowsChange::Kind::removed, 0, 2}, layoutAt(900),
                           measure.function()),
              std::vector<std::size_t>{});
    ASSERT_EQ(store.count(), 3u);
    EXPECT_EQ(store.height(0, 0), 57);

    // A change that does not describe the list (wrong place) is reconciled by id instead.
    rows.insert(rows.begin(), makeRow("late", "l", "late row"));
    // The row stands at index 0 but the change names index 3. Trusting it would give heights to
    // the wrong rows.
    EXPECT_EQ(store.update(rows, WorkspaceRowsChange{WorkspaceRowsChange::Kind::inserted, 3, 1}, layoutAt(900),
                           measure.function()),
              std::vector<std::size_t>{0});
    EXPECT_EQ(store.height(0, 0), 48);
    EXPECT_EQ(store.height(1, 0), 57);
    // Two measurements for the inserted pair and one for the late row; the removal and the
    // mismatch cost none of their own.
    EXPECT_EQ(measure.calls, 3);
}

// A row is measured again when anything its height depends on changed, and only then: each of its
// texts and facts, the folder a creation row lands in, and its identifier (another row in its place).
TEST(RowHeightStore, EachTextAndFactARowsHeightDependsOnMeasuresItAgain) {
    using Kind = WorkspaceListRowHeightKind;
    // Each edit changes one thing a height may depend on. The creation folder is tried with the
    // creation kind, whose path column shows the parent folder. The identifier edit keeps the
    // texts and the path, so just the id can cause the new measurement.
    const struct {
        const char* name;
        Kind kind;
        std::function<void(WorkspaceFileRow&)> edit;
    } edits[] = {
        {"OriginalName", Kind::rename, [](WorkspaceFileRow& row) { row.originalName += "x"; }},
        {"PreviewName", Kind::rename, [](WorkspaceFileRow& row) { row.previewName += "x"; }},
        {"Location", Kind::rename, [](WorkspaceFileRow& row) { row.setSourceURL("/y/" + row.originalName); }},
        {"CreationDate", Kind::rename, [](WorkspaceFileRow& row) { row.createdAt = BatchRenameCore::RuleDate(std::chrono::milliseconds(5)); }},
        {"ModificationDate", Kind::rename, [](WorkspaceFileRow& row) { row.modifiedAt = BatchRenameCore::RuleDate(std::chrono::milliseconds(5)); }},
        {"CreationFolder", Kind::create, [](WorkspaceFileRow& row) { row.parentPath = "/y"; }},
        {"Identifier", Kind::rename, [](WorkspaceFileRow& row) { row = makeRow("other", row.originalName, row.previewName); }},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        Store store;
        CountingMeasure measure;
        // Fifty rows and one edit: a count of 1 also shows that the other 49 were left alone.
        auto rows = manyRows(50);
        const Store::Layout layout{e.kind, 900, 34, workspaceListRowHeightTestFont().key};
        store.update(rows, layout, measure.function());
        measure.calls = 0;
        // A control step: unedited rows must cost nothing, or the count after the edit would prove
        // little.
        EXPECT_EQ(store.update(rows, layout, measure.function()), std::vector<std::size_t>{});
        EXPECT_EQ(measure.calls, 0);
        e.edit(rows[20]);
        store.update(rows, layout, measure.function());
        EXPECT_EQ(measure.calls, 1);
        measure.calls = 0;
        // Runs over the whole list through the ranged update, which has to find the contents
        // stored by the full one.
        store.updateRows(rows, 0, rows.size(), layout, measure.function());
        EXPECT_EQ(measure.calls, 0) << "the new contents were kept";
    }
}

TEST(RowHeightStore, MeasuredHeightsAreClampedToTheLeastHeight) {
    Store store;
    const auto rows = manyRows(1);
    // The measure says 10 but the layout asks for at least 60.
    store.update(rows, layoutAt(900, 60), [](const WorkspaceFileRow&) { return 10.0; });
    EXPECT_EQ(store.height(0, 0), 60);
    // A different least height is a different layout, so the same row is measured again. Both 0.2
    // and the least height of 0.4 are below 1, which is the lowest height the store answers.
    store.update(rows, layoutAt(900, 0.4), [](const WorkspaceFileRow&) { return 0.2; });
    EXPECT_EQ(store.height(0, 0), 1);
}

} // namespace
} // namespace LQBatchRename
