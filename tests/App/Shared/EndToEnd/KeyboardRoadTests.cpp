// The real window driven by the keyboard alone: from the first row of the sidebar, Tab walks through
// every control of the rename workbench, into the file table and out of it again; inside the table
// the arrows move between the cells.

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "EndToEndApplication.h"
#include "EndToEndHome.h"

#include "App/Views/Workspace/MainWorkspaceView.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "support/RoomyDesktop.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace LQBatchRename::Testing {
namespace {

namespace fs = std::filesystem;

// More presses than the workbench has controls: a walk that needs more is stuck somewhere.
constexpr int kTabBound = 80;

class KeyboardRoad : public ::testing::Test {
protected:
    void SetUp() override {
        QTest::qWait(20);
        const fs::path folder = EndToEndHome::freshFolder("keyboard-road");
        for (const char* name : {"报告1.txt", "报告2.txt"}) std::ofstream(folder / name) << name;
        application.workspace().openHomeFeature(WorkspaceFeature::fileRename);
        application.workspace().imports().addURLs({(folder / "报告1.txt").string(), (folder / "报告2.txt").string()});
        table = application.window().findChild<QTableView*>(QStringLiteral("file-collection-table"));
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return table->isVisible() && table->model()->rowCount() == 2; }, 20000));
        application.window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&application.window()));
        auto* first = application.window().findChild<QWidget*>(QStringLiteral("workspace-feature-navigation-") +
                                                               QString::fromUtf8(caseName(WorkspaceFeature::fileRename).data()));
        ASSERT_NE(first, nullptr);
        first->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), first);
    }

    // Presses `key` on whatever holds the focus and answers the widget that holds it after.
    static QWidget* press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QWidget* focused = QApplication::focusWidget();
        EXPECT_NE(focused, nullptr);
        if (!focused) return nullptr;
        QTest::keyClick(focused, key, modifiers);
        QCoreApplication::processEvents();
        return QApplication::focusWidget();
    }

    bool inTable(const QWidget* widget) const { return widget && (widget == table || table->isAncestorOf(widget)); }

    int newNameColumn() const {
        for (int column = 0; column < table->model()->columnCount(); ++column) {
            if (table->model()->headerData(column, Qt::Horizontal).toString() == QStringLiteral("新文件名")) return column;
        }
        return -1;
    }

    ScopedRoomyDesktop desktop;
    EndToEndApplication application;
    QTableView* table = nullptr;
};

TEST_F(KeyboardRoad, TabWalksIntoTheFileTableAndOutAgainPastEveryListButton) {
    std::set<QString> reached;
    int presses = 0;
    while (!inTable(QApplication::focusWidget()) && presses < kTabBound) {
        QWidget* now = press(Qt::Key_Tab);
        ++presses;
        if (now) reached.insert(now->objectName());
    }
    ASSERT_TRUE(inTable(QApplication::focusWidget())) << "the table is never reached by Tab";

    // Inside the table the arrows move: right reaches the new name's cell of the first row.
    const int column = newNameColumn();
    ASSERT_GE(column, 0);
    table->setCurrentIndex(table->model()->index(0, 0));
    for (int step = 0; step < column; ++step) press(Qt::Key_Right);
    EXPECT_TRUE(inTable(QApplication::focusWidget()));
    EXPECT_EQ(table->currentIndex().column(), column) << "the arrows do not reach 新文件名";
    press(Qt::Key_Down);
    EXPECT_EQ(table->currentIndex().row(), 1);

    // Tab leaves the table, and the walk goes on through every other control back to where it began.
    QWidget* next = press(Qt::Key_Tab);
    EXPECT_FALSE(inTable(next)) << "Tab stays in the table";
    for (int more = 0; more < kTabBound && next; ++more) {
        reached.insert(next->objectName());
        next = press(Qt::Key_Tab);
    }
    for (const char* button : {"toolbar-add-files", "toolbar-import-files-from-folders", "toolbar-clear-list"}) {
        EXPECT_TRUE(reached.count(QString::fromUtf8(button))) << button << " is never reached by Tab";
    }

    // Shift+Tab leaves it backwards, and Ctrl+Tab (Ctrl+Shift+Tab) either way, as it leaves a text field.
    struct Leave {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Leave& leave : {Leave{"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier},
                               Leave{"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier},
                               Leave{"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier}}) {
        table->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(inTable(QApplication::focusWidget()));
        EXPECT_FALSE(inTable(press(leave.key, leave.modifiers))) << leave.name << " stays in the table";
    }
}

} // namespace
} // namespace LQBatchRename::Testing
