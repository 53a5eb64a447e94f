/*
 * Drives the row delegate inside a real table view and checks it from outside: through clicks and
 * keys, tooltips, and the colour of single pixels in a grab of the viewport. Input goes to the
 * view, the delegate turns it into changes of the view model, and the tests read rows, manual
 * names and notices back from there. Rows must be listed before columns are laid out, because the
 * probe points come from the current cell geometry. Closed editors are deleted late, so events are
 * run before looking for one. Two derived fixtures repeat the setup on the task list's own view
 * and for creation lists.
 */
#include "App/Views/Workspace/WorkspaceFileRowDelegate.h"

#include "App/Views/Workspace/WorkspaceFacesTestSupport.h"
#include "App/Views/Workspace/WorkspaceFileRowCellLayout.h"
#include "App/Views/Workspace/WorkspaceFileTableModel.h"
#include "App/Views/Workspace/WorkspaceInlineNameEditor.h"
#include "App/Views/Workspace/WorkspaceListColumns.h"
#include "App/Views/Workspace/WorkspaceNativeReorder.h"
#include "App/Views/Workspace/WorkspaceQtMeasuringFont.h"
#include "App/Views/Workspace/WorkspaceRowAffordancePainters.h"
#include "App/Views/Workspace/WorkspaceTaskListView.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace LQBatchRename::Testing {
namespace {

using Column = WorkspaceListColumn;

constexpr int tableWidth = 800;
// The vertical header is fixed to this height, so an offset from a cell's top, such as y + 3,
// meets the same part of the row in each test.
constexpr int rowHeight = 62;

// The task table as the list puts it together: the model over the view model, the row delegate,
// sections from the column layout, 62-px rows, in an 800-px viewport.
class WorkspaceFileRowDelegateTest : public WorkspaceFacesTest {
protected:
    // The base class goes first: it makes the view model that the table model refers to and the
    // window that becomes the view's parent.
    void SetUp() override {
        WorkspaceFacesTest::SetUp();
        model = std::make_unique<WorkspaceFileTableModel>(
            WorkspaceFileTableSources{*viewModel, viewModel->list(), viewModel->preview(), viewModel->notices()});
        model->setRowLayout(tableWidth, WorkspaceMeasuringFont{});
        // Read once, here, so a derived fixture has to set the flag before SetUp runs.
        if (onTaskList) {
            view = std::make_unique<WorkspaceTaskListView>(*viewModel, viewModel->list(), *harness.main, window.get());
        } else {
            view = std::make_unique<QTableView>(window.get());
        }
        view->setModel(model.get());
        delegate = new WorkspaceFileRowDelegate(*model, *view);
        view->setItemDelegate(delegate);
        view->horizontalHeader()->hide();
        view->verticalHeader()->hide();
        // With Fixed, rows keep the default section size whatever height their contents ask for.
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->verticalHeader()->setDefaultSectionSize(rowHeight);
        // No frame and no scroll bars: the viewport then fills the whole 800-px view, so the
        // columns laid out for tableWidth fit it exactly and the right-margin probe at tableWidth
        // − 5 is inside the grab.
        view->setFrameShape(QFrame::NoFrame);
        view->setShowGrid(false);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setGeometry(0, 0, tableWidth, 400);
        window->show();
    }
    // Takes things down in reverse order of use. The view goes first, since it shows the model and
    // is a child of the window; deleting it here detaches it, so the window does not delete it a
    // second time. The model goes before the base class drops the view model it refers to.
    void TearDown() override {
        view.reset();
        model.reset();
        WorkspaceFacesTest::TearDown();
    }

