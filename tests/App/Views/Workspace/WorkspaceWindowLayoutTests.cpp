// What the user sees of the whole workbench, with the program's window themes in force and at the
// window sizes a user has (the least workbench window, 1024 × 768): captions on the panel's own
// surface, reasons, dates and cut texts that read whole or read as cut, menus inside the window,
// a focus ring that shows on the blue start button, and the save path's placeholder.

#include "WorkspaceFacesTestSupport.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdown.h"
#include "App/Views/RuleEditorView/Controls/WorkbenchDropdownMenuPanel.h"
#include "App/Views/RuleEditorView/RuleEditorSequenceRules.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"
#include "App/Views/Workspace/MainWorkspaceView.h"
#include "App/Views/Workspace/WorkspaceFileRowDelegate.h"
#include "App/Views/Workspace/WorkspaceListColumns.h"
#include "App/Views/Workspace/WorkspaceRowAffordanceGeometry.h"
#include "App/Views/Workspace/WorkspaceRowAffordancePainters.h"
#include "App/Views/Workspace/WorkspaceTaskListView.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "App/Views/Workspace/WorkspaceRowStatusPresentation.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignWindowThemes.h"
#include "DesignSystem/Views/SystemAppearance.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>
#include <unistd.h>

namespace LQBatchRename::Testing {
namespace {

QString windowLayoutText(const char* text) { return QString::fromUtf8(text); }

class WindowLayoutAppearance final : public SystemAppearance {
public:
    SystemAppearanceState current() const override { return {}; }
};

class WorkspaceWindowLayout : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApplication();
        // As the program does: every window the application shows takes the theme.
        themes = std::make_unique<DesignWindowThemes>(appearance);
        viewModel = harness.make();
        window = std::make_unique<QWidget>();
        window->resize(1024, 768);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        root = new MainWorkspaceView(mainWorkspaceViewWorkbench(*viewModel), chooser, {true, false, windowLayoutText("批量助手")},
                                     mainWorkspacePanelMakers(*viewModel, *harness.main, chooser, opener, ports()),
                                     window.get());
        column->addWidget(root);
        viewModel->setIsHomeVisible(false);
        window->show();
        settle();
    }
    void TearDown() override {
        window.reset();
        settle();
        viewModel.reset();
        themes.reset();
    }
    RuleEditorEnvironment ports() {
        RuleEditorEnvironment environment;
        environment.mainExecutor = harness.main;
        environment.clock = harness.clock;
        environment.userDefaults = harness.defaults;
        return environment;
    }
    void settle() {
        harness.main->runAll();
        QCoreApplication::processEvents();
        harness.main->runAll();
    }
    template <typename T = QWidget>
    T* named(const char* name) const {
        return window->findChild<T*>(windowLayoutText(name));
    }
    void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        settle();
    }
    // Rows for fresh files of the scratch folder named `names`; a name that starts with "/" is an
    // existing item, listed as it is.
    void listFiles(const std::vector<std::string>& names, const WorkspaceRowStatus& status) {
        std::vector<WorkspaceFileRow> rows;
        for (std::size_t index = 0; index < names.size(); ++index) {
            const bool existing = names[index].starts_with('/');
            const std::string path = existing ? names[index] : harness.scratch.path() + "/" + names[index];
            if (!existing) std::ofstream(path) << "x";
            rows.emplace_back("r" + std::to_string(index), path);
            rows.back().status = status;
        }
        viewModel->setRows(std::move(rows));
        settle();
    }
    WorkspaceTaskListView* list() const { return window->findChild<WorkspaceTaskListView*>(); }
    // The header section titled `title`.
    int section(const QString& title) const {
        auto* model = list()->model();
        for (int column = 0; column < model->columnCount(); ++column) {
            if (model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() == title) return column;
        }
        ADD_FAILURE() << title.toStdString();
        return 0;
    }
    // What a pointer resting at `point` of the list's viewport shows as a tool tip.
    QString toolTipAt(const QPoint& point) {
        QToolTip::hideText();
        QHelpEvent event(QEvent::ToolTip, point, list()->viewport()->mapToGlobal(point));
        QCoreApplication::sendEvent(list()->viewport(), &event);
        settle();
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
    RuleEditorView* editor() const { return named<RuleEditorView>("rule-editor"); }
    // The window as it is drawn, and the colour of the panel's own surface.
    QImage drawn() const { return window->grab().toImage(); }

    WindowLayoutAppearance appearance;
    std::unique_ptr<DesignWindowThemes> themes;
    MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
    std::unique_ptr<QWidget> window;
    MainWorkspaceView* root = nullptr;
    HeldItemChooser chooser;
    RecordingFileManager opener;
};

