// What the user sees of the whole workbench, with the program's window themes in force and at the
// window sizes a user has (the least workbench window, 1024 × 768): every caption stands on the
// panel's own surface and clear of its neighbours.

#include "WorkspaceFacesTestSupport.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"
#include "App/Views/RuleEditorView/RuleEditorSequenceRules.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"
#include "App/Views/Workspace/MainWorkspaceView.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignWindowThemes.h"
#include "DesignSystem/Views/SystemAppearance.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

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
        root = new MainWorkspaceView(*viewModel, chooser, {true, false, windowLayoutText("批量助手")},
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

} // namespace
} // namespace LQBatchRename::Testing
