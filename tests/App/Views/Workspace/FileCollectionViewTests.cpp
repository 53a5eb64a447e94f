#include "WorkspaceFacesTestSupport.h"

#include "App/Views/Workspace/FileCollectionView.h"
#include "App/Views/Workspace/WorkspaceCollectionToolbar.h"
#include "App/Views/Workspace/WorkspaceFileTableModel.h"
#include "App/Views/Workspace/WorkspaceListDragTypes.h"
#include "App/Views/Workspace/WorkspaceOverlayTransition.h"
#include "App/Views/Workspace/WorkspaceProcessingControls.h"
#include "App/Views/Workspace/WorkspaceTaskListEmptyState.h"
#include "App/Views/Workspace/WorkspaceTaskListView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <tuple>

namespace LQBatchRename::Testing {
namespace {

class FolderOpenerStub final : public WorkspaceFolderOpening {
public:
    bool isDirectory(const std::string&) const override { return true; }
    void openFolder(const std::string&) override {}
};

class FileCollectionArea : public WorkspaceFacesTest {
protected:
    void SetUp() override {
        WorkspaceFacesTest::SetUp();
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        area = new FileCollectionView(*viewModel, *harness.main, chooser, opener, window.get());
        area->setOverlayTransitionsEnabled(false);
        column->addWidget(area);
        window->show();
        settle();
    }
    void settle() {
        harness.main->runAll();
        QCoreApplication::processEvents();
    }
    bool shown(const QWidget* widget) const { return widget && widget->isVisibleTo(window.get()); }

    // Sends a drag that enters the area's middle and, when `drop`, lands there; true when accepted.
    bool drag(const QList<QUrl>& urls, bool drop, bool withRowType = false) {
        QMimeData data;
        data.setUrls(urls);
        if (withRowType) data.setData(QString::fromLatin1(kWorkspaceReorderRowMimeType), "r0");
        const QPoint at = area->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(area, &enter);
        if (!enter.isAccepted() || !drop) return enter.isAccepted();
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(area, &dropped);
        return dropped.isAccepted() && dropped.dropAction() != Qt::IgnoreAction;
    }
    QUrl local(const std::string& name) {
        const std::string path = harness.scratch.path() + "/" + name;
        std::ofstream(path) << "x";
        return QUrl::fromLocalFile(QString::fromStdString(path));
    }