    // Lists `count` files (r0, r1, …) and lays the columns out.
    void list(int count) {
        listRows(count);
        layOut();
    }
    // Widths depend on the list kind, so this has to run after the rows or the feature are set.
    // Tests that call setRows themselves must call it too, or the cell rectangles they probe are
    // those of the earlier layout.
    void layOut() {
        const auto laidOut = WorkspaceListColumns::layout(model->listKind(), tableWidth);
        for (std::size_t i = 0; i < laidOut.size(); ++i) {
            view->horizontalHeader()->resizeSection(static_cast<int>(i), laidOut[i].sectionWidth);
        }
        // Lets the view carry out its postponed layout before a test asks for cell rectangles.
        QCoreApplication::processEvents();
    }
    // A column that the current list kind lacks gives columns().size(), one past the last section,
    // so ask only for columns the kind has.
    int section(Column column) const {
        const auto& columns = model->columns();
        return static_cast<int>(std::find(columns.begin(), columns.end(), column) - columns.begin());
    }
    QRect cellRect(int row, Column column) const { return view->visualRect(model->index(row, section(column))); }
    QPoint centre(int row, Column column) const { return cellRect(row, column).center(); }
    // The centre of a row button (the operate column is the last: its cell starts at its section).
    QPoint buttonCentre(int row, bool remove) const {
        const QRect cell = cellRect(row, Column::operate);
        // Buttons start 14 and 50 px into the cell and their centres lie 16 px further: reveal at
        // x + 30, delete at x + 66.
        return {cell.x() + (remove ? 50 : 14) + 16, cell.center().y()};
    }
    void click(const QPoint& point) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        settle();
    }
    // Runs posted work, the deletion of closed editors included.
    static void settle() {
        QCoreApplication::processEvents();
        // processEvents alone does not deliver the deletion that deleteLater posts when no event
        // loop is running. Without this line editor() could still find an editor that has already
        // been closed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Searches the view's children by class, so null means that no editor widget exists, not
    // merely that none is visible.
    WorkspaceInlineNameEditor* editor() const { return view->findChild<WorkspaceInlineNameEditor*>(); }
    // The grab includes visible child widgets, so an open editor covers the cell painted beneath
    // it. Tests index the image with viewport coordinates, which match its pixels at a device
    // pixel ratio of 1.
    QImage shot() { return view->viewport()->grab().toImage(); }
    // Works on a copy of the rows and sets the whole list again, so the change reaches the table
    // the way any other row update does. The row must exist; the index is not checked.
    void markExecuting(int row) {
        auto rows = viewModel->rows();
        rows[static_cast<std::size_t>(row)].status = WorkspaceRowStatus::executing();
        viewModel->setRows(std::move(rows));
        QCoreApplication::processEvents();
    }

    bool onTaskList = false;
    std::unique_ptr<WorkspaceFileTableModel> model;
    std::unique_ptr<QTableView> view;
    WorkspaceFileRowDelegate* delegate = nullptr;
};

TEST_F(WorkspaceFileRowDelegateTest, AClickOnTheNewNameOpensTheEditorWithTheBaseNameAndExtension) {
    list(3);
    click(centre(1, Column::newName));

    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(delegate->editingRowID(), std::optional<std::string>("r1"));
    EXPECT_EQ(editor()->text(), QStringLiteral("item1"));
    EXPECT_EQ(editor()->extensionLabel()->text(), QStringLiteral(".txt"));
    // The editor covers the new-name column of its row, its side margins left out.
    EXPECT_EQ(editor()->geometry(), cellRect(1, Column::newName));
    // A platform that activates no window gives focus to no widget, so focus is required only
    // where some window has it.
    EXPECT_TRUE(editor()->field()->hasFocus() || !QApplication::focusWindow());
    EXPECT_EQ(delegate->openEditor(), editor());
    view->grab().save(screenshotPath(QStringLiteral("WorkspaceFileRowDelegate-editing.png")));
}

// The dot in "photos.2024" must not split the name: a folder has no extension, so the field holds
// all of it.
TEST_F(WorkspaceFileRowDelegateTest, AFolderEditsItsWholeNameWithoutAnExtension) {
    const std::string folder = harness.scratch.path() + "/photos.2024";
    std::filesystem::create_directory(folder);
    viewModel->setRows({WorkspaceFileRow("dir", WorkspaceFileImportMetadata{folder, true})});
    // The row was set without list(), so the columns have to be laid out here before a cell can be
    // clicked.
    layOut();
    ASSERT_TRUE(viewModel->rows()[0].isDirectory());

    click(centre(0, Column::newName));
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), QString::fromStdString(viewModel->rows()[0].previewName));
    EXPECT_TRUE(editor()->extensionLabel()->text().isEmpty() || editor()->extensionLabel()->isHidden());
}

