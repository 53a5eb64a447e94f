/*
 * Pins the pure values and small decisions behind the workspace list and its surrounding controls:
 * column sets, row heights, colours, year pages, number input, command keys, the Enter-to-rename
 * rule and help links. The tests call free functions with plain facts instead of real windows or
 * events, so expected results are literal tables. Apart from the monitor installation check, which
 * relies on state kept between calls, the tests share nothing and can run in any order.
 */
#include "App/Workspace/WorkspaceListLayout.h"
#include "App/Workspace/WorkspaceWorkbenchHelpers.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

using Column = WorkspaceListColumn;
using Kind = WorkspaceListKind;

TEST(WorkspaceListColumn, RawValuesHeadersAndSorting) {
    struct Row {
        Column column;
        const char* raw;
        bool sorts;
    };
    // The order of the rows matters: the loop compares them index by index with the list of cases,
    // so a new or moved column must take the same place here.
    const Row rows[] = {
        {Column::sort, "排序", false},         {Column::originalName, "原文件名", true}, {Column::newName, "新文件名", true},
        {Column::fileName, "文件名称", true},  {Column::filePath, "文件路径", true},     {Column::path, "路径", false},
        {Column::createdAt, "创建时间", false}, {Column::modifiedAt, "修改时间", false},  {Column::status, "状态", false},
        {Column::operate, "操作", false},
    };
    // A fatal check, because the loop below indexes the case list with the length of this table.
    ASSERT_EQ(BatchRenameCore::allCases<Column>().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(BatchRenameCore::allCases<Column>()[i], rows[i].column);
        EXPECT_EQ(BatchRenameCore::rawValue(rows[i].column), rows[i].raw);
        EXPECT_EQ(BatchRenameCore::fromRawValue<Column>(rows[i].raw), rows[i].column);
        EXPECT_EQ(supportsListNameSort(rows[i].column), rows[i].sorts) << rows[i].raw;
        // For a file rename the header is the raw value itself. The checks after the loop show
        // that the header of fileName differs for the two extraction features, while its raw value
        // stays the same.
        EXPECT_EQ(title(rows[i].column, WorkspaceFeature::fileRename), rows[i].raw);
    }
    // Parsing goes by the Chinese raw text, so the name of the enumerator is not accepted.
    EXPECT_EQ(BatchRenameCore::fromRawValue<Column>("fileName"), std::nullopt);
    EXPECT_EQ(title(Column::fileName, WorkspaceFeature::folderExtraction), "文件夹名");
    EXPECT_EQ(title(Column::fileName, WorkspaceFeature::fileExtraction), "文件名");
    EXPECT_EQ(title(Column::fileName, WorkspaceFeature::createFiles), "文件名称");
    EXPECT_EQ(title(Column::filePath, WorkspaceFeature::fileExtraction), "文件路径");
}

TEST(WorkspaceListKind, ColumnsAndWidths) {
    EXPECT_EQ(columns(Kind::rename),
              (std::vector{Column::sort, Column::originalName, Column::newName, Column::filePath, Column::status, Column::operate}));
    EXPECT_EQ(columns(Kind::attributes),
              (std::vector{Column::sort, Column::fileName, Column::createdAt, Column::modifiedAt, Column::status, Column::operate}));
    EXPECT_EQ(columns(Kind::extract), (std::vector{Column::sort, Column::fileName, Column::filePath, Column::createdAt,
                                                   Column::modifiedAt, Column::status, Column::operate}));
    EXPECT_EQ(columns(Kind::create), (std::vector{Column::sort, Column::fileName, Column::path, Column::status, Column::operate}));
    // The create list, which lacks the second name or time columns of the others, has its own
    // smaller minimum width.
    EXPECT_EQ(minimumTableWidth(Kind::create), 620);
    for (Kind kind : {Kind::rename, Kind::attributes, Kind::extract}) EXPECT_EQ(minimumTableWidth(kind), 734);
}

TEST(WorkspaceListSortDirection, TogglesAndDescribesItself) {
    using D = WorkspaceListSortDirection;
    EXPECT_EQ(toggled(D::ascending), D::descending);
    EXPECT_EQ(toggled(D::descending), D::ascending);
    EXPECT_EQ(systemImageName(D::ascending), "chevron.up");
    EXPECT_EQ(systemImageName(D::descending), "chevron.down");
    EXPECT_EQ(accessibilityLabel(D::ascending), "升序");
    EXPECT_EQ(accessibilityLabel(D::descending), "降序");
    EXPECT_EQ(BatchRenameCore::fromRawValue<D>("descending"), D::descending);
}