    FolderOpenerStub opener;
    FileCollectionView* area = nullptr;
};

TEST_F(FileCollectionArea, EachPieceShowsOnlyInItsState) {
    struct Case {
        const char* name;
        WorkspaceFeature feature;
        int rows;
        bool meta, list, card, creation, bar;
    };
    const Case cases[] = {
        {"empty rename", WorkspaceFeature::fileRename, 0, false, false, true, false, false},
        {"rename with rows", WorkspaceFeature::fileRename, 3, true, true, false, false, true},
        {"folder rename with rows", WorkspaceFeature::folderRename, 2, true, true, false, false, true},
        {"attributes with rows", WorkspaceFeature::fileAttributes, 2, true, true, false, false, false},
        {"extraction with rows", WorkspaceFeature::fileExtraction, 2, true, true, false, false, false},
        {"empty folder creation", WorkspaceFeature::createFolders, 0, false, false, false, true, false},
    };
    EXPECT_EQ(area->objectName(), QStringLiteral("file-collection"));
    for (const auto& c : cases) {
        viewModel->setSelectedFeature(c.feature);
        settle();
        listRows(c.rows);
        settle();
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(shown(area->toolbar()));
        EXPECT_EQ(shown(area->metaBar()), c.meta);
        EXPECT_EQ(shown(area->taskListView()), c.list);
        EXPECT_EQ(shown(area->emptyState()->card()), c.card);
        EXPECT_EQ(shown(area->emptyState()->creationState()), c.creation);
        EXPECT_EQ(shown(area->processingControls()), c.bar);
        viewModel->setRows({});
        settle();
    }
}

TEST_F(FileCollectionArea, TheListShowsTheRowsOfEveryFeatureThroughTheFileTable) {
    ASSERT_NE(area->fileTableModel(), nullptr);
    EXPECT_EQ(area->taskListView()->model(), area->fileTableModel());
    for (const WorkspaceFeature feature : {WorkspaceFeature::fileRename, WorkspaceFeature::fileAttributes,
                                           WorkspaceFeature::fileExtraction, WorkspaceFeature::createFiles}) {
        SCOPED_TRACE(static_cast<int>(feature));
        viewModel->setSelectedFeature(feature);
        listRows(3);
        settle();
        const QAbstractItemModel* shown = area->taskListView()->model();
        ASSERT_EQ(shown->rowCount(), 3);
        EXPECT_EQ(shown->columnCount(), static_cast<int>(columns(listKind(feature)).size()));
        EXPECT_EQ(shown->index(2, 0).data(WorkspaceTaskListView::rowIDRole).toString().toStdString(),
                  viewModel->rows()[2].id());
        EXPECT_EQ(area->taskListView()->rowHeight(0), area->fileTableModel()->rowHeight(0));
        viewModel->setRows({});
        settle();
    }
}

TEST_F(FileCollectionArea, LocalFilesDroppedAreImportedAndForeignOnesFiltered) {
    const QList<QUrl> urls{local("a.txt"), local("b.txt"), QUrl(QStringLiteral("sftp://host/c.txt")), local("d.txt")};
    EXPECT_TRUE(drag(urls, false));
    EXPECT_TRUE(viewModel->isDropTargeted());
    EXPECT_TRUE(drag(urls, true));
    EXPECT_FALSE(viewModel->isDropTargeted());
    ASSERT_TRUE(driveUntil(harness, [&] { return !viewModel->isBusy(); }));
    settle();
    EXPECT_EQ(viewModel->rows().size(), 3U);
    auto* toast = qobject_cast<QLabel*>(area->importFilterToast());
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast, area->findChild<QWidget*>(QStringLiteral("workspace-import-filter-toast")));
    EXPECT_TRUE(shown(toast));
    EXPECT_EQ(toast->text(), QString::fromUtf8("已为您过滤1个无法识别或已存在的文件"));
    EXPECT_TRUE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
    harness.main->advance(std::chrono::seconds(3));
    settle();
    EXPECT_FALSE(shown(toast));
}

TEST_F(FileCollectionArea, RefusedDragsNeverLightTheHighlight) {
    const QList<QUrl> urls{local("a.txt")};
    {
        // A batch that starts while the drag hovers puts the highlight out at the next move.
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = area->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(area, &enter);
        EXPECT_TRUE(viewModel->isDropTargeted());
        setBusy(true);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(area, &move);
        EXPECT_FALSE(viewModel->isDropTargeted());
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(area, &leave);
    }
    settle();
    // Busy: the drop still lands so that its items are counted, but nothing is imported.
    EXPECT_FALSE(drag(urls, true));
    EXPECT_FALSE(viewModel->isDropTargeted());
    EXPECT_EQ(viewModel->importFilterCount(), 1);
    setBusy(false);

    EXPECT_FALSE(drag({QUrl(QStringLiteral("sftp://host/x"))}, true));
    EXPECT_FALSE(viewModel->isDropTargeted());
    EXPECT_EQ(viewModel->importFilterCount(), 2);

    EXPECT_FALSE(drag(urls, true, /*withRowType=*/true));
    EXPECT_FALSE(viewModel->isDropTargeted());
    EXPECT_EQ(viewModel->importFilterCount(), 3);

    viewModel->setSelectedFeature(WorkspaceFeature::createFolders);
    settle();
    EXPECT_FALSE(drag(urls, false));
    EXPECT_FALSE(viewModel->isDropTargeted());
    settle();
    EXPECT_TRUE(viewModel->rows().empty());
}

TEST_F(FileCollectionArea, SlotsFollowTheirPresentations) {
    int made = 0;
    area->setResultDialogFactory([&](QWidget* parent) {
        ++made;
        auto* dialog = new QWidget(parent);
        dialog->setObjectName(QStringLiteral("test-result"));
        return dialog;
    });
    const WorkspaceExtractionResultPresentation failure(WorkspaceExtractionResultKind::failure, std::nullopt, 0, 2, 0,
                                                        std::string("x"));
    viewModel->setSelectedFeature(WorkspaceFeature::fileExtraction);
    settle();
    EXPECT_EQ(made, 0);
    viewModel->setExtractionResultPresentation(failure);
    settle();
    ASSERT_NE(area->resultDialog(), nullptr);
    EXPECT_EQ(area->resultDialog()->objectName(), QStringLiteral("test-result"));
    EXPECT_EQ(made, 1);
    viewModel->setExtractionResultPresentation(std::nullopt);
    settle();
    EXPECT_EQ(area->resultDialog(), nullptr);

    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    viewModel->setExtractionResultPresentation(failure);
    settle();
    EXPECT_EQ(area->resultDialog(), nullptr) << "a rename never shows an extraction result";
    viewModel->setExtractionResultPresentation(std::nullopt);

    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    settle();
    EXPECT_EQ(area->progressOverlay(), nullptr);
    EXPECT_TRUE(drag({local("a.txt")}, true));
    ASSERT_NE(area->importProgress(), nullptr);
    EXPECT_EQ(area->importProgress(), area->progressOverlay());
    ASSERT_TRUE(driveUntil(harness, [&] { return !viewModel->isBusy(); }));
    settle();
    EXPECT_EQ(area->progressOverlay(), nullptr);
}

TEST_F(FileCollectionArea, ValidationNoticeShowsTheViewModelsMessage) {
    viewModel->setFilenameValidationNoticeMessage("名称不可包含 /");
    viewModel->setFilenameValidationNoticeVisible(true);
    settle();
    auto* toast = qobject_cast<QLabel*>(area->filenameValidationToast());
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->objectName(), QStringLiteral("workspace-filename-validation-toast"));
    EXPECT_TRUE(shown(toast));
    EXPECT_EQ(toast->text(), QString::fromUtf8("名称不可包含 /"));
    EXPECT_EQ(toast->size(), QSize(254, 66));
    EXPECT_EQ(toast->font().pixelSize(), 16);