// Each refusal is tried with a single cause: busy is lifted before the row is marked executing,
// and the original name is clicked in the other, idle row. The last step calls
// openPersistentEditor, which asks the delegate for an editor without a click, so the refusal
// cannot rest on click handling alone.
TEST_F(WorkspaceFileRowDelegateTest, TheEditorDoesNotOpenWhereRowsCannotBeRenamed) {
    list(2);
    setBusy(true);
    click(centre(0, Column::newName));
    EXPECT_EQ(editor(), nullptr) << "busy";
    setBusy(false);

    markExecuting(0);
    click(centre(0, Column::newName));
    EXPECT_EQ(editor(), nullptr) << "executing row";

    click(centre(1, Column::originalName));
    EXPECT_EQ(editor(), nullptr) << "original name";

    // Asked for directly, the delegate refuses an editor for the executing row as well.
    view->openPersistentEditor(model->index(0, section(Column::newName)));
    EXPECT_EQ(editor(), nullptr);
    EXPECT_FALSE(delegate->isEditing());
}

TEST_F(WorkspaceFileRowDelegateTest, ARefreshOfTheRowDoesNotOverwriteTheTypedText) {
    list(2);
    click(centre(0, Column::newName));
    ASSERT_NE(editor(), nullptr);
    // Selects the offered base name so that the typed keys replace it instead of being added to
    // it.
    editor()->field()->selectAll();
    QTest::keyClicks(editor()->field(), "draft");
    ASSERT_EQ(editor()->text(), QStringLiteral("draft"));

    // The preview of the row changes while the user types: the model reports new contents.
    const QModelIndex edited = model->index(0, section(Column::newName));
    // For a change to a single cell the view calls setEditorData on that cell's open editor. The
    // delegate must leave the typed text alone there, or each new preview would wipe out what the
    // user is typing.
    Q_EMIT model->dataChanged(edited, edited);
    QCoreApplication::processEvents();

    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), QStringLiteral("draft"));
}

TEST_F(WorkspaceFileRowDelegateTest, ReturnCommitsThroughTheViewModelAndClosesTheEditor) {
    list(2);
    click(centre(1, Column::newName));
    ASSERT_NE(editor(), nullptr);
    editor()->field()->selectAll();
    QTest::keyClicks(editor()->field(), "renamed");
    QTest::keyClick(editor()->field(), Qt::Key_Return);
    // Unlike click(), keyClick runs no events afterwards, so the closed editor has to be cleared
    // away here before editor() can return null.
    settle();

    // Only the base name was typed; the extension is joined on again before the name is stored
    // under the row's id.
    EXPECT_EQ(viewModel->preview().manualPreviewName("r1"), std::optional<std::string>("renamed.txt"));
    EXPECT_FALSE(delegate->isEditing());
    EXPECT_EQ(editor(), nullptr);
}