// Every caption of the rule editor shows on the editor's surface: its corners are drawn in the
// surface's colour (a caption filled with the window's canvas shows as a grey box, and a box
// taller than its text covers the caption above it), and no two captions share a pixel.
void expectCaptionsOnTheSurface(QWidget* window, RuleEditorView* editor, const QImage& image, const QColor& surface) {
    const QList<QLabel*> labels = editor->findChildren<QLabel*>();
    std::vector<QRect> shown;
    for (QLabel* label : labels) {
        if (!label->isVisibleTo(window) || label->text().isEmpty() || label->width() < 4) continue;
        const QRect area(label->mapTo(window, QPoint(0, 0)), label->size());
        if (!editor->rect().contains(QRect(label->mapTo(editor, QPoint(0, 0)), label->size()))) continue;
        if (label->parentWidget()->objectName() == QStringLiteral("rule-editor-header")) continue; // on the header's fill
        SCOPED_TRACE(label->text().toStdString());
        for (const QPoint corner : {area.topLeft(), area.topRight(), area.bottomLeft(), area.bottomRight()}) {
            EXPECT_EQ(image.pixelColor(corner).name().toStdString(), surface.name().toStdString()) << corner.x() << "," << corner.y();
        }
        for (const QRect& other : shown) EXPECT_FALSE(other.intersects(area));
        shown.push_back(area);
    }
    EXPECT_GE(shown.size(), 4u);
}

TEST_F(WorkspaceWindowLayout, CaptionsStandOnThePanelSurfaceWithNumberingOffAndAfterATabSwitch) {
    const QColor surface = designQColor(DesignRuntimeTheme::environmentDefault().colors.surface);
    for (const WorkspaceFeature feature : {WorkspaceFeature::fileRename, WorkspaceFeature::fileExtraction}) {
        SCOPED_TRACE(std::string(caseName(feature)));
        viewModel->setSelectedFeature(feature);
        settle();
        if (feature == WorkspaceFeature::fileRename) {
            // 编号设置 unchecked, the 导入 tab shown, then back on 自定义, each by a click.
            RuleEditorSequenceRules* numbering = nullptr;
            for (auto* rules : editor()->findChildren<RuleEditorSequenceRules*>()) {
                if (rules->isVisibleTo(window.get())) numbering = rules;
            }
            ASSERT_NE(numbering, nullptr);
            click(numbering->enabledBox());
            ASSERT_FALSE(viewModel->ruleDraft().sequenceEnabled);
            auto* tabs = named("rule-editor-five-tabs");
            ASSERT_NE(tabs, nullptr);
            const auto buttons = tabs->findChildren<QAbstractButton*>();
            ASSERT_EQ(buttons.size(), 5);
            click(buttons[4]);
            ASSERT_EQ(viewModel->ruleDraft().selectedTab, WorkspaceRuleTab::importRule);
            click(buttons[0]);
            ASSERT_EQ(viewModel->ruleDraft().selectedTab, WorkspaceRuleTab::custom);
        }
        const QImage image = drawn();
        image.save(screenshotPath(QStringLiteral("window-layout-captions-%1.png").arg(QString::fromLatin1(caseName(feature)))));
        expectCaptionsOnTheSurface(window.get(), editor(), image, surface);
    }
}

