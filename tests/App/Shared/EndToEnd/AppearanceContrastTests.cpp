// Every text of the real window readable in each of the desktop's four appearances (light, dark,
// and each with increased contrast), as the program reads them from the settings portal (a
// stand-in on a private session bus): the home screen, the workbench of each feature and the
// settings panel, each text's contrast measured against the pixels really behind it.

#include "EndToEndApplication.h"

#include "App/Composition/Program/LQBatchRenameDesktopStart.h"
#include "App/Shared/Host/LQBatchRenameMainContent.h"
#include "App/Views/RuleEditorView/RuleEditorPalette.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "DesignSystem/Core/DesignAppearanceColor.h"
#include "DesignSystem/Views/DesignQt.h"
#include "App/Views/Workspace/MainWorkspaceView.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"
#include "DesignSystem/Views/PrivateSessionBus.h"
#include "support/QtTestApplication.h"
#include "support/RenderedTextContrast.h"
#include "support/RequiredEnvironment.h"
#include "support/RoomyDesktop.h"
#include "support/StandInSettingsPortal.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename::Testing {
namespace {

using DesignTokens::ColorMode;

struct DesktopAppearanceCase {
    const char* name;
    unsigned colorScheme; // the portal's "color-scheme": 1 dark
    unsigned contrast;    // the portal's "contrast": 1 increased
    ColorMode mode;       // what the window must take
};

class AppearanceContrast : public ::testing::TestWithParam<DesktopAppearanceCase> {
protected:
    void SetUp() override {
        qtTestApplication();
        LQ_REQUIRE_TOOL("dbus-daemon");
        m_bus = std::make_unique<DesignTesting::PrivateSessionBus>();
        ASSERT_FALSE(m_bus->address().empty()) << m_bus->failure();
        const QString address = QString::fromStdString(m_bus->address());
        m_portalConnection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, kPortal));
        m_clientConnection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, kClient));
        ASSERT_TRUE(m_portalConnection->isConnected() && m_clientConnection->isConnected());
        m_portal = std::make_unique<StandInSettingsPortal>(
            *m_portalConnection,
            StandInSettingsPortal::Settings{{StandInSettingsPortal::appearance,
                                             QVariantMap{{QStringLiteral("color-scheme"), GetParam().colorScheme},
                                                         {QStringLiteral("contrast"), GetParam().contrast}}}});
        ASSERT_TRUE(m_portal->serve());
        m_start = std::make_unique<LQBatchRenameDesktopStart>(qtTestApplication(), *m_clientConnection);
        m_application = std::make_unique<EndToEndApplication>();
        ASSERT_TRUE(QTest::qWaitFor([&] { return designRuntimeTheme(&window()).mode == GetParam().mode; }, 20000))
            << "the window did not take the desktop's appearance";
    }
    void TearDown() override {
        m_application.reset();
        m_start.reset();
        m_portal.reset();
        m_portalConnection.reset();
        m_clientConnection.reset();
        QDBusConnection::disconnectFromBus(kPortal);
        QDBusConnection::disconnectFromBus(kClient);
        m_bus.reset();
    }

    QWidget& window() const { return m_application->window(); }
    MainWorkspaceView& workbench() const { return m_application->workbench(); }
    MainWorkspaceViewModel& workspace() const { return m_application->workspace(); }

    // Every text of the window as it is now reaches its contrast; the window is saved for review.
    void expectReadable(const std::string& screen) {
        QCoreApplication::processEvents();
        QTest::qWait(50);
        const std::string name = std::string(GetParam().name) + "-" + screen;
        EXPECT_TRUE(window().grab().save(screenshotPath(QString::fromStdString("appearance-" + name + ".png"))));
        const auto texts = renderedTextContrasts(window());
        EXPECT_FALSE(texts.empty()) << name << ": no text measured";
        for (const auto& text : texts) {
            EXPECT_GE(text.ratio + 0.005, text.required) << name << ": " << text.describe();
        }
    }

private:
    static inline const QString kPortal = QStringLiteral("contrast-portal");
    static inline const QString kClient = QStringLiteral("contrast-client");
    ScopedRoomyDesktop m_desktop;
    std::unique_ptr<DesignTesting::PrivateSessionBus> m_bus;
    std::unique_ptr<QDBusConnection> m_portalConnection;
    std::unique_ptr<QDBusConnection> m_clientConnection;
    std::unique_ptr<StandInSettingsPortal> m_portal;
    std::unique_ptr<LQBatchRenameDesktopStart> m_start;
    std::unique_ptr<EndToEndApplication> m_application;
};

TEST_P(AppearanceContrast, HomeWorkbenchesAndSettingsAreReadable) {
    expectReadable("home");
    for (WorkspaceFeature feature : BatchRenameCore::allCases<WorkspaceFeature>()) {
        workspace().openHomeFeature(feature);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !workbench().isHomeFaceShown(); }, 20000));
        expectReadable(std::string(BatchRenameCore::rawValue(feature)));
    }
    auto& content = static_cast<LQBatchRenameMainContent&>(window());
    content.settingsButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return content.settingsOverlay() != nullptr; }, 20000));
    expectReadable("settings");
}