TEST_F(WorkspaceFileRowDelegateTest, ARefusedCommitKeepsTheEditorOpenWithTheTypedNameAndSaysWhy) {
    list(1);
    click(centre(0, Column::newName));
    ASSERT_NE(editor(), nullptr);
    editor()->field()->selectAll();
    const QString typed(300, QLatin1Char('n')); // 300 characters: longer than a name may be
    QTest::keyClicks(editor()->field(), typed);
    // Makes sure the field itself did not cut the text, so that the refusal below comes from the
    // commit.
    ASSERT_EQ(editor()->field()->text(), typed);

    QTest::keyClick(editor()->field(), Qt::Key_Return);
    settle();
    // Return has already been refused once. A direct commit of the same text must be refused too
    // and report false, which tells the caller that the edit is still open.
    EXPECT_FALSE(delegate->commitOpenEdit());
    settle();
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(delegate->editingRowID(), std::optional<std::string>("r0"));
    // A refused name must leave no trace: the row has no manual name, not a shortened one.
    EXPECT_FALSE(viewModel->preview().manualPreviewName("r0"));
    // The name stays to be shortened, and the notice says it is too long (not that it holds a
    // forbidden character).
    EXPECT_EQ(editor()->field()->text(), typed);
    const std::string tooLong = "文件名过长：最多 255 个字节（一个汉字占 3 个字节），请缩短后再确认";
    EXPECT_TRUE(viewModel->notices().filenameValidationNoticeVisible());
    EXPECT_EQ(viewModel->notices().filenameValidationNoticeMessage(), tooLong);
    // The same sentence goes to the notice and to the operation status, so the two must not drift
    // apart.
    EXPECT_EQ(viewModel->operationStatus().message, tooLong);
}

TEST_F(WorkspaceFileRowDelegateTest, CancellingClosesTheEditorWithoutANewName) {
    list(1);
    click(centre(0, Column::newName));
    ASSERT_NE(editor(), nullptr);
    QTest::keyClicks(editor()->field(), "x");
    // The typed "x" is dropped: cancelling closes the editor without passing through the commit,
    // so no manual name appears.
    delegate->cancelOpenEdit();
    settle();

    EXPECT_EQ(editor(), nullptr);
    EXPECT_FALSE(delegate->isEditing());
    EXPECT_FALSE(viewModel->preview().manualPreviewName("r0"));
}

TEST_F(WorkspaceFileRowDelegateTest, ARowThatGoesAwayTakesItsEditorWithoutCommitting) {
    list(2);
    click(centre(1, Column::newName));
    ASSERT_NE(editor(), nullptr);
    QTest::keyClicks(editor()->field(), "zz");
    QString ended;
    // Declared after `ended`, so it is destroyed first and the connection is cut before the string
    // that the lambda writes to goes away.
    QObject listener; // ends the connection with the test
    QObject::connect(delegate, &WorkspaceFileRowDelegate::editingEnded, &listener,
                     [&](const QString& id) { ended = id; });

    // The row is removed behind the editor's back, through the view model, as any other part of
    // the program could do it.
    viewModel->list().remove("r1");
    settle();

    EXPECT_EQ(editor(), nullptr);
    EXPECT_FALSE(delegate->isEditing());
    // Ending is reported even though nothing was committed, and with the id of the row that has
    // just gone, so a listener can still tell which edit it was.
    EXPECT_EQ(ended, QStringLiteral("r1"));
    // r0 is the row that remains; the text typed for r1 must not land on it.
    EXPECT_FALSE(viewModel->preview().manualPreviewName("r0"));
    // The next edit opens normally.
    click(centre(0, Column::newName));
    EXPECT_EQ(delegate->editingRowID(), std::optional<std::string>("r0"));
}

TEST_F(WorkspaceFileRowDelegateTest, TheDeleteButtonRemovesItsRowOnlyWhenReleasedOnIt) {
    list(3);
    // Pressed on the button but released elsewhere: nothing.
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, buttonCentre(1, true));
    // Press and release must hit the same button. Letting go over the status column is how a user
    // backs out of a delete.
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre(1, Column::status));
    EXPECT_EQ(viewModel->rows().size(), 3u);

    click(buttonCentre(1, true));
    ASSERT_EQ(viewModel->rows().size(), 2u);
    // Removing the middle of r0, r1, r2 moves r2 up to index 1, which shows that the click hit its
    // own row and not a neighbour.
    EXPECT_EQ(viewModel->rows()[1].id(), "r2");

    setBusy(true);
    click(buttonCentre(0, true));
    EXPECT_EQ(viewModel->rows().size(), 2u) << "busy";
}

