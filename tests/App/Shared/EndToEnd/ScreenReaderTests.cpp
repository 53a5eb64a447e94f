// What a screen reader finds in the real window, read through Qt's accessibility interface: the
// file table names itself, its column headers name their columns, each cell says what it shows
// and its row's header names the item; every field and button of each workbench has a name.

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "EndToEndApplication.h"
#include "EndToEndHome.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdown.h"
#include "App/Views/Workspace/MainWorkspaceView.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "support/RoomyDesktop.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace LQBatchRename::Testing {
namespace {

namespace fs = std::filesystem;

// Header cells come made for the caller, who owns them: handed to the cache to be deleted.
void releaseHeaderCells(const QList<QAccessibleInterface*>& made) {
    for (QAccessibleInterface* element : made) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
}

QString accessibleNameOf(QAccessibleInterface* element) {
    return element ? element->text(QAccessible::Name) : QString();
}

class ScreenReader : public ::testing::Test {
protected:
    // The window's first task (the composition's start) runs before the test reads it.
    void SetUp() override { QTest::qWait(20); }

    ScopedRoomyDesktop desktop;
    EndToEndApplication application;
};

TEST_F(ScreenReader, TheFileTableNamesItsColumnsEachCellAndEachRowsItem) {
    const fs::path folder = EndToEndHome::freshFolder("screen-reader");
    for (const char* name : {"报告1.txt", "报告2.txt"}) std::ofstream(folder / name) << name;
    application.workspace().openHomeFeature(WorkspaceFeature::fileRename);
    application.workspace().imports().addURLs({(folder / "报告1.txt").string(), (folder / "报告2.txt").string()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return application.workspace().rows().size() == 2; }, 20000));
    auto* table = application.window().findChild<QTableView*>(QStringLiteral("file-collection-table"));
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->model()->rowCount() == 2; }, 20000));

    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(table);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(accessibleNameOf(element), QStringLiteral("文件列表"));
    QAccessibleTableInterface* grid = element->tableInterface();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->rowCount(), 2);
    ASSERT_GE(grid->columnCount(), 6);

    QStringList headers;
    for (int column = 0; column < grid->columnCount(); ++column) {
        QAccessibleInterface* cell = grid->cellAt(0, column);
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(cell->tableCellInterface(), nullptr);
        const auto columnHeaders = cell->tableCellInterface()->columnHeaderCells();
        ASSERT_EQ(columnHeaders.size(), 1);
        headers << accessibleNameOf(columnHeaders.front());
        releaseHeaderCells(columnHeaders);
    }
    EXPECT_EQ(headers.mid(0, 6), (QStringList{QStringLiteral("排序"), QStringLiteral("原文件名"), QStringLiteral("新文件名"),
                                              QStringLiteral("文件路径"), QStringLiteral("状态"), QStringLiteral("操作")}));

    const auto& rows = application.workspace().rows();
    for (int row = 0; row < 2; ++row) {
        const auto& listed = rows[static_cast<std::size_t>(row)];
        QStringList cells;
        for (int column = 0; column < grid->columnCount(); ++column) {
            QAccessibleInterface* cell = grid->cellAt(row, column);
            ASSERT_NE(cell, nullptr);
            cells << accessibleNameOf(cell);
            // The cell knows its row's item.
            QAccessibleTableCellInterface* place = cell->tableCellInterface();
            ASSERT_NE(place, nullptr);
            const auto rowHeaders = place->rowHeaderCells();
            ASSERT_EQ(rowHeaders.size(), 1);
            EXPECT_EQ(accessibleNameOf(rowHeaders.front()), QString::fromStdString(listed.originalName));
            releaseHeaderCells(rowHeaders);
            EXPECT_TRUE(cell->text(QAccessible::Description).contains(QString::fromStdString(listed.originalName)));
        }
        EXPECT_EQ(cells[0], QStringLiteral("第 %1 项，可拖动调整顺序").arg(row + 1));
        EXPECT_EQ(cells[1], QString::fromStdString(listed.originalName));
        EXPECT_EQ(cells[2], QString::fromStdString(listed.previewName));
        EXPECT_EQ(cells[3], QString::fromStdString(listed.sourceURL()));
        EXPECT_FALSE(cells[4].isEmpty());
        EXPECT_TRUE(cells[5].startsWith(QStringLiteral("操作："))) << cells[5].toStdString();
        // No two cells of a row say the same.
        EXPECT_EQ(std::set<QString>(cells.begin(), cells.end()).size(), static_cast<std::size_t>(cells.size()))
            << cells.join(QStringLiteral(" | ")).toStdString();
    }
}