// How far down the dark ink of `area` reaches from its first dark pixel row.
int inkHeight(const QImage& image, const QRect& area) {
    int top = -1;
    int bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 150) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
        }
    }
    return top < 0 ? 0 : bottom - top + 1;
}

// A failed row's reason reads whole: in the cell, on the lines the row is tall enough for, or,
// where a short row cuts it, in the tool tip of the pointer resting on it. The least window
// (long names wrap, the rows are tall) and a wide one (a short name, a row of the least height).
TEST_F(WorkspaceWindowLayout, AFailedRowsReasonReadsWholeInItsCellOrItsToolTip) {
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    listFiles({"报告_01_这是一个相当长的文件名用于查看换行.txt", "a.txt"}, WorkspaceRowStatus::failed("target-occupied"));
    const QString reason = QStringLiteral("目标文件已存在");
    const QFont font = list()->font();
    for (const QSize size : {QSize(1024, 768), QSize(1600, 900)}) {
        window->resize(size);
        settle();
        const int status = section(QStringLiteral("状态"));
        const QImage image = list()->viewport()->grab().toImage();
        image.save(screenshotPath(QStringLiteral("window-layout-status-%1.png").arg(size.width())));
        for (int row = 0; row < 2; ++row) {
            SCOPED_TRACE(testing::Message() << size.width() << " row " << row);
            const QRect cell = list()->visualRect(list()->model()->index(row, status));
            const WorkspaceStatusLabelLayout layout =
                WorkspaceStatusLabelGeometry::layout({double(cell.x()), double(cell.y()), double(cell.width()),
                                                      double(cell.height())}, true);
            const QRectF textRect(layout.text.x, layout.text.y, layout.text.width, layout.text.height);
            const QStringList lines = WorkspaceRowAffordances::statusTextLines(textRect, reason, font);
            const int ink = inkHeight(image, textRect.toRect().adjusted(0, 0, 0, -1));
            if (lines.join(QString()) == reason) {
                // Shown whole, on as many lines as it takes.
                EXPECT_GT(ink, (lines.size() - 1) * QFontMetrics(font).height()) << lines.join(u'|').toStdString();
            } else {
                EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.join(u'|').toStdString();
                EXPECT_TRUE(toolTipAt(textRect.center().toPoint()).startsWith(reason));
            }
            if (row == 0 && size.width() == 1024) {
                EXPECT_EQ(lines.join(QString()), reason) << "a tall row shows the reason whole";
            }
        }
    }
}

// An extraction row's dates break between the date and the time, never inside either: at the
// least window and at the program's first size, each part fits its cell's line whole.
TEST_F(WorkspaceWindowLayout, ExtractionDatesBreakOnlyBetweenTheDateAndTheTime) {
    viewModel->setSelectedFeature(WorkspaceFeature::fileExtraction);
    listFiles({"报告_01_这是一个相当长的文件名用于查看换行.txt", "a.txt"}, WorkspaceRowStatus::awaitingPreview());
    const QFontMetricsF metrics(list()->font());
    for (const QSize size : {QSize(1024, 768), QSize(1280, 768)}) {
        window->resize(size);
        settle();
        list()->viewport()->grab().save(screenshotPath(QStringLiteral("window-layout-extraction-%1.png").arg(size.width())));
        for (const char* title : {"创建时间", "修改时间"}) {
            const int column = section(windowLayoutText(title));
            for (int row = 0; row < 2; ++row) {
                const QString shown = list()->model()->index(row, column).data(Qt::DisplayRole).toString();
                const QStringList parts = shown.split(u' ');
                ASSERT_EQ(parts.size(), 2) << shown.toStdString();
                const double lineWidth = list()->visualRect(list()->model()->index(row, column)).width() -
                                         WorkspaceListColumns::rowTextInsets(WorkspaceListColumn::createdAt,
                                                                             WorkspaceListKind::extract).leading;
                for (const QString& part : parts) {
                    EXPECT_LE(metrics.horizontalAdvance(part), lineWidth)
                        << size.width() << " " << title << " " << part.toStdString();
                }
            }
        }
    }
}