TEST_F(WorkspaceFileRowDelegateTest, TooltipsNameWhatIsUnderThePointer) {
    list(1);
    const QModelIndex grip = model->index(0, section(Column::sort));
    const QModelIndex status = model->index(0, section(Column::status));
    const QModelIndex operate = model->index(0, section(Column::operate));
    const QModelIndex original = model->index(0, section(Column::originalName));
    const QModelIndex path = model->index(0, section(Column::filePath));

    EXPECT_EQ(delegate->toolTip(grip, centre(0, Column::sort)), QStringLiteral("拖动以调整顺序"));
    EXPECT_EQ(delegate->toolTip(original, centre(0, Column::originalName)), QStringLiteral("item0.txt"));
    EXPECT_EQ(delegate->toolTip(path, centre(0, Column::filePath)),
              QString::fromStdString(viewModel->rows()[0].sourceURL()));
    EXPECT_EQ(delegate->toolTip(status, centre(0, Column::status)),
              QString::fromStdString(viewModel->rows()[0].status.taskListLabel(WorkspaceListKind::rename)));
    // Both buttons share one cell, so the index alone does not decide the text; the point does.
    // Halfway between the centres, 18 px right of the reveal button's, lies the gap: that button
    // ends at x + 46 and delete starts at x + 50.
    EXPECT_EQ(delegate->toolTip(operate, buttonCentre(0, false)), QStringLiteral("打开目录"));
    EXPECT_EQ(delegate->toolTip(operate, buttonCentre(0, true)), QStringLiteral("删除"));
    // Between the buttons there is nothing to explain.
    EXPECT_TRUE(delegate->toolTip(operate, buttonCentre(0, false) + QPoint(18, 0)).isEmpty());

    setBusy(true);
    EXPECT_TRUE(delegate->toolTip(grip, centre(0, Column::sort)).isEmpty()) << "a busy grip does not drag";
}

// An exact match, so the probed pixel must lie on plain fill, clear of text and smoothed edges.
bool isPressedFill(QRgb pixel) { return pixel == qRgb(0xED, 0xEF, 0xFF); }
// Asks for a clear lead of blue instead of one exact colour, so blended edges still count. The
// pressed fill does not pass: its blue leads red by only 0xFF − 0xED = 18.
bool isAccentish(QRgb pixel) { return qBlue(pixel) > qRed(pixel) + 40 && qBlue(pixel) > qGreen(pixel) + 30; }

TEST_F(WorkspaceFileRowDelegateTest, ThePressedRowIsFilledAcrossTheTable) {
    list(2);
    delegate->setPressedRowID(std::string("r1"));
    QImage image = shot();
    image.save(screenshotPath(QStringLiteral("WorkspaceFileRowDelegate-pressed.png")));

    // Three px below the row's top lies above the name, path and time fields, so only the row's
    // background is painted there.
    const int y = cellRect(1, Column::status).y() + 3;
    EXPECT_TRUE(isPressedFill(image.pixel(5, y))) << "side margin";
    EXPECT_TRUE(isPressedFill(image.pixel(tableWidth - 5, y))) << "right margin";
    EXPECT_FALSE(isPressedFill(image.pixel(5, cellRect(0, Column::status).y() + 3))) << "the other row";

    delegate->clearTransientInteractionChrome();
    EXPECT_FALSE(isPressedFill(shot().pixel(5, y)));
}