TEST(WorkspaceTaskListLayout, RowHeightsFromTheLineHeight) {
    namespace L = WorkspaceTaskListLayout;
    struct Row {
        Kind kind;
        double lineHeight;
        double minimum;
        double maximum;
    };
    // The expected maxima fit five lines plus padding of 23, or 16 for create: 5 * 17 + 23 = 108
    // and 5 * 17 + 16 = 101. A half is rounded up, as 5 * 16.5 + 23 = 105.5 gives 106. The minima
    // fit one line plus the same padding (17 + 23 = 40), but small lines meet a floor: 8 + 23
    // would be 31, yet 34 is expected, and 4 + 16 would be 20, yet 24 is expected.
    for (Row row : {Row{Kind::rename, 17, 40, 108}, Row{Kind::attributes, 17, 40, 108}, Row{Kind::extract, 17, 40, 108},
                    Row{Kind::create, 17, 33, 101}, Row{Kind::rename, 8, 34, 63}, Row{Kind::create, 4, 24, 36},
                    Row{Kind::rename, 16.5, 40, 106}}) {
        EXPECT_EQ(L::minimumRowHeight(row.kind, row.lineHeight), row.minimum) << static_cast<int>(row.kind) << " " << row.lineHeight;
        EXPECT_EQ(L::maximumRowHeight(row.kind, row.lineHeight), row.maximum) << static_cast<int>(row.kind) << " " << row.lineHeight;
    }
    EXPECT_EQ(L::rowHeight(17), 40);
    // This runs the other way from the line above: a row of height 40 leaves 17 for the text, the
    // line height that produced it.
    EXPECT_EQ(L::filenameHoverMaxTextHeight(40), 17);
    EXPECT_EQ(L::filenameHoverTrailingInsetFor(Kind::rename), 6);
    EXPECT_EQ(L::filenameHoverTrailingInsetFor(Kind::attributes), 4);
    EXPECT_EQ(L::filenameHoverTrailingInsetFor(Kind::extract), 2);
    EXPECT_EQ(L::filenameHoverTrailingInsetFor(Kind::create), 0);
    EXPECT_FALSE(L::showsFilenameHoverChrome(Kind::create));
    EXPECT_TRUE(L::showsFilenameHoverChrome(Kind::extract));
    // Subtracting 15 from 0 would give a negative width, so the result stops at 1; with 800 the
    // plain difference of 785 is used.
    EXPECT_EQ(L::nativeTableContentWidth(0, 15), 1);
    EXPECT_EQ(L::nativeTableContentWidth(800, 15), 785);
    EXPECT_EQ(L::dragPreviewCanvasWidth, 2 * L::dragPreviewWidth);
}

TEST(WorkspaceColours, HexTextsBecomePlainValues) {
    // Two hex digits make one channel, and alpha is 255 since the text carries none.
    EXPECT_EQ(rgbaFromHex(WorkspaceTaskListLayout::bodyInkHex), (WorkspaceRGBA{0x5F, 0x5F, 0x64, 255}));
    EXPECT_EQ(rgbaFromHex(WorkspaceDropdownPalette::chevronHex), (WorkspaceRGBA{0xAB, 0xAC, 0xAD, 255}));
    EXPECT_EQ(rgbaFromHex("#ffffff"), (WorkspaceRGBA{255, 255, 255, 255}));
    // Only a hash followed by exactly six hex digits is read. The cases are empty, too short,
    // without a hash, with letters outside hex, and with two extra digits for alpha.
    for (const char* bad : {"", "#FFF", "FFFFFFF", "#GG0000", "#FFFFFF00"}) EXPECT_EQ(rgbaFromHex(bad), std::nullopt) << bad;
}

