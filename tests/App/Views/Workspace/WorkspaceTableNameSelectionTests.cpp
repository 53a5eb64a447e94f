/*
 * Checks how one name cell in a table is selected, copied with Ctrl+C and deselected again,
 * against a real window with keyboard focus. The fixture puts the table beside a line edit that
 * can take the focus away, and hands the selection a recording clipboard, so copies can be told
 * apart from what Qt's own table would put on the system clipboard. A name is identified by row id
 * and column, with its source text given at the click. Since a second click on the same name
 * deselects it, a test must clear the selection before it selects that name again.
 */
#include "WorkspaceClipboardFake.h"

#include "App/Views/Workspace/WorkspaceTableNameSelection.h"
#include "support/QtTestApplication.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace LQBatchRename::Testing {
namespace {

// The wrapped form a cell draws, and the source the model holds.
const std::string kSource = "一份很长的名字\n第二段.txt";

class TableNameSelection : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to run before the first widget is created, because Qt needs an application object
        // for that.
        qtTestApplication();
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        auto* row = new QHBoxLayout(window.get());
        table = new QTableView(window.get());
        // With 200 rows in a 300 px window the table has something to scroll.
        model = new QStandardItemModel(200, 3, table);
        table->setModel(model);
        elsewhere = new QLineEdit(window.get());
        row->addWidget(table);
        row->addWidget(elsewhere);
        selection = new WorkspaceTableNameSelection(*table, &clipboard);
        window->show();
        window->activateWindow();
        // Focus and window activation are part of what is tested, so the tests cannot start in a
        // window that is not active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        table->setFocus();
    }
    void select() {
        ASSERT_EQ(selection->nameClicked("r1", 1, kSource), WorkspaceNameSelection::ClickOutcome::selected);
        ASSERT_TRUE(selection->isSelected("r1", 1));
    }

    // Declared before the windows, so it is destroyed after the table that the selection works on.
    RecordingClipboard clipboard;
    std::unique_ptr<QWidget> window;
    QTableView* table = nullptr;
    QStandardItemModel* model = nullptr;
    QLineEdit* elsewhere = nullptr;
    // Kept in the fixture so that the second window stays open while the case that opened it is
    // checked.
    std::unique_ptr<QWidget> other;
    WorkspaceTableNameSelection* selection = nullptr;
};

TEST_F(TableNameSelection, CtrlCCopiesTheSourceOfTheSelectedName) {
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(clipboard.copies.isEmpty()) << "nothing selected";

    select();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(clipboard.copies.size(), 1);
    EXPECT_EQ(clipboard.copies.front().toStdString(), kSource);

    // The same click that selected the name now deselects it, and the next Ctrl+C adds no further
    // copy.
    EXPECT_EQ(selection->nameClicked("r1", 1, kSource), WorkspaceNameSelection::ClickOutcome::cleared);
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard.copies.size(), 1);
}

TEST_F(TableNameSelection, CtrlCWithoutASelectedNameCopiesNoCellText) {
    // The stock table would copy the current cell's display text, the wrapped form of a name.
    model->setData(model->index(0, 1), QString::fromUtf8("一份很长的名字\u2028第二段.txt"));
    table->setCurrentIndex(model->index(0, 1));
    // A marker on the system clipboard: if the table's own copy ran, it would be overwritten.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(clipboard.copies.isEmpty());
}

TEST_F(TableNameSelection, TransientSelectionEndsOnWhatMovesOrReplacesIt) {
    struct Case {
        const char* name;
        std::function<void()> act;
        bool stays;
    };
    // The cases run in this order on one model. The reset puts 200 rows back, because the removal
    // after it needs rows 5 and 6 to exist.
    const std::vector<Case> cases{
        {"scroll", [this] { table->verticalScrollBar()->setValue(table->verticalScrollBar()->value() + 3); }, false},
        {"press outside the table", [this] { QTest::mouseClick(elsewhere, Qt::LeftButton); }, false},
        {"Escape", [this] { QTest::keyClick(table, Qt::Key_Escape); }, false},
        {"model reset", [this] { model->setRowCount(0); model->setRowCount(200); }, false},
        {"rows removed", [this] { model->removeRows(5, 2); }, false},
        {"another press in the table", [this] { selection->clear(); }, false},
        {"the name's text changes", [this] { selection->noteText("r1", 1, "其他.txt"); }, false},
        {"rows added", [this] { model->insertRows(0, 1); }, true},
        {"rows moved", [this] { model->moveRows({}, 3, 1, {}, 8); }, true},
        {"the same text noted", [this] { selection->noteText("r1", 1, kSource); }, true},
        {"another name's text changes", [this] { selection->noteText("r2", 1, "其他.txt"); }, true},
        {"the focus moves on in the window", [this] { elsewhere->setFocus(Qt::TabFocusReason); }, false},
        {"another window takes the focus",
         [this] {
             // This case stands last, since afterwards the fixture's window is no longer the
             // active one.
             other = std::make_unique<QWidget>();
             other->show();
             other->activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(other.get()));
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table->setFocus();
        select();
        // Created after the selection is made, so the signal for selecting is not counted.
        QSignalSpy changed(selection, &WorkspaceTableNameSelection::selectionChanged);
        c.act();
        QCoreApplication::processEvents();
        EXPECT_EQ(selection->isSelected("r1", 1), c.stays);
        // An ending selection reports itself exactly once, and a surviving one stays silent.
        EXPECT_EQ(changed.count(), c.stays ? 0 : 1);
        // Needed after the cases that keep the selection: the click in the next round would
        // otherwise clear the name instead of selecting it.
        selection->clear();
    }
}

TEST_F(TableNameSelection, ModelReplacedLaterStillEndsTheSelection) {
    auto* second = new QStandardItemModel(10, 3, table);
    table->setModel(second);
    select();
    // The row goes from the model set after the selection object was built, so the object has to
    // follow the table's current model, not the first one.
    second->removeRows(0, 1);
    EXPECT_FALSE(selection->isSelected("r1", 1));
}

} // namespace
} // namespace LQBatchRename::Testing