TEST_F(WorkspaceFileRowDelegateTest, HoverChromeFramesTheNameUnderThePointerExceptDuringARowDrag) {
    list(1);
    const QRect cell = cellRect(0, Column::originalName);
    // The field's left border runs 2 px in from the column.
    const QPoint border(cell.x() + 2, cell.center().y());
    // Taken before any hover, so the later match can only come from the frame.
    EXPECT_FALSE(isAccentish(shot().pixel(border)));

    QTest::mouseMove(view->viewport(), cell.center());
    QCoreApplication::processEvents();
    const QImage hovered = shot();
    hovered.save(screenshotPath(QStringLiteral("WorkspaceFileRowDelegate-hover.png")));
    EXPECT_TRUE(isAccentish(hovered.pixel(border)));

    // Moves the pointer off the name first. This checks that the frame goes away, and it makes the
    // next move a fresh entry into the cell.
    QTest::mouseMove(view->viewport(), centre(0, Column::status));
    QCoreApplication::processEvents();
    EXPECT_FALSE(isAccentish(shot().pixel(border)));

    // The drag flag belongs to the class, not to an instance, so it has to be set back below or
    // later tests would run as if a row were being dragged. No move follows the reset, so the
    // frame stays away.
    WorkspaceNativeReorderHandle::setDragging(true);
    QTest::mouseMove(view->viewport(), cell.center());
    QCoreApplication::processEvents();
    WorkspaceNativeReorderHandle::setDragging(false);
    EXPECT_FALSE(isAccentish(shot().pixel(border)));
}

TEST_F(WorkspaceFileRowDelegateTest, TheManualNameBadgeShowsOnlyWhileNotEditing) {
    list(1);
    const QRect cell = cellRect(0, Column::newName);
    // The field holds one line of the list's font, as the machine's fonts measure it.
    const double oneLine = std::ceil(workspaceMeasuringFont(WorkspaceRowAffordances::listFont()).lineHeight);
    // Computes the badge's place with the same layout functions that the cell layout tests cover,
    // from the measured line height. The probe therefore follows the machine's font instead of a
    // fixed pixel.
    const auto badgeCentre = [&] {
        const WorkspaceRowRect field =
            WorkspaceFileRowCellLayout::nameFieldRect({double(cell.x()), double(cell.y()), double(cell.width()),
                                                       double(cell.height())},
                                                      WorkspaceListKind::rename, oneLine);
        const auto badge = WorkspaceFileRowCellLayout::badgeRect(field);
        return QPoint(int(badge.x + badge.width / 2), int(badge.y + badge.height / 2) - 2);
    };
    EXPECT_FALSE(isAccentish(shot().pixel(badgeCentre())));

    // Sets the manual name through the view model, without an editor, so the badge is seen to
    // depend on the stored name and not on a finished edit.
    ASSERT_TRUE(viewModel->preview().updateManualPreviewBaseName("r0", "hand"));
    QCoreApplication::processEvents();
    const QImage withBadge = shot();
    withBadge.save(screenshotPath(QStringLiteral("WorkspaceFileRowDelegate-badge.png")));
    EXPECT_TRUE(isAccentish(withBadge.pixel(badgeCentre())));

    click(centre(0, Column::newName));
    ASSERT_NE(editor(), nullptr);
    editor()->hide(); // look under the editor
    EXPECT_FALSE(isAccentish(shot().pixel(badgeCentre())));
}

// The lock applies to one row: its delete click is ignored and its grip offers no tooltip, while
// the row below can still be removed. A busy workbench, by contrast, stops the buttons of all
// rows.
TEST_F(WorkspaceFileRowDelegateTest, AnExecutingRowKeepsItsButtonsAndGripStill) {
    list(2);
    markExecuting(0);
    click(buttonCentre(0, true));
    EXPECT_EQ(viewModel->rows().size(), 2u);
    EXPECT_TRUE(delegate->toolTip(model->index(0, section(Column::sort)), centre(0, Column::sort)).isEmpty());
    // The other row is unaffected.
    click(buttonCentre(1, true));
    EXPECT_EQ(viewModel->rows().size(), 1u);
}