// How many pixels, going in from the middle of each side of `area`, differ between `before` and
// `after` by a contrast the eye sees (a change of at least 80 in grey level); the least of the four.
int thinnestVisibleBand(const QImage& before, const QImage& after, const QRect& area) {
    const auto changed = [&](int x, int y) { return std::abs(qGray(before.pixel(x, y)) - qGray(after.pixel(x, y))) >= 80; };
    const int depth = 8;
    int thinnest = depth;
    const QPoint middle = area.center();
    const struct {
        QPoint start;
        QPoint step;
    } sides[] = {{{middle.x(), area.top()}, {0, 1}},
                 {{middle.x(), area.bottom()}, {0, -1}},
                 {{area.left(), middle.y()}, {1, 0}},
                 {{area.right(), middle.y()}, {-1, 0}}};
    for (const auto& side : sides) {
        int count = 0;
        for (int step = 0; step < depth; ++step) {
            const QPoint at = side.start + side.step * step;
            count += changed(at.x(), at.y());
        }
        thinnest = std::min(thinnest, count);
    }
    return thinnest;
}

// The blue start button takes the keyboard by Tab, and its focus ring shows on its blue fill: on
// every side a band at least 2 px thick changes by a contrast the eye sees.
TEST_F(WorkspaceWindowLayout, TabReachesTheStartButtonAndItsFocusRingShowsOnItsBlueFill) {
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    listFiles({"a.txt", "b.txt"}, WorkspaceRowStatus::awaitingPreview());
    auto* start = named<QAbstractButton>("toolbar-start-button");
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(start->isEnabled());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    settle();
    const QImage unfocused = window->grab().toImage();
    for (int presses = 0; presses < 80 && QApplication::focusWidget() != start; ++presses) {
        QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(focused, Qt::Key_Tab);
        settle();
    }
    ASSERT_EQ(QApplication::focusWidget(), start) << "Tab never reached the start button";
    settle();
    const QImage focused = window->grab().toImage();
    focused.save(screenshotPath(QStringLiteral("window-layout-start-focus.png")));
    const QRect area(start->mapTo(window.get(), QPoint(0, 0)), start->size());
    EXPECT_GE(thinnestVisibleBand(unfocused, focused, area), 2);
}

// The rule editor's dropdown menu shows every option whole, and each menu of the workbench opens
// inside the window: below its field, or above it where the window ends first (a window that does
// not reach the screen's bottom, as most do not).
TEST_F(WorkspaceWindowLayout, DropdownMenusShowEveryOptionWholeInsideTheWindow) {
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    listFiles({"a.txt"}, WorkspaceRowStatus::awaitingPreview());
    const QRect screen = window->screen()->availableGeometry();
    window->setGeometry(screen.x(), screen.y(), std::min(1024, screen.width()), std::min(560, screen.height() - 100));
    settle();
    const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());

    auto* wordCase = named<FormalWorkbenchDropdown>("rule-word-case");
    ASSERT_NE(wordCase, nullptr);
    click(wordCase);
    auto* panel = static_cast<WorkbenchDropdownMenuPanel*>(wordCase->menuPanel());
    ASSERT_NE(panel, nullptr);
    const QStringList options = wordCase->content().optionTitles;
    ASSERT_GE(options.size(), 6);
    for (int row = 0; row < options.size(); ++row) EXPECT_EQ(panel->shownTitle(row).toStdString(), options[row].toStdString());
    const QRectF surface = panel->surfaceRect().translated(panel->mapToGlobal(QPoint(0, 0)));
    EXPECT_TRUE(QRectF(frame).contains(surface)) << "menu " << surface.x() << "," << surface.y() << " "
                                                 << surface.width() << "×" << surface.height();
    wordCase->closePanel();
    settle();

    auto* mode = named("processing-mode-dropdown");
    ASSERT_NE(mode, nullptr);
    ASSERT_GT(mode->mapTo(window.get(), QPoint(0, mode->height())).y(), window->height() - 120) << "the field is low";
    click(mode);
    auto* menu = named<QWidget>("processing-mode-menu");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->isVisible());
    EXPECT_TRUE(frame.contains(menu->geometry())) << "menu " << menu->geometry().y() << "+" << menu->height()
                                                  << " window " << frame.y() << "+" << frame.height();
    menu->hide();
}

