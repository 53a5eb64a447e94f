// The real window on an 800 × 600 screen, at the least size the window allows there: the home
// tiles, the workbench's controls and the bottom bar stay on screen or within reach of a scroll,
// and a rename started with the start button goes through.

#include "RenameRoad.h"

#include "DesignSystem/Views/DesktopSurface.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>

namespace LQBatchRename::Testing {
namespace {

using namespace RenameRoadFiles;

// A desktop of 800 × 600 with a compositor, for the rest of the test.
class SmallDesktop final : public DesktopSurfaceQuery {
public:
    std::optional<QRect> availableArea(const QWidget&) const override { return QRect(0, 0, 800, 600); }
    bool isCompositing(const QWidget&) const override { return true; }
};

class SmallScreenRoad : public RenameRoad {
protected:
    void SetUp() override { installDesktopSurfaceQuery(std::make_shared<SmallDesktop>()); }

    // Every shown button of the window lies inside the window, or inside a scrolling area that
    // brings it into view.
    void expectEveryButtonWithinReach(const char* screen) const {
        QWidget& window = application->window();
        const QRect inside = window.rect();
        for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(&window) || button->width() <= 0) continue;
            bool scrolled = false;
            for (QWidget* parent = button->parentWidget(); parent && parent != &window; parent = parent->parentWidget()) {
                if (auto* area = qobject_cast<QAbstractScrollArea*>(parent); area && area->viewport()->isAncestorOf(button)) {
                    scrolled = true;
                }
            }
            if (scrolled) continue;
            const QRect place(button->mapTo(&window, QPoint(0, 0)), button->size());
            EXPECT_TRUE(inside.contains(place)) << screen << ": " << button->objectName().toStdString() << " \""
                                                << button->text().toStdString() << "\" at x " << place.x() << "–"
                                                << place.right() << ", y " << place.y() << "–" << place.bottom()
                                                << " is cut by the window's edge";
        }
    }
};

TEST_F(SmallScreenRoad, AtTheLeastSizeEveryControlIsReachableAndTheStartButtonStartsTheBatch) {
    const fs::path folder = EndToEndHome::freshFolder("small-screen") + "/files";
    write(folder, namedFiles({"a.txt", "b.txt"}));
    ASSERT_NO_FATAL_FAILURE(start("small-screen"));
    QWidget& window = application->window();
    EXPECT_LE(window.minimumSize().width(), 800);
    EXPECT_LE(window.minimumSize().height(), 600);
    window.resize(800, 600);
    QCoreApplication::processEvents();
    ASSERT_EQ(window.size(), QSize(800, 600));
    driver->screenshot("home");
    expectEveryButtonWithinReach("home");

    ASSERT_NO_FATAL_FAILURE(chooseOnHome(WorkspaceFeature::fileRename));
    window.resize(800, 600);
    QCoreApplication::processEvents();
    ASSERT_EQ(window.size(), QSize(800, 600));
    ASSERT_NO_FATAL_FAILURE(importFolder(folder, 2));
    ASSERT_NO_FATAL_FAILURE(selectTab("rule-editor-five-tabs", 1));
    ASSERT_NO_FATAL_FAILURE(driver->type(textArea("rename-insert-text"), QStringLiteral("new-")));
    driver->screenshot("workbench");
    expectEveryButtonWithinReach("workbench");

    // The start button is clicked where it shows (the driver scrolls it into view and refuses a
    // covered one), and the batch runs.
    EXPECT_EQ(startAndWait("started"), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_NE(treeOf(folder), namedFiles({"a.txt", "b.txt"})) << "the files were not renamed";
}

} // namespace
} // namespace LQBatchRename::Testing