TEST(WorkspaceDateYearPage, PagesOfTenYears) {
    namespace Y = WorkspaceDateYearPage;
    // The second argument is the current year, and the page holding it ends there: 2015 to 2024. A
    // later year starts its own page (2030), and an earlier year outside that page ends its own,
    // so 2014 gives 2005 to 2014 and 2010 gives 2001 to 2010.
    EXPECT_EQ(Y::page(2030, 2024).front(), 2030);
    EXPECT_EQ(Y::page(2020, 2024).front(), 2015);
    EXPECT_EQ(Y::page(2014, 2024).front(), 2005);
    EXPECT_EQ(Y::page(2015, 2024).front(), 2015);
    EXPECT_EQ(Y::page(2010, 2024).front(), 2001);
    EXPECT_EQ(Y::page(2099, 2099).front(), 2090);
    // Years outside 1900 to 2100 are pulled in so that ten full years still fit, which makes 2091
    // the last possible first year.
    EXPECT_EQ(Y::page(1800, 2024).front(), 1900);
    EXPECT_EQ(Y::page(2200, 2024).front(), 2091);
    EXPECT_EQ(Y::clampPage(2095), (std::vector{2091, 2092, 2093, 2094, 2095, 2096, 2097, 2098, 2099, 2100}));
    EXPECT_EQ(Y::clampPage(1850).front(), 1900);
    // A step moves the page by ten years and is then clamped: 1905 - 10 = 1895 becomes 1900, and
    // 1950 + 20 gives 1970.
    EXPECT_EQ(Y::pageAfter(Y::clampPage(1905), -1, 2024).front(), 1900);
    EXPECT_EQ(Y::pageAfter(Y::clampPage(1950), 2, 2024).front(), 1970);
    // With no page to step from, the step of 3 has no effect and the page of the current year is
    // returned.
    EXPECT_EQ(Y::pageAfter({}, 3, 2024).front(), 2015);
    // Ten times this step does not fit in a 32-bit int, so the clamping has to work without
    // overflowing on the way.
    EXPECT_EQ(Y::pageAfter(Y::clampPage(2000), 1'000'000'000, 2024).front(), 2091);
}

TEST(WorkspaceUnsignedIntegerFormatter, AcceptsOnlyUnsignedDecimalDigits) {
    // The limit is the largest signed 64-bit value and applies to the number, not to its length:
    // the last text has twenty characters but a leading zero. Empty text is accepted because the
    // user may still be typing.
    for (const char* good : {"", "0", "007", "9223372036854775807", "09223372036854775807"}) {
        EXPECT_TRUE(WorkspaceUnsignedIntegerFormatter::isPartialStringValid(good)) << good;
    }
    // The first text is one above the limit. Full-width digits are refused too, although Unicode
    // counts them as digits.
    for (const char* bad : {"9223372036854775808", "-1", "+1", "1.5", "1 000", "１２", "1,000", "99999999999999999999"}) {
        EXPECT_FALSE(WorkspaceUnsignedIntegerFormatter::isPartialStringValid(bad)) << bad;
    }
}

TEST(WorkspaceTextEditingCommands, FindsTheCommandLetterAndItsAction) {
    namespace T = WorkspaceTextEditingCommands;
    using A = T::EditingAction;
    // The letter comes back in lower case even when the event carries a capital, so callers can
    // compare with one form. Adding shift, or leaving out command, gives no letter.
    EXPECT_EQ(T::commandLetter({.command = true, .charactersIgnoringModifiers = "A", .keyCode = 0}), 'a');
    EXPECT_EQ(T::commandLetter({.command = true, .shift = true, .charactersIgnoringModifiers = "v", .keyCode = 9}), std::nullopt);
    EXPECT_EQ(T::commandLetter({.command = false, .charactersIgnoringModifiers = "c", .keyCode = 8}), std::nullopt);
    // The character here is Cyrillic, not Latin, so the physical key decides: key code 8 gives c,
    // and below, key code 0 gives a. Shortcuts therefore keep working on a non-Latin layout.
    EXPECT_EQ(T::commandLetter({.command = true, .charactersIgnoringModifiers = "с", .keyCode = 8}), 'c') << "Cyrillic layout";
    EXPECT_EQ(T::commandLetter({.command = true, .charactersIgnoringModifiers = "ф", .keyCode = 0}), 'a');
    EXPECT_EQ(T::commandLetter({.command = true, .charactersIgnoringModifiers = "1", .keyCode = 18}), std::nullopt);
    EXPECT_EQ(T::commandLetter({.command = true, .charactersIgnoringModifiers = "z", .keyCode = 6}), 'z');

    EXPECT_EQ(T::textViewAction('a', false), A::selectAll);
    EXPECT_EQ(T::textViewAction('c', false), A::copy);
    // With false, only selecting all and copying are offered, as they leave the text alone; paste
    // and cut need true.
    EXPECT_EQ(T::textViewAction('v', false), std::nullopt);
    EXPECT_EQ(T::textViewAction('x', false), std::nullopt);
    EXPECT_EQ(T::textViewAction('v', true), A::paste);
    EXPECT_EQ(T::textViewAction('x', true), A::cut);
    EXPECT_EQ(T::textViewAction('z', true), std::nullopt);
    EXPECT_EQ(T::standardAction('v'), A::paste);
    EXPECT_EQ(T::standardAction('q'), std::nullopt);

    int installs = 0;
    auto install = [&] {
        ++installs;
        return std::make_shared<int>(1);
    };
    // The installed monitor is remembered after the call, so the first result is true only if
    // nothing earlier in the same process has installed one. Both results are taken before the
    // checks, and the counter proves that the second call did not run the installer.
    const bool first = T::installLocalMonitorIfNeeded(install);
    const bool second = T::installLocalMonitorIfNeeded(install);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(installs, 1);
}

TEST(WorkspaceEnterToRenamePolicy, BlockingSurfacesAndTextEditing) {
    namespace P = WorkspaceEnterToRenamePolicy;
    using W = P::WindowFacts;
    using App = P::ApplicationFacts;
    // Without a window the answer is to block, so Enter does not start a rename when its target is
    // unknown.
    EXPECT_TRUE(P::hasBlockingSurface(std::nullopt, App{}));
    EXPECT_TRUE(P::hasBlockingSurface(W{.hasAttachedSheet = true, .isKey = true}, App{.hasKeyWindow = true}));
    EXPECT_TRUE(P::hasBlockingSurface(W{.hasSheets = true, .isKey = true}, App{.hasKeyWindow = true}));
    EXPECT_TRUE(P::hasBlockingSurface(W{.isSheet = true, .isKey = true}, App{.hasKeyWindow = true}));
    EXPECT_TRUE(P::hasBlockingSurface(W{.isKey = true}, App{.hasModalWindow = true, .hasKeyWindow = true}));
    // A window that is not key is blocked while another window holds the key state; with no key
    // window anywhere, as in the last check, it is not.
    EXPECT_TRUE(P::hasBlockingSurface(W{.isKey = false}, App{.hasKeyWindow = true}));
    EXPECT_FALSE(P::hasBlockingSurface(W{.isKey = true}, App{.hasKeyWindow = true}));
    EXPECT_FALSE(P::hasBlockingSurface(W{.isKey = false}, App{.hasKeyWindow = false}));

    using R = P::Responder;
    EXPECT_FALSE(P::isEditingText({}));
    // The flag decides for a text field: false means it is present but not being edited. A combo
    // box counts even with false, and one match anywhere in the chain is enough.
    EXPECT_FALSE(P::isEditingText({R{R::Kind::textField, false}, R{R::Kind::other}}));
    EXPECT_TRUE(P::isEditingText({R{R::Kind::other}, R{R::Kind::comboBox, false}}));
    EXPECT_TRUE(P::isEditingText({R{R::Kind::textView, true}}));
    EXPECT_TRUE(P::isEditingText({R{R::Kind::textField, false}, R{R::Kind::textField, true}}));
}

TEST(WorkspaceUtilityDestination, AddressesComeFromConfiguration) {
    using D = WorkspaceUtilityDestination;
    EXPECT_EQ(BatchRenameCore::fromRawValue<D>("customerService"), D::customerService);
    EXPECT_EQ(BatchRenameCore::fromRawValue<D>("tutorial"), D::tutorial);
    EXPECT_EQ(BatchRenameCore::allCases<D>().size(), 2u);
    const WorkspaceUtilityLinkConfiguration defaults;
    EXPECT_EQ(url(D::customerService), defaults.customerServiceChatURL + "?key=" + defaults.customerServiceWidgetKey);
    EXPECT_EQ(url(D::tutorial), defaults.tutorialURL);
    EXPECT_EQ(url(D::customerService), url(D::customerService, defaults));
    // The key goes into a query, so it is percent-encoded: the space becomes %20 and the slash
    // %2F. The two addresses pass through unchanged.
    WorkspaceUtilityLinkConfiguration configured{"https://chat.example.invalid/w", "k e/y", "https://example.invalid/t"};
    EXPECT_EQ(url(D::customerService, configured), "https://chat.example.invalid/w?key=k%20e%2Fy");
    EXPECT_EQ(url(D::tutorial, configured), "https://example.invalid/t");
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    EXPECT_EQ(url(D::customerService).rfind("https://", 0), 0u);
}

} // namespace
} // namespace LQBatchRename