// A control a screen reader stops at: a button, a field, a scrolling area the user can focus.
bool isControlAScreenReaderStopsAt(QWidget& widget) {
    return qobject_cast<QAbstractButton*>(&widget) || qobject_cast<QLineEdit*>(&widget) ||
           qobject_cast<QPlainTextEdit*>(&widget) || qobject_cast<QTextEdit*>(&widget) ||
           qobject_cast<QTableView*>(&widget);
}

TEST_F(ScreenReader, EveryFieldAndButtonOfEachWorkbenchHasAName) {
    for (WorkspaceFeature feature : BatchRenameCore::allCases<WorkspaceFeature>()) {
        application.workspace().openHomeFeature(feature);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !application.workbench().isHomeFaceShown(); }, 20000));
        QCoreApplication::processEvents();
        for (QWidget* widget : application.window().findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(&application.window()) || !isControlAScreenReaderStopsAt(*widget)) continue;
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(element, nullptr);
            EXPECT_FALSE(accessibleNameOf(element).trimmed().isEmpty())
                << BatchRenameCore::rawValue(feature) << ": " << widget->metaObject()->className() << " "
                << widget->objectName().toStdString() << " has no accessible name";
        }
        application.workspace().returnHome();
        ASSERT_TRUE(QTest::qWaitFor([&] { return application.workbench().isHomeFaceShown(); }, 20000));
    }
}

// The rule editor's choices say what is chosen and what each control sets: every radio option
// (位置, 类型, …) is checkable and checked exactly while it is the chosen one, and the rename
// workbench's three conversion dropdowns are named by what they set, their choice being the value.
TEST_F(ScreenReader, RadioOptionsReportTheirCheckAndDropdownsNameWhatTheySet) {
    application.workspace().openHomeFeature(WorkspaceFeature::fileRename);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !application.workbench().isHomeFaceShown(); }, 20000));
    QCoreApplication::processEvents();

    const auto options = application.window().findChildren<FormalWorkbenchRadioOption*>();
    ASSERT_FALSE(options.isEmpty());
    bool someChecked = false;
    for (FormalWorkbenchRadioOption* option : options) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(option);
        ASSERT_NE(element, nullptr);
        EXPECT_TRUE(element->state().checkable) << option->title().toStdString();
        EXPECT_EQ(bool(element->state().checked), option->isSelected()) << option->title().toStdString();
        someChecked = someChecked || option->isSelected();
    }
    EXPECT_TRUE(someChecked);
    // A click on the chosen option keeps it chosen and checked.
    FormalWorkbenchRadioOption* chosen = nullptr;
    for (FormalWorkbenchRadioOption* option : options) {
        if (option->isSelected()) chosen = option;
    }
    ASSERT_NE(chosen, nullptr);
    chosen->click();
    EXPECT_TRUE(chosen->isChecked());

    struct Named {
        const char* identifier;
        const char* purpose;
    };
    for (const Named& named : {Named{"rule-word-case", "大小写转换"}, Named{"rule-simplified-traditional", "繁简体转换"},
                               Named{"rule-pinyin", "中文转拼音"}}) {
        auto* dropdown = application.window().findChild<FormalWorkbenchDropdown*>(QString::fromUtf8(named.identifier));
        ASSERT_NE(dropdown, nullptr) << named.identifier;
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(dropdown);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(accessibleNameOf(element), QString::fromUtf8(named.purpose));
        EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("不改变"));
    }
}

} // namespace
} // namespace LQBatchRename::Testing