// The range takes in a light blue and leaves out both white and the pressed fill, whose red is
// 0xED = 237 and so not below 235. A pressed row cannot pass for a selected name.
bool isSelectionFill(QRgb pixel) {
    return qBlue(pixel) > 240 && qRed(pixel) < 235 && qRed(pixel) > 200 && qGreen(pixel) < 240;
}

TEST_F(WorkspaceFileRowDelegateTest, AClickSelectsAReadOnlyNameAndASecondClickClearsIt) {
    list(1);
    const QRect cell = cellRect(0, Column::originalName);
    // Right of the short text, inside the text's line: only the selection paints there.
    const QPoint probe(cell.right() - 20, cell.center().y());
    EXPECT_FALSE(isSelectionFill(shot().pixel(probe)));

    click(cell.center());
    const QImage selected = shot();
    selected.save(screenshotPath(QStringLiteral("WorkspaceFileRowDelegate-selected-name.png")));
    EXPECT_TRUE(isSelectionFill(selected.pixel(probe)));

    click(cell.center());
    EXPECT_FALSE(isSelectionFill(shot().pixel(probe)));

    // While the workbench is busy a click on the new name selects it instead of editing it.
    const QRect newName = cellRect(0, Column::newName);
    setBusy(true);
    click(newName.center());
    EXPECT_EQ(editor(), nullptr);
    EXPECT_TRUE(isSelectionFill(shot().pixel(newName.right() - 20, newName.center().y())));
    // The second click takes the selection off again, so the executing-row check below starts from
    // an unselected name.
    click(newName.center());
    setBusy(false);

    // The new name of an executing row cannot be selected.
    markExecuting(0);
    click(centre(0, Column::newName));
    EXPECT_FALSE(isSelectionFill(shot().pixel(newName.right() - 20, newName.center().y())));
}

TEST_F(WorkspaceFileRowDelegateTest, CopyingASelectedNameCopiesItsSourceTextNotTheWrappedLines) {
    // 60 + 1 + 60 + 4 = 125 characters: too wide for one line of its column, yet well under the
    // 255 bytes a name may have.
    const std::string name = std::string(60, 'a') + "-" + std::string(60, 'b') + ".txt";
    const std::string path = harness.scratch.path() + "/" + name;
    std::ofstream(path) << "x";
    viewModel->setRows({WorkspaceFileRow("long", WorkspaceFileImportMetadata{path})});
    layOut();
    // Emptied first, so text left over from an earlier copy cannot satisfy the check.
    QGuiApplication::clipboard()->clear();

    click(centre(0, Column::originalName));
    view->setFocus();
    // The key goes to the table, not to a text field: a selected name is only painted, so the copy
    // has to be picked up from the view's own key events.
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);

    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(name));
}

// On the task list's own table the delegate answers the list's pressed highlight, outside-press
// commit and chrome reset.
class WorkspaceFileRowDelegateOnTaskListTest : public WorkspaceFileRowDelegateTest {
protected:
    // Set in the constructor because the test framework calls SetUp after it, and SetUp picks the
    // view's class by this flag.
    WorkspaceFileRowDelegateOnTaskListTest() { onTaskList = true; }
    // The cast holds because SetUp built a WorkspaceTaskListView for this fixture; it is valid
    // only once SetUp has run.
    WorkspaceTaskListView& taskList() { return static_cast<WorkspaceTaskListView&>(*view); }
};

TEST_F(WorkspaceFileRowDelegateOnTaskListTest, PaintsTheListsPressedRow) {
    list(2);
    const int y = cellRect(1, Column::status).y() + 3;
    // The list names the pressed row by index, while the delegate's own setter takes a row id; the
    // same fill must result from both.
    taskList().setTransientRowPressed(1);
    EXPECT_TRUE(isPressedFill(shot().pixel(5, y)));
    taskList().clearTransientRowPress();
    EXPECT_FALSE(isPressedFill(shot().pixel(5, y)));
}

