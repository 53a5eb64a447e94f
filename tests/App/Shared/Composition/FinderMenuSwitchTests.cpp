// Threaded: the integration is written on the installer's worker and the menu flag is watched by
// inotify; the test drives the real composition's settings card offscreen.
#include "App/Settings/AppSettingsViewModel.h"
#include "App/Shared/Composition/AppRuntimeCompositionV1.h"
#include "App/Views/Settings/AppSettingsView.h"
#include "App/Views/Settings/SettingsCheckboxRow.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"
#include "support/RecordingFileManager.h"
#include "support/ScopedHome.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace LQBatchRename {
namespace {

namespace fs = std::filesystem;

// Runs a started composition with its settings view, so tests click the real widgets and then look
// at the files in a temporary home. The data members stand at the end of the struct but are ready
// before the constructor body runs.
struct SwitchFixture {
    SwitchFixture() {
        AppRuntimeCompositionEnvironment environment;
        environment.mainExecutor = main;
        environment.dataDirectory = home / "data";
        environment.stateDirectory = home / "state";
        environment.standardDefaults = defaults;
        environment.clock = clock;
        environment.fileManager = std::make_shared<Fakes::RecordingFileManager>();
        composition = std::make_unique<AppRuntimeCompositionV1>(AppDistributionChannelV1::dmg, nullptr, environment);
        bool started = false;
        composition->start([&] { started = true; });
        // EXPECT rather than ASSERT, because a constructor can't use GoogleTest's fatal
        // assertions. The wait also keeps the captured local alive until the completion has run.
        EXPECT_TRUE(driveUntil([&] { return started; }));
        // The view's close request merely hides it, so isVisible() turning false is how the tests
        // see that a confirmed save went through.
        view = std::make_unique<AppSettingsView>(composition->settings(), [this] { view->hide(); });
    }

    // Turns the main executor and Qt's events until `done` holds (the worker and the watcher answer
    // from their own threads).
    bool driveUntil(const std::function<bool()>& done) {
        // Measured in real time, since the fake clock says nothing about how long the worker and
        // the watcher take.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < deadline) {
            main->runAll();
            // The manual executor and Qt's event queue are separate, and turning only one would
            // leave the other's deliveries waiting.
            QApplication::processEvents();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    SettingsCheckboxRow* menuRow() const { return view->findChild<SettingsCheckboxRow*>("settings-enable-finder-menu"); }
    void clickMenuRow() const { QTest::mouseClick(menuRow(), Qt::LeftButton); }
    void confirm() const { QTest::mouseClick(view->findChild<QAbstractButton*>("settings-confirm"), Qt::LeftButton); }
    // Accepts the guide the unticked box opens when nothing is installed yet.
    bool acceptGuide() {
        QPushButton* accept = nullptr;
        // The guide is a window of its own, not a child of the settings view, so it is looked for
        // among the application's top-level widgets. Only a visible one counts, because a guide
        // from an earlier tick may still exist hidden.
        const bool shown = driveUntil([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == "settings-finder-extension-guide" && widget->isVisible()) {
                    accept = widget->findChild<QPushButton*>("settings-finder-extension-guide-confirm");
                }
            }
            return accept != nullptr;
        });
        if (shown) QTest::mouseClick(accept, Qt::LeftButton);
        return shown;
    }
    // True for an error as well, since it only rules out loading; tests pair it with the state
    // they expect.
    bool settled() const { return composition->settings()->state() != DesignComponentState::loading; }