// The darkest grey level drawn in `image`.
int darkestGrey(const QImage& image) {
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
    }
    return darkest;
}

// Until a folder is chosen, 保存路径 asks for one in the placeholder's faint ink; a chosen folder
// shows its name in the darker ink of a value.
TEST_F(WorkspaceWindowLayout, TheSavePathAsksForAFolderUntilOneIsChosen) {
    viewModel->setSelectedFeature(WorkspaceFeature::fileExtraction);
    settle();
    auto* row = named("extraction-output-path");
    ASSERT_NE(row, nullptr);
    auto* field = row->findChild<FormalWorkbenchPathButton*>();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->isVisible());
    EXPECT_EQ(field->shownTitle().toStdString(), "请选择保存路径");
    const int placeholderInk = darkestGrey(field->grab().toImage());

    const std::string folder = harness.scratch.path() + "/导出";
    std::filesystem::create_directories(folder);
    viewModel->extraction().applyAuthorizedOutputDirectory(folder);
    settle();
    EXPECT_EQ(field->shownTitle().toStdString(), "导出");
    const int valueInk = darkestGrey(field->grab().toImage());
    EXPECT_GE(placeholderInk - valueInk, 60) << "placeholder " << placeholderInk << ", value " << valueInk;
}

// A path longer than its cell's lines reads as cut: its last shown line ends in "…" and what shows
// is the path's beginning; a path that fits shows whole.
TEST_F(WorkspaceWindowLayout, APathCutByItsCellEndsInAnEllipsis) {
    viewModel->setSelectedFeature(WorkspaceFeature::fileExtraction);
    const std::string deep = "很长的文件夹名称用于查看路径是否被截断/第二层很长的文件夹名称/第三层很长的文件夹名称";
    std::filesystem::create_directories(harness.scratch.path() + "/" + deep);
    // The short path is a fresh file right under /tmp: in the scratch folder, the folder's random
    // name alone can be too wide for the narrow path column's lines.
    const std::string shortPath = "/tmp/" + std::to_string(::getpid());
    ASSERT_FALSE(std::filesystem::exists(shortPath)) << shortPath;
    std::ofstream(shortPath) << "x";
    const std::unique_ptr<const std::string, void (*)(const std::string*)> removal(
        &shortPath, [](const std::string* path) { std::filesystem::remove(*path); });
    listFiles({deep + "/报告.txt", shortPath}, WorkspaceRowStatus::awaitingPreview());
    auto* delegate = qobject_cast<WorkspaceFileRowDelegate*>(list()->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const int path = section(QStringLiteral("文件路径"));
    const QChar ellipsis(0x2026);
    list()->viewport()->grab().save(screenshotPath(QStringLiteral("window-layout-cut-path.png")));
    for (int row = 0; row < 2; ++row) {
        const QString full = list()->model()->index(row, path).data().toString();
        const QStringList lines = delegate->shownLines(list()->model()->index(row, path));
        ASSERT_FALSE(lines.isEmpty());
        QString shown = lines.join(QString());
        SCOPED_TRACE(lines.join(u'|').toStdString());
        if (row == 0) {
            ASSERT_TRUE(shown.endsWith(ellipsis)) << "the long path is cut";
            shown.chop(1);
            EXPECT_TRUE(full.startsWith(shown));
            EXPECT_LT(shown.size(), full.size());
        } else {
            EXPECT_EQ(shown, full) << "a short path shows whole";
        }
        // The dates beside it show whole: broken between the date and the time, nothing cut.
        const int created = section(QStringLiteral("创建时间"));
        const QStringList dates = delegate->shownLines(list()->model()->index(row, created));
        EXPECT_EQ(dates.join(u' '), list()->model()->index(row, created).data().toString());
    }
}

} // namespace
} // namespace LQBatchRename::Testing