    // Slightly too wide for one line at 16 px: shrinks; far too wide: stops at 0.78 and wraps.
    const double fullWidth = QFontMetricsF(toast->font()).horizontalAdvance(QStringLiteral("名"));
    const int slightlyWide = static_cast<int>(std::ceil(254 * 1.05 / fullWidth));
    auto repeated = [](int count) {
        std::string text;
        for (int index = 0; index < count; ++index) text += "名";
        return text;
    };
    for (const auto& [count, smallest, largest] : {std::tuple{slightlyWide, 14, 15}, std::tuple{60, 13, 13}}) {
        viewModel->setFilenameValidationNoticeMessage(repeated(count));
        settle();
        EXPECT_GE(toast->font().pixelSize(), smallest) << count;
        EXPECT_LE(toast->font().pixelSize(), largest) << count;
    }
    viewModel->setFilenameValidationNoticeVisible(false);
    settle();
    EXPECT_FALSE(shown(toast));
}

TEST_F(FileCollectionArea, AListAtTheTopKeepsAnOffsetRememberedFurtherDown) {
    struct Case {
        double remembered;
        double kept;
    };
    // The list here sits at the top: it overwrites only a remembered offset that is itself at the top.
    for (const Case c : {Case{0.4, 0}, Case{300, 300}}) {
        viewModel->persistListDocumentOffset(c.remembered, WorkspaceFeature::fileRename);
        viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
        settle();
        viewModel->setSelectedFeature(WorkspaceFeature::folderRename);
        settle();
        EXPECT_DOUBLE_EQ(viewModel->listDocumentOffset(WorkspaceFeature::fileRename), c.kept) << c.remembered;
        viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
        settle();
    }
}

TEST_F(FileCollectionArea, ReorderReleasedOutsideTheListSaysItWasCancelledUnlessBusy) {
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy" : "idle");
        listRows(3);
        settle();
        WorkspaceTaskListView* list = area->taskListView();
        list->beginRowDrag("r1");
        auto status = viewModel->operationStatus();
        status.message = "before";
        viewModel->setOperationStatus(status);
        setBusy(busy);
        // The middle of the list, clear of its edge zones, holds no row here: nothing takes the drop.
        list->handleReorderEnded(list->viewport()->mapToGlobal(list->viewport()->rect().center()));
        settle();
        EXPECT_EQ(list->draggedRowID(), std::nullopt);
        EXPECT_EQ(viewModel->operationStatus().message, busy ? "before" : "已取消调整顺序");
        EXPECT_EQ(viewModel->rows()[1].id(), "r1");
        setBusy(false);
        viewModel->setRows({});
        settle();
    }
}

TEST(WorkspaceOverlayTransitionTimings, ToastsAndTheProgressOverlayEaseOutUnlessMotionIsReduced) {
    EXPECT_EQ(workspaceToastTransition(false).milliseconds, 140);
    EXPECT_EQ(workspaceProgressOverlayTransition(false).milliseconds, 160);
    EXPECT_EQ(workspaceToastTransition(true).milliseconds, 0);
    EXPECT_EQ(workspaceProgressOverlayTransition(true).milliseconds, 0);
}

TEST_F(FileCollectionArea, OverlaysFadeInAndStayUntilTheyHaveFadedOut) {
    area->setOverlayTransitionsEnabled(true);
    viewModel->setFilenameValidationNoticeMessage("名称不可包含 /");
    viewModel->setFilenameValidationNoticeVisible(true);
    settle();
    QWidget* toast = area->filenameValidationToast();
    ASSERT_TRUE(shown(toast));
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(toast->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_LT(effect->opacity(), 1.0) << "it starts transparent";
    EXPECT_TRUE(QTest::qWaitFor([&] { return effect->opacity() == 1.0; }, 2000));

    viewModel->setFilenameValidationNoticeVisible(false);
    settle();
    EXPECT_TRUE(shown(toast)) << "still fading out";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(toast); }, 2000));

    // Shown again while it fades out: the fade-out never hides it.
    viewModel->setFilenameValidationNoticeVisible(true);
    settle();
    viewModel->setFilenameValidationNoticeVisible(false);
    settle();
    viewModel->setFilenameValidationNoticeVisible(true);
    settle();
    QTest::qWait(300);
    EXPECT_TRUE(shown(toast));
    EXPECT_EQ(effect->opacity(), 1.0);
}

} // namespace
} // namespace LQBatchRename::Testing