    // Every file and folder below the user's data and configuration folders, but the app group's
    // suite (where the switch's flag itself is kept).
    std::vector<std::string> userFolders() const {
        std::vector<std::string> entries;
        for (const std::string& root : {data(""), config("")}) {
            // The recursive iterator throws on a folder that doesn't exist, and a fresh home may
            // lack either root.
            if (!fs::exists(root)) continue;
            for (const auto& entry : fs::recursive_directory_iterator(root)) {
                const std::string path = entry.path().string();
                if (path.find("/com.qm.lqbatchrename.finder") == std::string::npos) entries.push_back(path);
            }
        }
        // Directory order is unspecified, so two listings can be compared only once sorted.
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    std::string data(const std::string& path) const { return (home / "XDG_DATA_HOME") + "/" + path; }
    std::string config(const std::string& path) const { return (home / "XDG_CONFIG_HOME") + "/" + path; }
    // The menus that are files of their own. Thunar is checked separately because its actions are
    // entries inside one shared file.
    std::vector<std::string> staticMenus() const {
        return {data("kio/servicemenus/lqbatchrename-finder-items.desktop"),
                data("kio/servicemenus/lqbatchrename-finder-folders.desktop"),
                data("nemo/actions/lqbatchrename-finder-fileRename.nemo_action"),
                data("nemo/actions/lqbatchrename-finder-hideMenu.nemo_action")};
    }
    // A missing file reads as empty text and so gives false, the same as a file without our
    // entries.
    bool thunarHasOurActions() const {
        std::ifstream in(config("Thunar/uca.xml"));
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find("<unique-id>lqbatchrename-finder-") != std::string::npos;
    }
    // Not the opposite of noStaticMenuExists(): with three of the four files present both return
    // false, so a wait on either one can't end halfway through a change.
    bool allStaticMenusExist() const {
        for (const std::string& path : staticMenus()) {
            if (!fs::exists(path)) return false;
        }
        return thunarHasOurActions();
    }
    bool noStaticMenuExists() const {
        for (const std::string& path : staticMenus()) {
            if (fs::exists(path)) return false;
        }
        return !thunarHasOurActions();
    }

    QApplication& application = Testing::qtTestApplication();
    TestSupport::ScopedHome home;
    std::shared_ptr<Fakes::FakeClock> clock = std::make_shared<Fakes::FakeClock>();
    std::shared_ptr<Fakes::ManualMainExecutor> main = std::make_shared<Fakes::ManualMainExecutor>(*clock);
    std::shared_ptr<Infrastructure::UserDefaultsFileStore> defaults =
        std::make_shared<Infrastructure::UserDefaultsFileStore>(home / "defaults.json", Infrastructure::LinuxFileSystemCalls::shared());
    std::unique_ptr<AppRuntimeCompositionV1> composition;
    // Declared after the composition and so destroyed before it, because the view works on the
    // composition's settings.
    std::unique_ptr<AppSettingsView> view;
};

TEST(FinderMenuSwitch, TickingAndUntickingInstallsAndRemovesTheMenusOfEveryFileManager) {
    SwitchFixture f;
    f.view->show();
    ASSERT_FALSE(f.menuRow()->isOn());
    // Taken after the start but before the tick, so it holds what the composition itself created
    // and leaves out all that the switch adds.
    const std::vector<std::string> before = f.userFolders();

    f.clickMenuRow();
    ASSERT_TRUE(f.acceptGuide());
    // Ticking alone installs the Nautilus extension and the application entry; the other file
    // managers follow only after confirm().
    ASSERT_TRUE(f.driveUntil([&] { return f.settled() && f.menuRow()->isOn(); }))
        << f.composition->settings()->statusMessage().value_or("");
    EXPECT_TRUE(fs::exists(f.data("nautilus-python/extensions/lqbatchrename-finder.py")));
    EXPECT_TRUE(fs::exists(f.data("applications/lqbatchrename.desktop")));
    f.confirm();
    ASSERT_TRUE(f.driveUntil([&] { return f.allStaticMenusExist() && !f.view->isVisible(); }))
        << "Dolphin, Nemo and Thunar get their menus once the switch is saved on";

    // Off again: every place the switch wrote is as it was before it was ticked, folders included.
    f.view->show();
    ASSERT_TRUE(f.menuRow()->isOn());
    f.clickMenuRow();
    // Unticking opens no guide, so the box changes at once, while the files stay until the switch
    // is saved.
    EXPECT_FALSE(f.menuRow()->isOn());
    f.confirm();
    ASSERT_TRUE(f.driveUntil([&] {
        return f.noStaticMenuExists() && !fs::exists(f.data("nautilus-python/extensions/lqbatchrename-finder.py")) &&
               !f.view->isVisible();
    }));
    // The worker may still be clearing emptied folders after the last menu file has gone, and the
    // listing below would catch them.
    ASSERT_TRUE(f.driveUntil([&] { return f.settled(); }));
    EXPECT_FALSE(fs::exists(f.config("Thunar/uca.xml"))) << "a uca.xml only we wrote goes with our actions";
    // Compares whole listings, so a leftover empty folder fails the test just as a leftover file
    // does.
    EXPECT_EQ(f.userFolders(), before);

    // On again: everything is back.
    f.view->show();
    f.clickMenuRow();
    // The guide opens again because the removal left nothing installed.
    ASSERT_TRUE(f.acceptGuide());
    ASSERT_TRUE(f.driveUntil([&] { return f.settled() && f.menuRow()->isOn(); }));
    f.confirm();
    ASSERT_TRUE(f.driveUntil([&] { return f.allStaticMenusExist() && !f.view->isVisible(); }));
    EXPECT_TRUE(fs::exists(f.data("nautilus-python/extensions/lqbatchrename-finder.py")));
    EXPECT_TRUE(fs::exists(f.data("applications/lqbatchrename.desktop")));
    EXPECT_TRUE(fs::exists(f.data("icons/hicolor/scalable/apps/lqbatchrename.svg")));
}

TEST(FinderMenuSwitch, AMenuFlagChangedElsewhereBringsTheStaticMenusInStep) {
    SwitchFixture f;
    f.view->show();
    f.clickMenuRow();
    ASSERT_TRUE(f.acceptGuide());
    ASSERT_TRUE(f.driveUntil([&] { return f.settled() && f.menuRow()->isOn(); }));
    f.confirm();
    ASSERT_TRUE(f.driveUntil([&] { return f.allStaticMenusExist(); }));

    // The file manager's own "hide" command writes the flag through the helper.
    Infrastructure::UserDefaultsFileStore suite(
        Infrastructure::UserDefaultsFileStore::suitePath("com.qm.lqbatchrename.finder"), Infrastructure::LinuxFileSystemCalls::shared());
    // Written through a second store object on the same file, so the composition can learn of it
    // only from the file itself. No widget is clicked here, which leaves the watcher as the cause
    // of the removal.
    suite.setValue("finder-menu-hidden", BatchRenameCore::JSONValue(true));
    EXPECT_TRUE(f.driveUntil([&] { return f.noStaticMenuExists(); }));
}

TEST(FinderMenuSwitch, AFailedInstallLeavesTheBoxEmptyAndSaysWhichFileAndWhy) {
    SwitchFixture f;
    // The folder the .desktop file goes in is a regular file.
    fs::create_directories(f.data(""));
    // A file in the place of a folder makes creating anything below it fail whatever the user's
    // rights, so the failure doesn't depend on who runs the test.
    std::ofstream(f.data("applications")) << "not a folder";
    f.view->show();

    f.clickMenuRow();
    ASSERT_TRUE(f.acceptGuide());
    // Asks for the error itself, as settled() would also accept a success.
    ASSERT_TRUE(f.driveUntil([&] { return f.composition->settings()->state() == DesignComponentState::error; }));
    // Lets the view take in the new state before its box and message are read.
    QApplication::processEvents();
    EXPECT_FALSE(f.menuRow()->isOn()) << "the box shows what is installed, not the answer";
    const std::string message = f.view->saveFailureMessage().toStdString();
    // The message has to carry both the path that failed and the reason, here that one level of
    // the path is not a folder.
    EXPECT_NE(message.find(f.data("applications")), std::string::npos) << message;
    EXPECT_NE(message.find("路径中的某一级不是文件夹"), std::string::npos) << message;
    // After a failure the view stays open so that the message can be read.
    EXPECT_TRUE(f.view->isVisible());
}

} // namespace
} // namespace LQBatchRename