TEST_F(WorkspaceFileRowDelegateOnTaskListTest, TheListsEndOfEditingCommitsTheOpenEdit) {
    list(2);
    click(centre(1, Column::newName));
    ASSERT_NE(editor(), nullptr);
    editor()->field()->selectAll();
    QTest::keyClicks(editor()->field(), "seam");

    // Commits with no key press, as the list does for a press outside the editor. The typed base
    // name must be stored with its extension, just as after Return.
    taskList().commitOpenNameEdit();
    settle();

    EXPECT_EQ(viewModel->preview().manualPreviewName("r1"), std::optional<std::string>("seam.txt"));
    EXPECT_EQ(editor(), nullptr);
}

TEST_F(WorkspaceFileRowDelegateOnTaskListTest, TheListsChromeResetClearsASelectedName) {
    list(1);
    const QRect cell = cellRect(0, Column::originalName);
    const QPoint probe(cell.right() - 20, cell.center().y());
    click(cell.center());
    ASSERT_TRUE(isSelectionFill(shot().pixel(probe)));
    // Called on the list, not on the delegate: the reset has to be passed on, or the name would
    // stay highlighted.
    taskList().clearTransientInteractionChrome();
    EXPECT_FALSE(isSelectionFill(shot().pixel(probe)));
}

// Creation lists: plain one-line labels, the reveal button only for a created item.
class WorkspaceCreationRowDelegateTest : public WorkspaceFileRowDelegateTest {
protected:
    // The feature is chosen first, since it decides the list kind from which layOut takes its
    // columns. Row c0 keeps the status that planned() gives it and c1 gets the one passed in, so a
    // test can compare the two side by side.
    void listPlanned(WorkspaceRowStatus secondStatus) {
        viewModel->setSelectedFeature(WorkspaceFeature::createFolders);
        std::vector<WorkspaceFileRow> rows;
        rows.push_back(WorkspaceFileRow::planned("c0", "新建文件夹 1", harness.scratch.path() + "/out", true));
        rows.push_back(WorkspaceFileRow::planned("c1", "新建文件夹 2", harness.scratch.path() + "/out", true));
        rows[1].status = std::move(secondStatus);
        viewModel->setRows(std::move(rows));
        layOut();
    }
};

TEST_F(WorkspaceCreationRowDelegateTest, RevealShowsOnlyForACreatedItem) {
    listPlanned(WorkspaceRowStatus::succeeded());
    ASSERT_EQ(model->listKind(), WorkspaceListKind::create);
    const QModelIndex first = model->index(0, section(Column::operate));
    const QModelIndex second = model->index(1, section(Column::operate));
    // An empty tooltip stands for a missing button: c0 has not been created, so there is nothing
    // to reveal, though its delete button still answers.
    EXPECT_TRUE(delegate->toolTip(first, buttonCentre(0, false)).isEmpty());
    EXPECT_EQ(delegate->toolTip(second, buttonCentre(1, false)), QStringLiteral("打开文件夹位置"));
    EXPECT_EQ(delegate->toolTip(first, buttonCentre(0, true)), QStringLiteral("删除"));
    // The folder to create in is the path column's text.
    EXPECT_EQ(delegate->toolTip(model->index(0, section(Column::path)), centre(0, Column::path)),
              QString::fromStdString(harness.scratch.path() + "/out"));
    shot().save(screenshotPath(QStringLiteral("WorkspaceFileRowDelegate-creation.png")));

    // Names are not edited in place in creation lists.
    click(centre(0, Column::fileName));
    EXPECT_EQ(editor(), nullptr);
    click(buttonCentre(0, true));
    // Stops before rows()[0] is read if the delete removed nothing or too much.
    ASSERT_EQ(viewModel->rows().size(), 1u);
    EXPECT_EQ(viewModel->rows()[0].id(), "c1");
}

} // namespace
} // namespace LQBatchRename::Testing