// The rule editor's captions are drawn straight on the editor's panel in the editor's caption ink,
// on the rename page and on the page creating Word files, whose import editor is built again with
// its template block when a workbook of names is taken: the pixels at a caption's corners (clear
// of its glyphs) and in the gap beside it are the panel's.
TEST_P(AppearanceContrast, RuleEditorCaptionsSitOnThePanelInTheCaptionInk) {
    struct Page {
        WorkspaceFeature feature;
        std::optional<CreationOutputKindV1> kind;
        std::string workbook; // the names workbook taken on the page, if any
        std::vector<const char*> captions;
    };
    const std::vector<Page> pages{
        {WorkspaceFeature::fileRename, std::nullopt, {}, {"大小写转换", "繁简体转换", "中文转拼音", "位置", "类型"}},
        {WorkspaceFeature::createFolders, CreationOutputKindV1::wordDocument, "名称.xlsx", {"文件类型", "文件模板", "创建目录"}},
    };
    const QColor ink = designQColor(RuleEditorPalette::forMode(GetParam().mode).titleInk);
    for (const Page& page : pages) {
        workspace().openHomeFeature(page.feature);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !workbench().isHomeFaceShown(); }, 20000));
        if (page.kind) workspace().creation().setCreationKind(*page.kind);
        if (!page.workbook.empty()) workspace().creation().setCreationImportFileName(page.workbook);
        QCoreApplication::processEvents();
        QTest::qWait(50);
        auto* editor = window().findChild<RuleEditorView*>();
        ASSERT_NE(editor, nullptr);
        const std::string panel = editor->palette().color(QPalette::Window).name().toStdString();
        const QImage shot = window().grab().toImage();
        for (const char* text : page.captions) {
            const QString title = QString::fromUtf8(text);
            QLabel* caption = nullptr;
            for (QLabel* label : editor->findChildren<QLabel*>()) {
                if (label->text() == title && label->isVisible()) caption = label;
            }
            ASSERT_NE(caption, nullptr) << text << " is not shown";
            EXPECT_EQ(caption->palette().color(QPalette::WindowText).name().toStdString(), ink.name().toStdString())
                << text;
            const QRect box(caption->mapTo(&window(), QPoint(0, 0)), caption->size());
            const QPoint gap(box.right() + 4, box.center().y());
            for (const QPoint at : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight(), gap}) {
                EXPECT_EQ(QColor(shot.pixel(at)).name().toStdString(), panel)
                    << text << " is drawn on a box of its own at " << at.x() << "," << at.y();
            }
        }
        workspace().returnHome();
        ASSERT_TRUE(QTest::qWaitFor([&] { return workbench().isHomeFaceShown(); }, 20000));
    }
}

// The back-home arrow stands out of its badge in every appearance: some pixel of the arrow reaches
// 3:1 against the badge's own fill beside it.
TEST_P(AppearanceContrast, TheBackHomeArrowStandsOutOfItsBadge) {
    workspace().openHomeFeature(WorkspaceFeature::fileRename);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workbench().isHomeFaceShown(); }, 20000));
    QWidget* back = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        back = window().findChild<QWidget*>(QStringLiteral("workspace-return-home"));
        return back && back->isVisible();
    }, 20000));
    QCoreApplication::processEvents();
    const QImage picture = back->grab().toImage();
    const int badge = 24;
    const int middle = (back->height() - 1) / 2;
    const QColor fill = picture.pixelColor(3, middle);
    double best = 0;
    for (int y = middle - 5; y <= middle + 5; ++y) {
        for (int x = badge / 2 - 6; x <= badge / 2 + 6; ++x) {
            best = std::max(best, designContrastRatio(designColorOf(picture.pixelColor(x, y)), designColorOf(fill)));
        }
    }
    EXPECT_TRUE(picture.save(screenshotPath(QStringLiteral("back-home-%1.png").arg(QString::fromUtf8(GetParam().name)))));
    EXPECT_GE(best, 3.0) << GetParam().name << ": the arrow on " << fill.name().toStdString();
}

// The rule dropdowns take the appearance of the desktop like the rest of the panel, also after the
// window met another appearance before (the program's first window, then a switch).
TEST_P(AppearanceContrast, TheRuleDropdownsFollowTheAppearance) {
    workspace().openHomeFeature(WorkspaceFeature::fileRename);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workbench().isHomeFaceShown(); }, 20000));
    QWidget* dropdown = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        dropdown = window().findChild<QWidget*>(QStringLiteral("rule-word-case"));
        return dropdown && dropdown->isVisible();
    }, 20000));
    QCoreApplication::processEvents();
    const QColor fill = dropdown->grab().toImage().pixelColor(6, dropdown->height() / 2);
    const bool dark = GetParam().colorScheme == 1;
    EXPECT_EQ(fill.lightness() < 128, dark) << GetParam().name << ": the dropdown is " << fill.name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Appearances, AppearanceContrast,
    ::testing::Values(DesktopAppearanceCase{"light", 0, 0, ColorMode::light}, DesktopAppearanceCase{"dark", 1, 0, ColorMode::dark},
                      DesktopAppearanceCase{"light-high-contrast", 0, 1, ColorMode::lightHighContrast},
                      DesktopAppearanceCase{"dark-high-contrast", 1, 1, ColorMode::highContrast}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

} // namespace
} // namespace LQBatchRename::Testing
