#include "EndToEndApplication.h"

#include "App/Shared/Composition/AppRuntimeCompositionV1.h"
#include "App/Shared/Host/LQBatchRenameMainContent.h"
#include "App/Views/Workspace/MainWorkspaceView.h"
#include "App/Views/Workspace/WorkspaceItemPanels.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "UtilityPackage/UtilityViews/QtSupport/QtMainExecutor.h"
#include "UtilityPackage/UtilityViews/Shell/ShellBarsTestSupport.h"
#include "support/QtTestApplication.h"
#include "support/RecordingFileManager.h"

#include <QApplication>

namespace LQBatchRename::Testing {

struct EndToEndApplication::Members {
    std::shared_ptr<MainExecutor> executor;
    std::shared_ptr<Fakes::RecordingFileManager> fileManager = std::make_shared<Fakes::RecordingFileManager>(true);
    Utility::Testing::BarsContextFixture shell;
    std::shared_ptr<AppRuntimeCompositionV1> composition;
    std::unique_ptr<LQBatchRenameMainContent> window;
};

EndToEndApplication::EndToEndApplication() : m(std::make_unique<Members>()) {
    QApplication& application = qtTestApplication();
    m->executor = std::make_shared<Views::QtMainExecutor>(&application);

    // The composition root as the program builds it: its folders and defaults are the standard
    // ones, which the temporary home holds. Only the file manager is a recording one, so that
    // nothing reaches the desktop.
    AppRuntimeCompositionEnvironment environment;
    environment.mainExecutor = m->executor;
    environment.clock = std::make_shared<const SystemClock>();
    environment.fileManager = m->fileManager;
    m->composition = std::make_shared<AppRuntimeCompositionV1>(AppDistributionChannelV1::dmg, nullptr, environment);

    // The main window's content over the composition with the desktop's own panels, as the
    // application delegate builds it; the shell's context is a plain one (no service, no network).
    LQBatchRenameMainContentInputs inputs =
        mainContentInputs(*m->composition, m->executor, m->shell.context(),
                          Utility::ShellBranding(std::nullopt, "批量助手", Utility::ColorSource::hex("#F7F7F8"), 0.96,
                                                 Utility::ColorSource::hex("#F7F7F8"), 0.96));
    inputs.fileManager = m->fileManager;
    inputs.ruleEditor.fileManager = m->fileManager;
    inputs.imageLoader = std::make_shared<Utility::Testing::RecordingImageLoader>();
    m->window = std::make_unique<LQBatchRenameMainContent>(std::move(inputs));
    m->window->resize(1200, 800);
    m->window->show();
}

EndToEndApplication::~EndToEndApplication() {
    m->window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m->composition.reset();
    // Tasks posted for the objects that are gone find nothing to run on.
    QCoreApplication::processEvents();
}

QWidget& EndToEndApplication::window() const { return *m->window; }
MainWorkspaceView& EndToEndApplication::workbench() const { return *m->window->workspaceView(); }
MainWorkspaceViewModel& EndToEndApplication::workspace() const { return m->composition->workspace(); }

} // namespace LQBatchRename::Testing
